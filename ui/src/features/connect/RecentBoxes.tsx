import { useRef } from "react";
import { History, X } from "lucide-react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { useFocusAfterRowRemoval } from "@/hooks/useFocusAfterRowRemoval";
import { Spinner } from "@/components/ui/spinner";
import { boxDisplayName, boxKey, boxSecondaryLine } from "@/lib/box";
import { cn } from "@/lib/utils";
import { SectionLabel } from "./parts";
import type { BoxConnectFlow } from "@/components/connect/useBoxConnect";

/** The boxes connected before; a click reconnects, the cross forgets one. */
export function RecentBoxes({ flow, onEmptied }: { flow: BoxConnectFlow; onEmptied: () => void }) {
  const { state, busy } = flow;
  const { recents, unreachable, probing, error } = state;
  const errorRef = useRef<HTMLParagraphElement>(null);
  // The failed row is disabled now, so focus goes to the error that says why.
  useFocusAfterFailure(error?.place === "recent" ? state.failures : 0, errorRef);
  const listRef = useRef<HTMLUListElement>(null);
  // The box now in a removed one's place (or the one above it) takes the focus.
  const removing = useFocusAfterRowRemoval(listRef, recents, onEmptied);
  if (recents.length === 0) return null;
  return (
    <section aria-labelledby="recents-heading">
      <SectionLabel id="recents-heading">Recently connected</SectionLabel>
      {probing && (
        <p className="mb-2 flex items-center gap-2 text-xs text-muted-foreground" role="status">
          <Spinner className="size-3" /> Checking which ones you can open…
        </p>
      )}
      <ul className="space-y-2" ref={listRef}>
        {recents.map((recent, i) => {
          const key = boxKey(recent);
          const down = unreachable.has(key);
          const second = down ? "Cannot reach this Tavro One" : boxSecondaryLine(recent);
          return (
            <li key={key} className="group relative">
              <button
                type="button"
                // While a reconnect runs the rows do nothing, but the pressed one keeps the focus.
                disabled={down && !busy}
                aria-disabled={busy || down || undefined}
                onClick={() => {
                  if (!busy && !down) void flow.reconnect(recent);
                }}
                className={cn(
                  "flex w-full cursor-pointer items-center gap-3 rounded-lg border border-input px-3 py-2 pr-10 text-left transition-colors hover:bg-accent disabled:cursor-not-allowed disabled:hover:bg-transparent aria-disabled:cursor-not-allowed aria-disabled:hover:bg-transparent",
                  down && "border-dashed",
                )}
              >
                <History className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                <span className="min-w-0">
                  <span className={cn("block truncate text-sm font-medium", down && "text-muted-foreground")}>
                    {boxDisplayName(recent)}
                  </span>
                  {second && (
                    <span className={cn("block truncate text-xs", down ? "text-destructive" : "text-muted-foreground")}>
                      {second}
                    </span>
                  )}
                </span>
              </button>
              <button
                type="button"
                aria-label={`Remove ${recent.name ?? "Tavro One"} from recents`}
                onClick={(e) => {
                  e.stopPropagation();
                  removing(i, flow.forget(recent));
                }}
                className="absolute top-1/2 right-2 -translate-y-1/2 cursor-pointer rounded-md p-1 text-muted-foreground opacity-0 transition-opacity group-hover:opacity-100 hover:bg-muted hover:text-foreground focus-visible:opacity-100"
              >
                <X className="size-3.5" aria-hidden />
              </button>
            </li>
          );
        })}
      </ul>
      {error?.place === "recent" && (
        <p ref={errorRef} tabIndex={-1} role="alert" className="mt-2 text-sm text-destructive focus:outline-none">
          {error.text}
        </p>
      )}
    </section>
  );
}
