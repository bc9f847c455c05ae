import { useReducer } from "react";
import { useMutationState, useQueryClient, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { runningUnder, startWork, workKey, workRuns, type WorkOptions } from "@/lib/work";

export interface Work<V, R> {
  /** Work for `v`'s key runs: its control is busy (Button `busy`, fields read-only). */
  busy(v: V): boolean;
  /** Starts the work for `v`; null when work for its key runs already (the press does nothing). */
  press(v: V): Promise<R> | null;
}

/**
 * A control's work, by key (see lib/work.ts): busy wherever the control is drawn while work for
 * its key runs, whichever page or dialog started it, and a press while it runs does nothing.
 *
 *   const remove = useWork({ key: ["uploads", "delete"], of: (u: UploadView) => u.id, run: (u) => deleteUpload(u.id) });
 *   <Button busy={remove.busy(u)} onClick={() => void remove.press(u)?.catch(showError)} />
 */
export function useWork<V = void, R = unknown>(options: WorkOptions<V, R>): Work<V, R> {
  const qc = useQueryClient();
  useWorkChanges(options.key);
  // A press draws its control again at once, busy: keys typed on find it so (the cache's
  // observers hear of the work only a task later).
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  return {
    busy: (v) => workRuns(qc, workKey(options, v)),
    press: (v) => {
      const done = startWork(qc, options, v);
      if (done) redraw();
      return done;
    },
  };
}

/**
 * Draws the caller again whenever work under `key` starts or ends (in `client`, the nearest one
 * by default). What is busy is read from the cache itself (`workRuns`), so a drawing in the same
 * task as a press already shows it.
 */
export function useWorkChanges(key: QueryKey, client?: QueryClient): void {
  useMutationState({ filters: runningUnder(key), select: (m) => m.mutationId }, client);
}
