// Figures of the console and activity pages: compact numbers, stat tiles and bar charts.
import type { ReactNode } from "react";
import { Skeleton } from "@/components/ui/skeleton";
import { formatCompactNumber, fullNumber } from "@/lib/numbers";

export function CompactNumber({ value }: { value: number }) {
  const compact = formatCompactNumber(value);
  const full = Number.isFinite(value) ? fullNumber(value) : compact;
  if (compact === full) return <span>{full}</span>;
  return (
    <span title={full} aria-label={full}>
      {compact}
    </span>
  );
}

export function StatTile({
  icon,
  label,
  loading,
  failed,
  children,
}: {
  icon: ReactNode;
  label: string;
  loading?: boolean;
  failed?: boolean;
  children?: ReactNode;
}) {
  return (
    <div className="rounded-xl border bg-card p-4 shadow-sm">
      <div className="flex items-center gap-2 text-sm text-muted-foreground [&_svg]:size-4 [&_svg]:shrink-0">
        {icon}
        <span className="truncate">{label}</span>
      </div>
      <div className="mt-2 text-2xl font-semibold tabular-nums">
        {loading ? (
          <Skeleton className="h-8 w-20" />
        ) : failed ? (
          <span className="text-muted-foreground">-</span>
        ) : (
          children
        )}
      </div>
    </div>
  );
}

export interface BarDatum {
  key: string;
  value: number;
  label?: string;
  tooltip: { title: string; detail: string };
}

/**
 * Bars in a 10-rem strip, oldest at the left. `minPercent` is the least height of a non-zero bar;
 * `zero` decides how an empty bar is drawn.
 */
export function BarChart({
  bars,
  minPercent,
  zero,
  gap,
  name,
}: {
  bars: BarDatum[];
  minPercent: number;
  zero: "muted" | "line";
  gap: string;
  name: string;
}) {
  const max = Math.max(1, ...bars.map((b) => b.value));
  return (
    <div role="img" aria-label={name}>
      <div className="flex h-40 items-end" style={{ gap }}>
        {bars.map((b) => {
          const pct = b.value === 0 ? 0 : Math.max(minPercent, (b.value / max) * 100);
          return (
            <div key={b.key} className="group relative flex h-full min-w-0 flex-1 items-end" data-bar={b.value}>
              {b.value === 0 ? (
                zero === "muted" ? (
                  <div className="w-full rounded-t-sm bg-muted" style={{ height: "2%" }} />
                ) : (
                  <div className="h-px w-full bg-border" />
                )
              ) : (
                <div
                  className="w-full rounded-t-sm bg-primary/80 group-hover:bg-primary"
                  style={{ height: `${pct}%` }}
                />
              )}
              <div className="pointer-events-none absolute bottom-full left-1/2 z-10 mb-1 hidden -translate-x-1/2 whitespace-nowrap rounded-md border bg-card px-2 py-1 text-xs text-foreground shadow-md group-hover:block">
                <div className="font-medium">{b.tooltip.title}</div>
                <div className="text-muted-foreground">{b.tooltip.detail}</div>
              </div>
            </div>
          );
        })}
      </div>
      <div className="mt-1.5 flex" style={{ gap }} aria-hidden>
        {bars.map((b) => (
          <div
            key={b.key}
            className="min-w-0 flex-1 overflow-visible text-center text-[11px] whitespace-nowrap text-muted-foreground"
          >
            {b.label ?? ""}
          </div>
        ))}
      </div>
    </div>
  );
}

export const usageDetail = (r: { requests: number; input_tokens: number; output_tokens: number; tokens: number }) =>
  `${fullNumber(r.requests)} requests · ${fullNumber(r.input_tokens)} in · ${fullNumber(r.output_tokens)} out · ${fullNumber(r.tokens)} total`;
