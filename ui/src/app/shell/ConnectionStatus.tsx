import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2, RefreshCw } from "lucide-react";
import { Button } from "@/components/ui/button";
import { boxCurrent, type BoxView } from "@/lib/commands/box";
import { cn } from "@/lib/utils";

export const BOX_CURRENT_KEY = ["boxCurrent"] as const;

/** A pill saying whether a box answers; opens the connection tab. */
export function ConnectionBadge({ onClick }: { onClick: () => void }) {
  const q = useQuery({ queryKey: BOX_CURRENT_KEY, queryFn: boxCurrent, retry: false, staleTime: 15_000 });
  const connected = !q.isError && !!q.data?.host;
  return (
    <button
      type="button"
      onClick={onClick}
      className="inline-flex h-7 items-center gap-2 rounded-full border border-live/30 bg-live/10 px-3 text-xs font-medium text-foreground transition-colors hover:bg-live/20 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
    >
      <span
        className={cn(
          "size-2 rounded-full",
          connected ? "bg-live shadow-[0_0_0_3px] shadow-live/25" : "bg-muted-foreground/60",
        )}
        aria-hidden
      />
      {connected ? "Connected" : "Not connected"}
    </button>
  );
}

/** A strip across the window while the box cannot be read, with a way to try again. */
export function ConnectionLostBanner() {
  const qc = useQueryClient();
  const q = useQuery({ queryKey: BOX_CURRENT_KEY, queryFn: boxCurrent });
  if (!q.isError) return null;
  const last = q.data as BoxView | null | undefined;
  return (
    <div
      role="alert"
      className="flex shrink-0 items-center gap-3 bg-destructive px-4 py-2 text-sm text-destructive-foreground"
    >
      <Loader2 className="size-4 shrink-0 animate-spin" aria-hidden />
      <span className="flex-1">
        {last?.host ? `Connection to ${last.host} lost - reconnecting…` : "Connection lost - reconnecting…"}
      </span>
      <Button
        variant="outline"
        size="sm"
        disabled={q.isFetching}
        className="border-destructive-foreground/40 bg-transparent text-destructive-foreground hover:bg-destructive-foreground/10"
        onClick={() => void qc.invalidateQueries({ queryKey: BOX_CURRENT_KEY })}
      >
        <RefreshCw className={cn(q.isFetching && "animate-spin")} /> Retry
      </Button>
    </div>
  );
}
