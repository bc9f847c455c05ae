import * as React from "react";
import { cn } from "@/lib/utils";

/** A native check box (keyboard and screen readers for free), styled to the theme. */
export const Checkbox = React.forwardRef<HTMLInputElement, Omit<React.InputHTMLAttributes<HTMLInputElement>, "type">>(
  ({ className, ...props }, ref) => (
    <input
      ref={ref}
      type="checkbox"
      className={cn(
        "size-4 shrink-0 cursor-pointer rounded border-input accent-[var(--primary)] disabled:cursor-not-allowed",
        className,
      )}
      {...props}
    />
  ),
);
Checkbox.displayName = "Checkbox";
