import { useEffect, useEffectEvent } from "react";
import { hashKey, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { showWork } from "@/lib/work";

/**
 * This drawing shows the work under `key` (none when null; see lib/work.ts): it gets the outcome of
 * that work when it ends, whichever drawing pressed it, and at once an outcome that waits to be
 * shown (with `seen`, to call once the person has seen it). A dialog drawn again while its work ran closes when it succeeds, or shows its failure, as
 * the one that was pressed does; while one is drawn, a failure gives no notice of its own. The
 * work's own callbacks have run by then, and it no longer counts as running.
 *
 *   useWorkEnds(target && ["api-keys", "revoke", target.id], { onSuccess: close, onError: showError });
 */
export function useWorkEnds<V = unknown, R = unknown>(
  key: QueryKey | null,
  ends: {
    onSuccess?: (value: R, v: V, seen: () => void) => void;
    onError?: (error: unknown, v: V, seen: () => void) => void;
  },
) {
  const qc = useQueryClient();
  const onSuccess = useEffectEvent((value: unknown, v: unknown, seen: () => void) =>
    ends.onSuccess?.(value as R, v as V, seen),
  );
  const onError = useEffectEvent((error: unknown, v: unknown, seen: () => void) => ends.onError?.(error, v as V, seen));
  const hash = key === null ? null : hashKey(key);
  useEffect(() => {
    if (hash === null) return;
    return showWork(qc, JSON.parse(hash) as QueryKey, {
      onSuccess: (value, v, seen) => onSuccess(value, v, seen),
      onError: (error, v, seen) => onError(error, v, seen),
    });
  }, [qc, hash]);
}
