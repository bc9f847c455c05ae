import * as React from "react";
import { cn } from "@/lib/utils";
import { useBusyField } from "./fields-busy";

export const Textarea = React.forwardRef<HTMLTextAreaElement, React.TextareaHTMLAttributes<HTMLTextAreaElement>>(
  ({ className, ...props }, ref) => {
    const busy = useBusyField(
      cn(
        "flex w-full rounded-lg border border-input bg-background px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
        className,
      ),
    );
    return <textarea ref={ref} {...props} {...busy} />;
  },
);
Textarea.displayName = "Textarea";
