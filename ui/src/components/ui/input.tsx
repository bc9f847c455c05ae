import * as React from "react";
import { cn } from "@/lib/utils";
import { useBusyField } from "./fields-busy";

export const Input = React.forwardRef<HTMLInputElement, React.InputHTMLAttributes<HTMLInputElement>>(
  ({ className, type = "text", ...props }, ref) => {
    const busy = useBusyField(
      cn(
        "flex h-10 w-full rounded-lg border border-input bg-background px-3 py-2 text-sm shadow-xs transition-colors placeholder:text-muted-foreground focus-visible:border-ring focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring aria-invalid:border-destructive aria-invalid:focus-visible:ring-destructive disabled:cursor-not-allowed disabled:bg-muted disabled:text-muted-foreground",
        className,
      ),
    );
    return <input ref={ref} type={type} {...props} {...busy} />;
  },
);
Input.displayName = "Input";
