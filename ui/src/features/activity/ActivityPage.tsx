// Usage over the last 7, 30 or 90 days: totals, requests per day or week, and the models used.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Activity, ArrowDownToLine, ArrowUpFromLine, Coins } from "lucide-react";
import { BarChart, CompactNumber, StatTile, usageDetail } from "@/components/console/Figures";
import { PageFrame } from "@/components/console/PageFrame";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { PageHeader } from "@/components/ui/page-header";
import { QueryState } from "@/components/ui/query-state";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Skeleton } from "@/components/ui/skeleton";
import { useSessionClient } from "@/providers/SessionHome";
import { getUsage, type UsageDaily, type UsageView } from "@/lib/commands/account";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import { formatDayMonth } from "@/lib/dates";
import { labelledBars, relativeDayLabel, usageDays, weekdayLabel, weeklyBuckets } from "@/lib/usage";
import { cn } from "@/lib/utils";

const RANGES = [7, 30, 90] as const;

function Counts({ r }: { r: UsageDaily }) {
  return (
    <>
      <CompactNumber value={r.requests} /> requests · <CompactNumber value={r.input_tokens} /> in ·{" "}
      <CompactNumber value={r.output_tokens} /> out
    </>
  );
}

/** A row of the two lists: its label over its counts, and its tokens at the right. */
function UsageLine({
  label,
  title,
  counts,
  tokens,
  className,
}: {
  label: string;
  title?: string;
  counts: UsageDaily;
  tokens: number;
  className?: string;
}) {
  return (
    <li className={cn("flex items-center justify-between gap-3 py-2", className)}>
      <div className="min-w-0">
        <div className={cn("text-sm font-medium", title && "truncate")} title={title}>
          {label}
        </div>
        <div className="text-xs text-muted-foreground">
          <Counts r={counts} />
        </div>
      </div>
      <div className="text-right">
        <div className="text-sm font-medium tabular-nums">
          <CompactNumber value={tokens} />
        </div>
        <div className="text-xs text-muted-foreground">tokens</div>
      </div>
    </li>
  );
}

const placeholders = (
  <div className="space-y-4" role="status" aria-busy="true" aria-label="Loading">
    <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
      {[0, 1, 2, 3].map((i) => (
        <Skeleton key={i} className="h-24" />
      ))}
    </div>
    <Skeleton className="h-64" />
    <div className="grid gap-4 lg:grid-cols-2">
      <Skeleton className="h-48" />
      <Skeleton className="h-48" />
    </div>
  </div>
);

/** Tiles, chart and the two lists of one range's usage. */
function UsageReport({ usage, range }: { usage: UsageView; range: number }) {
  const weekly = range >= 90;
  const days = usageDays(range, usage.daily);
  const buckets = weekly ? weeklyBuckets(days) : days;
  const marks = labelledBars(buckets.length);
  const active = buckets.filter((b) => b.requests > 0);
  const rowLabel = (date: string) => (weekly ? formatDayMonth(date) : relativeDayLabel(date));
  return (
    <>
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <StatTile icon={<Activity />} label="Requests">
          <CompactNumber value={usage.total_requests} />
        </StatTile>
        <StatTile icon={<Coins />} label="Total tokens">
          <CompactNumber value={usage.total_tokens} />
        </StatTile>
        <StatTile icon={<ArrowDownToLine />} label="Input">
          <CompactNumber value={usage.input_tokens} />
        </StatTile>
        <StatTile icon={<ArrowUpFromLine />} label="Output">
          <CompactNumber value={usage.output_tokens} />
        </StatTile>
      </div>
      <Card>
        <CardHeader>
          <CardTitle>{weekly ? "Weekly requests" : "Daily requests"}</CardTitle>
        </CardHeader>
        <CardContent>
          <BarChart
            name={weekly ? "Weekly requests" : "Daily requests"}
            minPercent={3}
            zero="line"
            gap={buckets.length > 14 ? "2px" : "0.5rem"}
            bars={buckets.map((b, i) => ({
              key: b.date,
              value: b.requests,
              label: marks[i]
                ? weekly || buckets.length > 10
                  ? formatDayMonth(b.date)
                  : weekdayLabel(b.date)
                : undefined,
              tooltip: {
                title: weekly ? `Week of ${formatDayMonth(b.date)}` : relativeDayLabel(b.date),
                detail: usageDetail(b),
              },
            }))}
          />
        </CardContent>
      </Card>
      <div className="grid gap-4 lg:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>{weekly ? "Weekly usage detail" : "Daily usage detail"}</CardTitle>
            <CardDescription>
              {active.length} of {buckets.length} {weekly ? "weeks" : "days"} with activity
            </CardDescription>
          </CardHeader>
          <CardContent>
            <ul className="max-h-80 divide-y overflow-y-auto" aria-label="Usage detail">
              {(active.length > 0 ? active : buckets).map((b) => (
                <UsageLine
                  key={b.date}
                  label={rowLabel(b.date)}
                  counts={b}
                  tokens={b.tokens}
                  className={b.requests === 0 ? "text-muted-foreground" : undefined}
                />
              ))}
            </ul>
          </CardContent>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle>Top models</CardTitle>
            <CardDescription>By tokens, last {range} days</CardDescription>
          </CardHeader>
          <CardContent>
            {usage.models.length === 0 ? (
              <p className="text-sm text-muted-foreground">No model usage in this period.</p>
            ) : (
              <ul className="divide-y">
                {usage.models.map((m) => (
                  <UsageLine
                    key={m.model}
                    label={m.model}
                    title={m.model}
                    counts={{ ...m, date: "" }}
                    tokens={m.tokens}
                  />
                ))}
              </ul>
            )}
          </CardContent>
        </Card>
      </div>
    </>
  );
}

export default function ActivityPage() {
  const [range, setRange] = useState<number>(7);
  const s = useSessionClient();
  const q = useQuery({ queryKey: ["activity", range], queryFn: async () => ({ usage: await getUsage(s, range) }) });

  return (
    <PageFrame>
      <PageHeader
        title="Analytics"
        description="Your use of your Tavro One"
        actions={
          <Select value={String(range)} onValueChange={(v) => setRange(Number(v))}>
            <SelectTrigger className="w-40" aria-label="Range">
              <SelectValue placeholder="Select a range" />
            </SelectTrigger>
            <SelectContent>
              {RANGES.map((n) => (
                <SelectItem key={n} value={String(n)}>
                  Last {n} days
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        }
      />
      <QueryState
        query={q}
        loading={placeholders}
        errorText={(e) => friendlyErrorMessage(errorMessage(e), "Could not load your activity.")}
      >
        {(d) => <UsageReport usage={d.usage} range={range} />}
      </QueryState>
    </PageFrame>
  );
}
