import markUrl from "@/assets/tavro-mark.png";
import { cn } from "@/lib/utils";

/** The application's mark; inverted in the dark theme. Pass alt="" where it is decorative. */
export function BrandMark({ className, alt = "Tavro" }: { className?: string; alt?: string }) {
  return <img src={markUrl} alt={alt} draggable={false} className={cn("size-8 select-none dark:invert", className)} />;
}
