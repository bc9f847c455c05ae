import { useState } from "react";
import { Check, ChevronDown, ChevronRight, Globe, Loader2, ShieldOff, Wrench } from "lucide-react";
import { cn } from "@/lib/utils";
import {
  formatDuration,
  groupDuration,
  groupLabel,
  groupTools,
  isRunning,
  shortLabel,
  splitToolName,
  toolLabel,
  toolSummary,
  type ToolActivity,
} from "@/lib/chat/tools";

function ExternalTag({ count }: { count: number }) {
  if (count <= 0) return null;
  return (
    <span className="inline-flex items-center gap-1 rounded-full bg-amber-500/15 px-2 py-0.5 text-[11px] font-medium text-amber-800 dark:text-amber-300">
      <Globe className="size-3" aria-hidden />
      {count} external
    </span>
  );
}

function ToolActivityRow({ group, running }: { group: ToolActivity[]; running: boolean }) {
  const first = group[0];
  const split = splitToolName(first.name);
  const duration = groupDuration(group);
  let icon;
  if (first.blocked) icon = <ShieldOff className="size-3.5 text-destructive" aria-hidden />;
  else if (running) icon = <Loader2 className="size-3.5 animate-spin text-muted-foreground" aria-hidden />;
  else if (split.external) icon = <Globe className="size-3.5 text-amber-600 dark:text-amber-400" aria-hidden />;
  else if (first.durationSeconds === undefined)
    icon = <Wrench className="size-3.5 text-muted-foreground" aria-hidden />;
  else icon = <Check className="size-3.5 text-live" aria-hidden />;
  return (
    <div className="flex min-w-0 items-center gap-2 py-0.5 text-[13px]">
      {icon}
      <span className={cn("min-w-0 truncate", running ? "text-foreground/90" : "text-muted-foreground")}>
        {groupLabel(group, running)}
      </span>
      {split.external && !first.blocked && (
        <span className="shrink-0 rounded bg-amber-500/15 px-1.5 text-[11px] text-amber-800 dark:text-amber-300">
          sent to {split.connection}
        </span>
      )}
      <span className="ml-auto shrink-0 pl-2 text-xs tabular-nums text-muted-foreground">
        {first.blocked ? (
          <span className="text-destructive">blocked</span>
        ) : duration !== undefined ? (
          formatDuration(duration)
        ) : !running ? (
          <em>didn’t finish</em>
        ) : null}
      </span>
    </div>
  );
}

/** The tool calls of one segment of an answer. */
export function ToolActivityBlock({ tools, messageStreaming }: { tools: ToolActivity[]; messageStreaming: boolean }) {
  const [expanded, setExpanded] = useState(false);
  if (tools.length === 0) return null;
  const groups = groupTools(tools);
  const external = tools.filter((t) => splitToolName(t.name).external).length;
  const toggleClass =
    "inline-flex items-center gap-1 rounded-md text-[13px] text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

  if (messageStreaming) {
    const last = groups[groups.length - 1];
    const earlier = groups.slice(0, -1);
    const lastCall = last[last.length - 1];
    return (
      <div className="my-2">
        <div className="flex min-w-0 items-center gap-3">
          {earlier.length > 0 && (
            <button
              type="button"
              className={toggleClass}
              aria-expanded={expanded}
              onClick={() => setExpanded((v) => !v)}
            >
              {expanded ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
              {expanded ? "Hide finished steps" : `Show ${earlier.length} finished steps`}
            </button>
          )}
          <div className="min-w-0 flex-1">
            <ToolActivityRow group={last} running={isRunning(lastCall)} />
          </div>
          <ExternalTag count={external} />
          {!expanded && earlier.length > 0 && (
            <span className="shrink-0 text-xs text-muted-foreground">{earlier.length} done</span>
          )}
        </div>
        {expanded && earlier.length > 0 && (
          <div className="ml-1.5 mt-1 border-l pl-3">
            {earlier.map((g, i) => (
              <ToolActivityRow key={i} group={g} running={false} />
            ))}
          </div>
        )}
      </div>
    );
  }

  const single = tools.length === 1 && tools[0].detail && !tools[0].blocked ? tools[0] : null;
  const short = single ? shortLabel(single.name) : undefined;
  return (
    <div className="my-2">
      <div className="flex items-center gap-2">
        <button type="button" className={toggleClass} aria-expanded={expanded} onClick={() => setExpanded((v) => !v)}>
          {expanded ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
          {single ? (
            short ? (
              <span>
                {short} <span className="font-medium text-foreground">{single.detail}</span>
              </span>
            ) : (
              <span>{toolLabel(single, false)}</span>
            )
          ) : (
            <span>{toolSummary(tools)}</span>
          )}
        </button>
        <ExternalTag count={external} />
      </div>
      {expanded && (
        <div className="ml-1.5 mt-1 border-l pl-3">
          {groups.map((g, i) => (
            <ToolActivityRow key={i} group={g} running={false} />
          ))}
        </div>
      )}
    </div>
  );
}
