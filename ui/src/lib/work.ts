// A press of a control is a piece of work with a key: what it acts on (["uploads", "delete", id]).
// The work lives in the query client's mutation cache, which outlasts every page and dialog, so a
// control for that key is busy while the work runs wherever and whenever it is drawn (leave the
// page and come back, open the dialog anew, another row of the same thing).
//
// A press looks the running work up in the cache itself: the cache's observers hear of a new
// mutation only a task later, and two presses queued behind a busy main thread (a double click,
// Enter pressed twice) both run before that. A mutation is pending in the cache from the moment it
// is started, so the second press finds the first.
import type { QueryClient, QueryKey } from "@tanstack/react-query";

export interface WorkOptions<V, R> {
  /** The key of the work kind (["uploads", "delete"]); `of` adds what one press acts on. */
  key: QueryKey;
  of?: (v: V) => unknown;
  run: (v: V) => Promise<R>;
  /**
   * Run after the work, whether or not the control's page is still drawn: reloads and cache
   * updates belong here, what only the page shows (its error line, the focus) to the caller.
   */
  onSuccess?: (value: R, v: V) => unknown;
  onError?: (error: unknown, v: V) => unknown;
  onSettled?: (v: V) => unknown;
}

/** The key of the work that a press with `v` starts. */
export function workKey<V>(options: Pick<WorkOptions<V, unknown>, "key" | "of">, v: V): QueryKey {
  return options.of ? [...options.key, options.of(v)] : options.key;
}

/** Whether work under `key` (that key, or any key it begins) runs now. */
export function workRuns(qc: QueryClient, key: QueryKey): boolean {
  return qc.isMutating({ mutationKey: key }) > 0;
}

/**
 * Starts the work for `v` unless work for its key runs already (then null: the press does
 * nothing). The promise settles with the work; a failure nobody awaits is not reported twice.
 */
export function startWork<V, R>(qc: QueryClient, options: WorkOptions<V, R>, v: V): Promise<R> | null {
  const mutationKey = workKey(options, v);
  if (workRuns(qc, mutationKey)) return null;
  const mutation = qc.getMutationCache().build<R, unknown, V, unknown>(qc, {
    mutationKey,
    // The box is on the local network: work never waits for the browser to call itself online
    // (a paused work would keep its control busy).
    networkMode: "always",
    mutationFn: options.run,
    onSuccess: options.onSuccess && ((value: R, vars: V) => void options.onSuccess!(value, vars)),
    onError: options.onError && ((error: unknown, vars: V) => void options.onError!(error, vars)),
    onSettled: options.onSettled && ((_d: unknown, _e: unknown, vars: V) => void options.onSettled!(vars)),
  });
  const done = mutation.execute(v);
  done.catch(() => {});
  return done;
}

/**
 * The outcome of the work under `key` that runs now (started by a page since left, say), or null
 * when none runs.
 */
export function runningWork<R>(qc: QueryClient, key: QueryKey): Promise<R> | null {
  const cache = qc.getMutationCache();
  const running = cache.find({ mutationKey: key, status: "pending" });
  if (!running) return null;
  return new Promise<R>((resolve, reject) => {
    const stop = cache.subscribe(() => {
      const { status, data, error } = running.state;
      if (status === "pending") return;
      stop();
      if (status === "success") resolve(data as R);
      else reject(error);
    });
  });
}
