// The one loading look of the signed-in pages: grey blocks standing where the data will be.
import { cn } from "@/lib/utils";

export function Skeleton({ className }: { className?: string }) {
  return (
    <div
      aria-hidden
      className={cn("animate-pulse rounded-md bg-foreground/10 motion-reduce:animate-none", className)}
    />
  );
}

/**
 * A list or a set of fields still loading: `count` full-width blocks, one under the other.
 * It is announced as loading; `text`, where a page has its own words for it, is shown above them.
 */
export function Loading({
  count = 3,
  barClassName = "h-6",
  text,
  className,
}: {
  count?: number;
  barClassName?: string;
  text?: string;
  className?: string;
}) {
  return (
    <div role="status" aria-busy="true" aria-label={text ?? "Loading"} className={cn("space-y-3", className)}>
      {text && <p className="text-sm text-muted-foreground">{text}</p>}
      {Array.from({ length: count }, (_, i) => (
        <Skeleton key={i} className={cn("w-full", barClassName)} />
      ))}
    </div>
  );
}
