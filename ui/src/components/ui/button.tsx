import * as React from "react";
import { Slot } from "@radix-ui/react-slot";
import { cva, type VariantProps } from "class-variance-authority";
import { cn } from "@/lib/utils";
// Every press of the pointer goes through the interface's one rule for what a press is aimed at.
import "./press";

// A disabled button keeps its shape and reads as "not yet": a filled one takes a pale grey fill,
// an outlined one a faint border, so a disabled primary never outweighs an enabled secondary.
// The label stays readable (6:1 and more) so it still says what the button will do. A busy
// button (its own work runs) wears the same look through aria-disabled.
export const buttonVariants = cva(
  "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-lg text-sm font-medium transition-colors cursor-pointer focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:cursor-not-allowed aria-disabled:cursor-not-allowed [&_svg]:size-4 [&_svg]:shrink-0",
  {
    variants: {
      variant: {
        default:
          "bg-primary text-primary-foreground shadow-sm hover:bg-primary/90 disabled:bg-disabled disabled:text-disabled-foreground disabled:shadow-none aria-disabled:bg-disabled aria-disabled:text-disabled-foreground aria-disabled:shadow-none aria-disabled:hover:bg-disabled",
        destructive:
          "bg-destructive text-destructive-foreground shadow-sm hover:bg-destructive/90 disabled:bg-disabled disabled:text-disabled-foreground disabled:shadow-none aria-disabled:bg-disabled aria-disabled:text-disabled-foreground aria-disabled:shadow-none aria-disabled:hover:bg-disabled",
        outline:
          "border border-input bg-background shadow-xs hover:bg-accent disabled:border-border disabled:text-muted-foreground disabled:shadow-none disabled:hover:bg-background aria-disabled:border-border aria-disabled:text-muted-foreground aria-disabled:shadow-none aria-disabled:hover:bg-background",
        secondary:
          "bg-secondary text-secondary-foreground hover:bg-secondary/80 disabled:text-muted-foreground aria-disabled:text-muted-foreground aria-disabled:hover:bg-secondary",
        ghost:
          "hover:bg-accent disabled:text-muted-foreground disabled:hover:bg-transparent aria-disabled:text-muted-foreground aria-disabled:hover:bg-transparent",
        // Looks and sizes like a link: underlined text at the line's own height.
        link: "text-foreground underline decoration-muted-foreground underline-offset-4 hover:decoration-foreground disabled:text-muted-foreground disabled:no-underline aria-disabled:text-muted-foreground aria-disabled:no-underline",
      },
      size: {
        default: "h-10 px-4",
        sm: "h-8 rounded-md px-3 text-xs",
        lg: "h-11 px-6",
        icon: "size-9",
        "icon-sm": "size-7 rounded-md",
      },
    },
    compoundVariants: [{ variant: "link", className: "h-auto rounded-sm px-0.5 py-0 font-normal" }],
    defaultVariants: { variant: "default", size: "default" },
  },
);

export interface ButtonProps
  extends React.ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof buttonVariants> {
  asChild?: boolean;
  /**
   * The work this button started for the box runs: it keeps the focus (aria-disabled, not
   * disabled, so keys typed on do not fall to the page), looks disabled, and swallows every
   * press (pointer, Enter, Space) so that nothing runs twice. Overrides `disabled`.
   */
  busy?: boolean;
}

/** Stops a press of a busy control before it reaches any handler or submits its form. */
export const swallow = (e: React.SyntheticEvent) => {
  e.preventDefault();
  e.stopPropagation();
};
const swallowPressKeys = (e: React.KeyboardEvent) => {
  if (e.key === "Enter" || e.key === " ") swallow(e);
};

export const Button = React.forwardRef<HTMLButtonElement, ButtonProps>(
  ({ className, variant, size, asChild = false, type, busy = false, ...props }, ref) => {
    const Comp = asChild ? Slot : "button";
    const busyProps = busy
      ? {
          disabled: false,
          "aria-disabled": true as const,
          onClick: swallow,
          onKeyDown: swallowPressKeys,
          onKeyUp: swallowPressKeys,
          onPointerDown: undefined,
        }
      : null;
    return (
      <Comp
        ref={ref}
        type={asChild ? undefined : (type ?? "button")}
        className={cn(buttonVariants({ variant, size }), className)}
        {...props}
        {...busyProps}
      />
    );
  },
);
Button.displayName = "Button";
