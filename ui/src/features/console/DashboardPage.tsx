// The API console at a glance: seven days of usage, the keys, the box's address and a first request.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { Activity, Boxes, Coins, KeyRound } from "lucide-react";
import { Badge } from "@/components/console/Badge";
import { CopyButton, CopyRow } from "@/components/console/CopyButton";
import { BarChart, CompactNumber, StatTile, usageDetail } from "@/components/console/Figures";
import { PageFrame } from "@/components/console/PageFrame";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { PageHeader } from "@/components/ui/page-header";
import { Loading, Skeleton } from "@/components/ui/skeleton";
import { boxUrl } from "@/lib/box";
import { parseModelList } from "@/lib/chat/models";
import { apiKeysQuery, getUsage } from "@/lib/commands/account";
import { boxCurrent } from "@/lib/commands/box";
import { listModels } from "@/lib/commands/chat";
import { formatDate, relativeTimeText } from "@/lib/dates";
import { lastSevenDays, weekdayLabel } from "@/lib/usage";
import { useAuth } from "@/providers/AuthProvider";
import { greetingName, quickStartSample } from "./playgroundRules";
import { useSessionClient } from "@/providers/SessionHome";

const cardLink = "text-sm underline decoration-muted-foreground underline-offset-4 hover:decoration-foreground";

export default function DashboardPage() {
  const { user } = useAuth();
  const box = useQuery({ queryKey: ["box", "current"], queryFn: boxCurrent });
  const s = useSessionClient();
  const models = useQuery({ queryKey: ["chat", "models"], queryFn: () => listModels(s), select: parseModelList });
  const usage = useQuery({ queryKey: ["account", "usage", 7], queryFn: () => getUsage(s, 7) });
  const keys = useQuery(apiKeysQuery(s));

  const base = box.data ? boxUrl(box.data, "/v1") : "https://YOUR_BOX/v1";
  const firstModel = models.data?.[0]?.id ?? null;
  const sample = quickStartSample(base, firstModel ?? "MODEL");
  const rows = usage.data ? lastSevenDays(usage.data.daily) : [];
  const keyList = keys.isError ? [] : (keys.data ?? []);

  return (
    <PageFrame>
      <PageHeader
        title={`Hello, ${greetingName(user)}`}
        description="Your API console on your Tavro One."
        actions={
          <>
            <Button asChild>
              <Link to="/me/api-keys">Create API key</Link>
            </Button>
            <Button asChild variant="outline">
              <Link to="/me/api-playground">Playground</Link>
            </Button>
          </>
        }
      />
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <StatTile icon={<Activity />} label="Requests (7d)" loading={usage.isPending} failed={usage.isError}>
          <CompactNumber value={usage.data?.total_requests ?? 0} />
        </StatTile>
        <StatTile icon={<Coins />} label="Tokens (7d)" loading={usage.isPending} failed={usage.isError}>
          <CompactNumber value={usage.data?.total_tokens ?? 0} />
        </StatTile>
        <StatTile icon={<KeyRound />} label="Active keys" loading={keys.isPending} failed={keys.isError}>
          {keyList.filter((k) => k.is_active).length.toLocaleString()}
        </StatTile>
        <StatTile icon={<Boxes />} label="Models" loading={models.isPending} failed={models.isError}>
          {(models.data?.length ?? 0).toLocaleString()}
        </StatTile>
      </div>
      <div className="space-y-2 rounded-xl border bg-card p-4">
        <CopyRow label="Base URL" value={base} />
        {models.isPending ? (
          <div className="flex items-center gap-3">
            <span className="w-28 shrink-0 text-sm text-muted-foreground">Active model</span>
            <Skeleton className="h-5 w-40" />
          </div>
        ) : (
          firstModel && <CopyRow label="Active model" value={firstModel} />
        )}
        {!box.data && !box.isPending && <p className="text-sm text-muted-foreground">No box connected</p>}
      </div>
      <div className="grid gap-4 lg:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>Requests</CardTitle>
            <CardDescription>Last 7 days</CardDescription>
          </CardHeader>
          <CardContent>
            {usage.isPending ? (
              <Loading count={1} barClassName="h-40" />
            ) : usage.isError ? (
              <p className="text-sm text-muted-foreground">No usage data</p>
            ) : (
              <BarChart
                name="Requests over the last 7 days"
                minPercent={4}
                zero="muted"
                gap="0.5rem"
                bars={rows.map((r) => ({
                  key: r.date,
                  value: r.requests,
                  label: weekdayLabel(r.date, "narrow"),
                  tooltip: { title: formatDate(r.date), detail: usageDetail(r) },
                }))}
              />
            )}
          </CardContent>
        </Card>
        <Card>
          <CardHeader className="flex-row items-start justify-between">
            <div className="space-y-1.5">
              <CardTitle>API keys</CardTitle>
            </div>
            <Link to="/me/api-keys" className={cardLink}>
              Manage
            </Link>
          </CardHeader>
          <CardContent>
            {keys.isPending ? (
              <Loading count={2} barClassName="h-10" />
            ) : keyList.length === 0 ? (
              <div className="flex flex-col items-start gap-3">
                <p className="text-sm text-muted-foreground">No API keys yet</p>
                <Button asChild size="sm">
                  <Link to="/me/api-keys">Create API key</Link>
                </Button>
              </div>
            ) : (
              <ul className="divide-y">
                {keyList.slice(0, 4).map((k) => (
                  <li key={k.id} className="flex items-center justify-between gap-3 py-2.5">
                    <div className="min-w-0">
                      <div className="truncate text-sm font-medium">{k.name}</div>
                      <div className="font-mono text-xs text-muted-foreground">{k.prefix}…</div>
                    </div>
                    {k.is_active ? (
                      <div className="text-right text-xs text-muted-foreground">
                        <div>Created {formatDate(k.created_at)}</div>
                        <div>{k.last_used_at ? `Last used ${relativeTimeText(k.last_used_at)}` : "Never used"}</div>
                      </div>
                    ) : (
                      <Badge variant="outline">Revoked</Badge>
                    )}
                  </li>
                ))}
              </ul>
            )}
          </CardContent>
        </Card>
      </div>
      <Card>
        <CardHeader className="flex-row items-start justify-between">
          <CardTitle>Quick start</CardTitle>
          <Link to="/me/api-playground" className={cardLink}>
            Open Playground
          </Link>
        </CardHeader>
        <CardContent>
          <div className="relative rounded-lg bg-zinc-950 p-4 text-zinc-100">
            <CopyButton
              text={sample}
              label="Copy request"
              className="absolute right-2 top-2 text-zinc-300 hover:bg-zinc-800 hover:text-white"
            />
            <pre className="overflow-x-auto pr-8 font-mono text-xs leading-relaxed">{sample}</pre>
          </div>
        </CardContent>
      </Card>
    </PageFrame>
  );
}
