// Placeholders that stand where data will be once it has loaded.
import { cn } from "@/lib/utils";

export function Skeleton({ className }: { className?: string }) {
  return <div aria-hidden className={cn("animate-pulse rounded-md bg-muted", className)} />;
}

/** A few full-width placeholder bars, one under the other, for a list or a set of fields still loading. */
export function PlaceholderBars({
  count,
  barClassName,
  className,
}: {
  count: number;
  barClassName: string;
  className?: string;
}) {
  return (
    <div className={cn("space-y-3", className)} aria-busy="true">
      {Array.from({ length: count }, (_, i) => (
        <Skeleton key={i} className={cn("w-full", barClassName)} />
      ))}
    </div>
  );
}
