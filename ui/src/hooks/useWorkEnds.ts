import { useEffect, useEffectEvent } from "react";
import { matchMutation, useQueryClient, type MutationCacheNotifyEvent, type QueryKey } from "@tanstack/react-query";

/**
 * What this drawing of a control does when work under `key` (that key, or any key it begins; none
 * when null) ends, whichever drawing pressed it (see lib/work.ts): a dialog drawn again while its
 * work ran closes when it succeeds, or shows its failure, as the one that was pressed does. The
 * work's own callbacks have run by then, and it no longer counts as running.
 *
 *   useWorkEnds(target && ["api-keys", "revoke", target.id], { onSuccess: close, onError: showError });
 */
export function useWorkEnds<V = unknown, R = unknown>(
  key: QueryKey | null,
  ends: { onSuccess?: (value: R, v: V) => void; onError?: (error: unknown, v: V) => void },
) {
  const qc = useQueryClient();
  const onEvent = useEffectEvent((event: MutationCacheNotifyEvent) => {
    if (key === null || event.type !== "updated" || !matchMutation({ mutationKey: key }, event.mutation)) return;
    const { action, mutation } = event;
    if (action.type === "success") ends.onSuccess?.(action.data as R, mutation.state.variables as V);
    else if (action.type === "error") ends.onError?.(action.error, mutation.state.variables as V);
  });
  useEffect(() => qc.getMutationCache().subscribe((event) => onEvent(event)), [qc]);
}
