// A table of records inside a card: a muted header row, then one row per record.
import type * as React from "react";
import { cn } from "@/lib/utils";

/**
 * Tables fit their card rather than scroll sideways. A column that matters little hides when the
 * table is narrower than 56rem (the sizes are the table's own, so an open sidebar counts too);
 * a column of long text takes what width is left and cuts its text to one line.
 */
export const OPTIONAL_COLUMN = "hidden @4xl:table-cell";
export const YIELDING_CELL = "w-full max-w-0 truncate";

export interface DataColumn {
  label: string;
  className?: string;
  /** The heading is read by assistive technology only (an actions column, say). */
  labelHidden?: boolean;
}

export function DataTable({
  columns,
  stickyHeader,
  children,
}: {
  columns: DataColumn[];
  /** Keeps the header row in view while the rows scroll under it. */
  stickyHeader?: boolean;
  children: React.ReactNode;
}) {
  return (
    <div className="@container">
      <table className="w-full text-sm">
        <thead className={cn("text-left text-xs text-muted-foreground", stickyHeader && "sticky top-0 bg-card")}>
          <tr className="border-b">
            {columns.map((c) => (
              // A hidden heading names the column through aria-label: no clipped text in the layout.
              <th
                key={c.label}
                className={cn("px-4 py-2.5 font-medium", c.className)}
                aria-label={c.labelHidden ? c.label : undefined}
              >
                {c.labelHidden ? null : c.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </div>
  );
}

export function DataRow({ className, ...props }: React.HTMLAttributes<HTMLTableRowElement>) {
  return <tr className={cn("border-b last:border-0", className)} {...props} />;
}

export function DataCell({ className, ...props }: React.TdHTMLAttributes<HTMLTableCellElement>) {
  return <td className={cn("px-4 py-3", className)} {...props} />;
}
