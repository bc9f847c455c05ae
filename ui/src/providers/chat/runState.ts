// The state of the chat's conversations: the one the person is in, each conversation's latest run
// (a send or a regenerate) and whether its answer streams, and each conversation's error. A
// conversation is a saved thread (keyed by its id) or a new chat before its thread exists (keyed
// "new:" and a number, one per New chat): what happens to a conversation's work stays with it, so
// another conversation shows no Stop for it, takes a send at once and shows none of its errors.
// An error stays with its conversation until the person has been there to see it. A pure reducer,
// so every rule of when streaming starts and ends is a row of a table test; `useRunState` keeps
// the latest state in a ref as well, because stream events and awaited commands must see it at
// once.
import { useCallback, useRef, useState } from "react";

const NEW_CHAT = "new:";

/** The key of the `n`th new chat. */
export const newChatKey = (n: number) => `${NEW_CHAT}${n}`;

/** The thread of a conversation: null for a new chat whose thread does not exist yet. */
export const threadOf = (key: string): string | null => (key.startsWith(NEW_CHAT) ? null : key);

export interface ThreadRun {
  /** The run's generation; events and answers of older runs of the thread never change it. */
  gen: number;
  streaming: boolean;
}

export interface RunState {
  /** The conversation the person is in. */
  active: string;
  /** Each conversation's latest run, by its key. */
  runs: Readonly<Record<string, ThreadRun>>;
  /** Each conversation's error not yet seen (or being seen), by its key. */
  errors: Readonly<Record<string, string>>;
  /** The newest run's generation; each run takes the next. */
  gen: number;
}

export const initialRunState: RunState = { active: newChatKey(0), runs: {}, errors: {}, gen: 0 };

/** The latest run of a conversation, if it has had one. */
export const latestRun = (s: RunState, key: string): ThreadRun | undefined => s.runs[key];

/** Whether the answer of a conversation's latest run streams. */
export const streamsIn = (s: RunState, key: string) => latestRun(s, key)?.streaming === true;

/** Whether an answer streams in any conversation. */
export const streamsAnywhere = (s: RunState) => Object.values(s.runs).some((r) => r.streaming);

/** The error the person sees: the open conversation's. */
export const shownError = (s: RunState): string | null => s.errors[s.active] ?? null;

export type RunAction =
  /** A send: the conversation's error goes, the answer streams at once, a new run begins. */
  | { type: "send"; key: string }
  /** A regenerate's new run of the thread; it streams only once its stream has started. */
  | { type: "regenerate"; key: string }
  /** A regenerate's stream started, neither stopped nor finished meanwhile. */
  | { type: "started"; gen: number }
  /** A send failed: its streaming ends if it is its conversation's latest run; the error is its. */
  | { type: "sendFailed"; gen: number; key: string; error: string }
  /** Stop in a conversation: its answer ends at once. */
  | { type: "stop"; key: string }
  /** A batch of events was applied: the runs whose answer ended, and their conversations' errors. */
  | { type: "events"; ended: readonly number[]; errors?: Readonly<Record<string, string>> }
  /** The person goes to a conversation; the error of the one left has been seen. */
  | { type: "open"; key: string }
  /** A new chat's thread was created: its run and error move there, and so does the person if in it. */
  | { type: "created"; from: string; threadId: string }
  /** Work of a conversation failed, or an action of it clears its error (null). */
  | { type: "error"; key: string; error: string | null };

/** `state` with `change` applied; the same object when nothing changes, so nothing redraws. */
function patch(state: RunState, change: Partial<RunState>): RunState {
  for (const k of Object.keys(change) as (keyof RunState)[]) {
    if (!Object.is(state[k], change[k])) return { ...state, ...change };
  }
  return state;
}

/** `runs` with the run of generation `gen` streaming or not; the same object when nothing changes. */
function setStreaming(runs: RunState["runs"], gen: number, streaming: boolean): RunState["runs"] {
  for (const [key, run] of Object.entries(runs)) {
    if (run.gen === gen) return run.streaming === streaming ? runs : { ...runs, [key]: { gen, streaming } };
  }
  return runs;
}

/** `errors` with the conversation's error set (or cleared by null); the same object when it has it. */
function setError(errors: RunState["errors"], key: string, error: string | null): RunState["errors"] {
  if ((errors[key] ?? null) === error) return errors;
  const { [key]: _gone, ...rest } = errors;
  return error === null ? rest : { ...rest, [key]: error };
}

/** `record` with the entry under `from` moved to `to` (when there is one). */
function move<T>(record: Readonly<Record<string, T>>, from: string, to: string): Readonly<Record<string, T>> {
  if (!(from in record)) return record;
  const { [from]: entry, ...rest } = record;
  return { ...rest, [to]: entry };
}

/** A new run of a conversation. */
function begin(state: RunState, key: string, streaming: boolean): RunState {
  const gen = state.gen + 1;
  return { ...state, gen, runs: { ...state.runs, [key]: { gen, streaming } } };
}

export function runReducer(state: RunState, action: RunAction): RunState {
  switch (action.type) {
    case "send": {
      const next = begin(state, action.key, true);
      return { ...next, errors: setError(state.errors, action.key, null) };
    }
    case "regenerate":
      return begin(state, action.key, false);
    case "started":
      return patch(state, { runs: setStreaming(state.runs, action.gen, true) });
    case "sendFailed":
      return patch(state, {
        runs: setStreaming(state.runs, action.gen, false),
        errors: setError(state.errors, action.key, action.error),
      });
    case "stop": {
      const run = latestRun(state, action.key);
      return run ? patch(state, { runs: setStreaming(state.runs, run.gen, false) }) : state;
    }
    case "events": {
      let errors = state.errors;
      for (const [key, error] of Object.entries(action.errors ?? {})) errors = setError(errors, key, error);
      return patch(state, {
        runs: action.ended.reduce((runs, gen) => setStreaming(runs, gen, false), state.runs),
        errors,
      });
    }
    case "open":
      if (action.key === state.active) return state;
      return patch(state, { active: action.key, errors: setError(state.errors, state.active, null) });
    case "created":
      return patch(state, {
        runs: move(state.runs, action.from, action.threadId),
        errors: move(state.errors, action.from, action.threadId),
        ...(state.active === action.from && { active: action.threadId }),
      });
    case "error":
      return patch(state, { errors: setError(state.errors, action.key, action.error) });
  }
}

/** The run state, a dispatch, and a ref through which handlers read the latest state. */
export function useRunState(): [RunState, (action: RunAction) => void, { readonly current: RunState }] {
  const [state, setState] = useState(initialRunState);
  const ref = useRef(initialRunState);
  const dispatch = useCallback((action: RunAction) => {
    const next = runReducer(ref.current, action);
    if (next === ref.current) return;
    ref.current = next;
    setState(next);
  }, []);
  return [state, dispatch, ref];
}
