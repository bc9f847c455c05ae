// A press of a control is a piece of work with a key: what it acts on (["uploads", "delete", id]).
// The work runs in the query client's mutation cache, which outlasts every page and dialog, so a
// control for that key is busy while the work runs wherever and whenever it is drawn (leave the
// page and come back, open the dialog anew, another row of the same thing).
//
// A press looks the running work up in the cache itself: the cache's observers hear of a new
// mutation only a task later, and two presses queued behind a busy main thread (a double click,
// Enter pressed twice) both run before that. A mutation is pending in the cache from the moment it
// is started, so the second press finds the first.
//
// The work's outcome goes to whatever shows that work when it ends (`showWork`, through
// useWorkEnds): the page or dialog drawn again since the press shows the result or the error as the
// pressed one would. When nothing for it is drawn, a failure says so in a notice, and an outcome
// the person must see (a created key) waits in memory, never stored, until a drawing shows it.
// Settled work leaves the cache at once: what its press closed over (a password, a token) goes
// with it.
//
// A session's query client ends with the session (`endWith`): its work starts no more, a running
// work's steps are told by the signal its `run` is given, and whatever it settles with goes
// nowhere (no callback, notice, waiting outcome, nor a settled promise to the presser). Its
// failure notices are the session's own (they go with it).
import { partialMatchKey, type MutationFilters, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { failureNoticeArgs, toast } from "@/components/ui/toaster";

export interface WorkOptions<V, R> {
  /** The key of the work kind (["uploads", "delete"]); `of` adds what one press acts on. */
  key: QueryKey;
  of?: (v: V) => unknown;
  /** `ended` aborts when the session that started the work ends: its later steps must not start. */
  run: (v: V, ended: AbortSignal) => Promise<R>;
  /**
   * Run after the work, whether or not the control's page is still drawn: reloads and cache
   * updates belong here, what only the page shows (its error line, the focus) to the drawing
   * (useWorkEnds). The work ends when they have (return the reload's promise); one that fails
   * is reported to the console and changes nothing of the work's outcome.
   */
  onSuccess?: (value: R, v: V) => unknown;
  onError?: (error: unknown, v: V) => unknown;
  onSettled?: (v: V) => unknown;
  /** The notice of a failure when nothing that shows the work is drawn. */
  failed?: (error: unknown, v: V) => string;
  /**
   * What failed, naming what the press acted on ("laptop" was not revoked): the title over the
   * `failed` text, so that a notice arriving on another page or over another dialog says what it
   * is about.
   */
  failureTitle?: (v: V) => string;
  /** The outcome that waits, when nothing that shows the work is drawn, until a drawing does. */
  waits?: "success" | "failure";
}

/**
 * What a drawing of the work does with its outcome. An outcome that waits to be shown is given
 * with `seen`, which the drawing calls once the person has seen it (the created key closed): until
 * then it waits, for the next drawing should this one go first.
 */
export interface WorkShower<V = unknown, R = unknown> {
  onSuccess?: (value: R, v: V, seen: () => void) => void;
  onError?: (error: unknown, v: V, seen: () => void) => void;
}

type Outcome = { key: QueryKey; v: unknown } & ({ ok: true; value: unknown } | { ok: false; error: unknown });
interface Shown {
  key: QueryKey;
  shower: WorkShower;
}

/** The work's key that a press with `v` starts. */
export function workKey<V>(options: Pick<WorkOptions<V, unknown>, "key" | "of">, v: V): QueryKey {
  return options.of ? [...options.key, options.of(v)] : options.key;
}

/**
 * The one rule for a key: it stands for the work with that key and any longer key it begins
 * (["skills", "open"] for every skill's opening, ["uploads", "delete", id] for one row's).
 */
export function isUnder(work: QueryKey | undefined, key: QueryKey): boolean {
  return work !== undefined && work.length >= key.length && partialMatchKey(work, key);
}

/** The mutation-cache filter of the work under `key` that runs now. */
export const runningUnder = (key: QueryKey): MutationFilters => ({
  predicate: (m) => m.state.status === "pending" && isUnder(m.options.mutationKey, key),
});

/** Whether work under `key` runs now. */
export function workRuns(qc: QueryClient, key: QueryKey): boolean {
  return qc.getMutationCache().findAll(runningUnder(key)).length > 0;
}

/** What the latest press under `key` that runs now acted on (undefined when none runs). */
export function runningPress<V>(qc: QueryClient, key: QueryKey): V | undefined {
  return qc.getMutationCache().findAll(runningUnder(key)).at(-1)?.state.variables as V | undefined;
}

/** What a session gives the work of its query client: its end, and where its failures are told. */
export interface WorkSession {
  ended: AbortSignal;
  failed(text: string, title?: string): void;
}

const sessions = new WeakMap<QueryClient, WorkSession>();
const never = new AbortController().signal;

/** Ties the client's work to a session: once its `ended` aborts, the work is gone with it. */
export function endWith(qc: QueryClient, session: WorkSession): void {
  sessions.set(qc, session);
}

/** The signal that aborts when the client's session ends (one that never does for the page's). */
export const sessionEnd = (qc: QueryClient): AbortSignal => sessions.get(qc)?.ended ?? never;

const shown = new WeakMap<QueryClient, Set<Shown>>();
const waiting = new WeakMap<QueryClient, Outcome[]>();
const listOf = <T>(map: WeakMap<QueryClient, T>, qc: QueryClient, make: () => T): T => {
  if (!map.has(qc)) map.set(qc, make());
  return map.get(qc)!;
};

const dropWaiting = (qc: QueryClient, drop: (o: Outcome) => boolean) =>
  waiting.set(
    qc,
    (waiting.get(qc) ?? []).filter((o) => !drop(o)),
  );

const deliver = (qc: QueryClient, o: Outcome, to: Shown[]) => {
  const seen = () => dropWaiting(qc, (w) => w === o);
  for (const { shower } of to) {
    if (o.ok) shower.onSuccess?.(o.value, o.v, seen);
    else shower.onError?.(o.error, o.v, seen);
  }
};

/**
 * Registers a drawing that shows the work under `key` (one page or dialog): it gets the outcome of
 * every such work that ends while it is drawn, and at once those that wait to be shown. Gives the
 * function that unregisters it.
 */
export function showWork(qc: QueryClient, key: QueryKey, shower: WorkShower): () => void {
  const entry = { key, shower };
  const all = listOf(shown, qc, () => new Set<Shown>());
  all.add(entry);
  for (const o of (waiting.get(qc) ?? []).filter((w) => isUnder(w.key, key))) deliver(qc, o, [entry]);
  return () => void all.delete(entry);
}

/** Whether an outcome under `key` waits to be shown. */
export function workWaits(qc: QueryClient, key: QueryKey): boolean {
  return (waiting.get(qc) ?? []).some((o) => isUnder(o.key, key));
}

/** A failure's notice, the session's of `qc` (the page's for its own client): its text, under what failed when named. */
export function failureNotice(qc: QueryClient, text: string, title?: string) {
  const session = sessions.get(qc);
  if (session) session.failed(text, title);
  else toast.error(...failureNoticeArgs(text, title));
}

function settled<V>(
  qc: QueryClient,
  options: Pick<WorkOptions<V, unknown>, "failed" | "failureTitle" | "waits">,
  o: Outcome,
) {
  const to = [...(shown.get(qc) ?? [])].filter((s) => isUnder(o.key, s.key));
  if (options.waits === (o.ok ? "success" : "failure")) listOf(waiting, qc, () => []).push(o);
  if (to.length > 0) deliver(qc, o, to);
  else if (!o.ok && options.failed)
    failureNotice(qc, options.failed(o.error, o.v as V), options.failureTitle?.(o.v as V));
}

/** Runs a callback of the work: awaited, and its failure never the work's; none once the session ended. */
const after =
  <A extends unknown[]>(ended: AbortSignal, callback: ((...a: A) => unknown) | undefined) =>
  async (...a: A) => {
    if (ended.aborted) return;
    try {
      await callback?.(...a);
    } catch (e) {
      console.error("A work's follow-up failed:", e);
    }
  };

/**
 * Starts the work for `v` unless work under its key runs already (then null: the press does
 * nothing). The promise settles with the work, once its callbacks have run and its outcome has
 * reached what shows it; a failure nobody awaits is not reported twice.
 */
export function startWork<V, R>(qc: QueryClient, options: WorkOptions<V, R>, v: V): Promise<R> | null {
  const key = workKey(options, v);
  const ended = sessionEnd(qc);
  if (ended.aborted || workRuns(qc, key)) return null;
  // Work started anew for a key: what an earlier one left to be shown there is out of date.
  dropWaiting(qc, (o) => isUnder(o.key, key));
  const cache = qc.getMutationCache();
  const mutation = cache.build<R, unknown, V, unknown>(qc, {
    mutationKey: key,
    // The box is on the local network: work never waits for the browser to call itself online
    // (a paused work would keep its control busy).
    networkMode: "always",
    mutationFn: (vars: V) => options.run(vars, ended),
    onSuccess: after(ended, (value: R, vars: V) => options.onSuccess?.(value, vars)),
    onError: after(ended, (error: unknown, vars: V) => options.onError?.(error, vars)),
    onSettled: after(ended, (_d: unknown, _e: unknown, vars: V) => options.onSettled?.(vars)),
  });
  // Work of a session since ended neither settles nor reports: its presser waits for good.
  const gone = new Promise<never>(() => {});
  const end = (o: Outcome) => {
    cache.remove(mutation);
    if (ended.aborted) return false;
    settled(qc, options, o);
    return true;
  };
  const done = mutation.execute(v).then(
    (value) => {
      if (!end({ key, v, ok: true, value })) return gone;
      return value;
    },
    (error: unknown) => {
      if (!end({ key, v, ok: false, error })) return gone;
      throw error;
    },
  );
  done.catch(() => {});
  return done;
}

/**
 * The outcome of the work under `key` that runs now (started by a page since left, say), or null
 * when none runs.
 */
export function runningWork<R>(qc: QueryClient, key: QueryKey): Promise<R> | null {
  const cache = qc.getMutationCache();
  const running = cache.find(runningUnder(key));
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
