import { cn } from "@/lib/utils";

// A disabled control that has the focus drops it to the page, so keys typed while a request runs
// go nowhere. A busy control keeps the focus instead: a field turns read-only (below), a button
// takes the Button's `busy` (aria-disabled, drawn as disabled, every press swallowed).

/** The props of a field that cannot change while `busy` but keeps the focus. */
export function busyField(busy: boolean, className?: string) {
  return {
    readOnly: busy,
    "aria-disabled": busy || undefined,
    className: cn(className, busy && "cursor-not-allowed bg-muted text-muted-foreground"),
  };
}
