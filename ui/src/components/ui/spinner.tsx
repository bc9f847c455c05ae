import type * as React from "react";
import { Loader2 } from "lucide-react";
import { cn } from "@/lib/utils";

export function Spinner({ className, label }: { className?: string; label?: string }) {
  return (
    <Loader2
      className={cn("size-4 animate-spin motion-reduce:animate-[spin_1.5s_linear_infinite]", className)}
      aria-hidden={label ? undefined : true}
      aria-label={label}
      role={label ? "status" : undefined}
    />
  );
}

/** A spinner centred on the whole window, for moments with nothing else to show. */
export function CenteredSpinner() {
  return (
    <div className="flex min-h-screen items-center justify-center" aria-busy="true">
      <Spinner className="size-6 text-muted-foreground" label="Loading" />
    </div>
  );
}

/** A button's label that turns into a spinner and a progress text while its action runs. */
export function BusyLabel({
  busy,
  busyText,
  children,
}: {
  busy: boolean;
  busyText: string;
  children: React.ReactNode;
}) {
  return busy ? (
    <>
      <Spinner /> {busyText}
    </>
  ) : (
    <>{children}</>
  );
}
