import { cn } from "@/lib/utils";

// A disabled control that has the focus drops it to the page, so keys typed while a request runs
// go nowhere. The pre-app screens and the password forms keep the focused control focusable
// instead: a field turns read-only, a button is marked aria-disabled; both are drawn as their
// disabled look and their handlers ignore input while busy.

const BUTTON_LOOK = {
  default: "cursor-not-allowed bg-disabled text-disabled-foreground shadow-none hover:bg-disabled",
  outline: "cursor-not-allowed border-border text-muted-foreground shadow-none hover:bg-background",
} as const;

/**
 * The props of a button while `busy` (its own action runs: it keeps the focus, looks disabled and
 * is announced as unavailable) or else `disabled` as usual.
 */
export function busyButton(
  busy: boolean,
  disabled: boolean,
  className?: string,
  variant: keyof typeof BUTTON_LOOK = "default",
) {
  return busy
    ? { disabled: false, "aria-disabled": true as const, className: cn(className, BUTTON_LOOK[variant]) }
    : { disabled, className };
}

/** The props of a field that cannot change while `busy` but keeps the focus. */
export function busyField(busy: boolean, className?: string) {
  return {
    readOnly: busy,
    "aria-disabled": busy || undefined,
    className: cn(className, busy && "cursor-not-allowed bg-muted text-muted-foreground"),
  };
}
