// The state of the chat's runs: the open thread, each conversation's latest run (a send or a
// regenerate) and whether its answer streams, and the error shown. A conversation is a thread, or
// the new chat before its thread exists. Each thread's view is its own: a run streams in its own
// thread only, so another thread shows no Stop for it and takes a send at once. A pure reducer,
// so every rule of when streaming starts and ends is a row of a table test; `useRunState` keeps
// the latest state in a ref as well, because stream events and awaited commands must see it at
// once.
import { useCallback, useRef, useState } from "react";

/** A conversation's key among the runs: its thread id, or "" for the new chat. */
export const conversation = (threadId: string | null) => threadId ?? "";

export interface ThreadRun {
  /** The run's generation; events and answers of older runs of the thread never change it. */
  gen: number;
  streaming: boolean;
}

export interface RunState {
  activeThreadId: string | null;
  /** Each conversation's latest run, by `conversation(threadId)`. */
  runs: Readonly<Record<string, ThreadRun>>;
  error: string | null;
  /** The newest run's generation; each run takes the next. */
  gen: number;
}

export const initialRunState: RunState = { activeThreadId: null, runs: {}, error: null, gen: 0 };

/** The latest run of a conversation, if it has had one. */
export const latestRun = (s: RunState, threadId: string | null): ThreadRun | undefined =>
  s.runs[conversation(threadId)];

/** Whether the answer of a conversation's latest run streams. */
export const streamsIn = (s: RunState, threadId: string | null) => latestRun(s, threadId)?.streaming === true;

/** Whether an answer streams in any conversation. */
export const streamsAnywhere = (s: RunState) => Object.values(s.runs).some((r) => r.streaming);

export type RunAction =
  /** A send: the error goes, the answer streams at once, a new run of the thread begins. */
  | { type: "send"; threadId: string | null }
  /** A regenerate's new run of the thread; it streams only once its stream has started. */
  | { type: "regenerate"; threadId: string }
  /** A regenerate's stream started, neither stopped nor finished meanwhile. */
  | { type: "started"; gen: number }
  /** A send failed: its streaming ends if it is its thread's latest run; the error shows in its thread. */
  | { type: "sendFailed"; gen: number; threadId: string | null; error: string }
  /** Stop in a conversation: its answer ends at once. */
  | { type: "stop"; threadId: string | null }
  /** A batch of events was applied: the runs whose answer ended, and an error of the open thread's. */
  | { type: "events"; ended: readonly number[]; error?: string }
  /** A thread is opened (or none, for a new chat); the error goes. */
  | { type: "open"; threadId: string | null }
  /** A send's thread was created: its run moves there, and it opens if the new chat is still shown. */
  | { type: "created"; gen: number; threadId: string }
  /** Work in a thread failed; the error shows only while that thread is still the open one. */
  | { type: "failed"; threadId: string | null; error: string }
  | { type: "error"; error: string | null };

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

/** A new run of `threadId`'s conversation. */
function begin(state: RunState, threadId: string | null, streaming: boolean): RunState {
  const gen = state.gen + 1;
  return { ...state, gen, runs: { ...state.runs, [conversation(threadId)]: { gen, streaming } } };
}

export function runReducer(state: RunState, action: RunAction): RunState {
  switch (action.type) {
    case "send":
      return { ...begin(state, action.threadId, true), error: null };
    case "regenerate":
      return begin(state, action.threadId, false);
    case "started":
      return patch(state, { runs: setStreaming(state.runs, action.gen, true) });
    case "sendFailed":
      return patch(state, {
        runs: setStreaming(state.runs, action.gen, false),
        ...(action.threadId === state.activeThreadId && { error: action.error }),
      });
    case "stop": {
      const run = latestRun(state, action.threadId);
      return run ? patch(state, { runs: setStreaming(state.runs, run.gen, false) }) : state;
    }
    case "events":
      return patch(state, {
        runs: action.ended.reduce((runs, gen) => setStreaming(runs, gen, false), state.runs),
        ...(action.error !== undefined && { error: action.error }),
      });
    case "open":
      return patch(state, { activeThreadId: action.threadId, error: null });
    case "created": {
      const { [conversation(null)]: pending, ...runs } = state.runs;
      const moved = pending?.gen === action.gen ? { ...runs, [action.threadId]: pending } : state.runs;
      return patch(state, {
        runs: moved,
        ...(state.activeThreadId === null && { activeThreadId: action.threadId }),
      });
    }
    case "failed":
      return state.activeThreadId === action.threadId ? patch(state, { error: action.error }) : state;
    case "error":
      return patch(state, { error: action.error });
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
