import type { ReactNode } from "react";

export function SectionLabel({ children, id }: { children: string; id?: string }) {
  return (
    <h2 id={id} className="mb-2 text-[11px] font-semibold tracking-wider text-muted-foreground uppercase">
      {children}
    </h2>
  );
}

/** A dashed panel for the states of the discovery list (searching, nothing found, failed). */
export function DashedPanel({ children }: { children: ReactNode }) {
  return (
    <div className="rounded-lg border border-dashed border-input px-4 py-4 text-center text-sm text-muted-foreground">
      {children}
    </div>
  );
}
