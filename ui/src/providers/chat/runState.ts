// The state of the chat's runs: the open thread, whether an answer streams, the error shown, and
// the generation of the latest run (each send or regenerate). A pure reducer, so every rule of
// when streaming starts and ends is a row of a table test; `useRunState` keeps the latest state
// in a ref as well, because stream events and awaited commands must see it at once.
import { useCallback, useRef, useState } from "react";

export interface RunState {
  activeThreadId: string | null;
  isStreaming: boolean;
  error: string | null;
  /** The latest run; events and answers of older runs never change the streaming state. */
  gen: number;
}

export const initialRunState: RunState = { activeThreadId: null, isStreaming: false, error: null, gen: 0 };

export type RunAction =
  /** A send: the error goes, the answer streams at once, a new run begins. */
  | { type: "send" }
  /** A regenerate's new run; it streams only once its stream has started. */
  | { type: "regenerate" }
  /** A regenerate's stream started, neither stopped nor finished meanwhile. */
  | { type: "started"; gen: number }
  /** A send failed: its error shows, and streaming ends if it was the latest run. */
  | { type: "sendFailed"; gen: number; error: string }
  | { type: "stop" }
  /** A batch of the latest run's events was applied. */
  | { type: "events"; ended: boolean; error?: string }
  /** A thread is opened (or none, for a new chat); the error goes. */
  | { type: "open"; threadId: string | null }
  /** The thread a send created is the open one now. */
  | { type: "created"; threadId: string }
  /** Opening a thread failed; the error shows only while that thread is still the open one. */
  | { type: "openFailed"; threadId: string; error: string }
  | { type: "error"; error: string | null };

/** `state` with `change` applied; the same object when nothing changes, so nothing redraws. */
function patch(state: RunState, change: Partial<RunState>): RunState {
  for (const k of Object.keys(change) as (keyof RunState)[]) {
    if (!Object.is(state[k], change[k])) return { ...state, ...change };
  }
  return state;
}

export function runReducer(state: RunState, action: RunAction): RunState {
  switch (action.type) {
    case "send":
      return { ...state, error: null, isStreaming: true, gen: state.gen + 1 };
    case "regenerate":
      return { ...state, gen: state.gen + 1 };
    case "started":
      return action.gen === state.gen ? patch(state, { isStreaming: true }) : state;
    case "sendFailed":
      return patch(state, { error: action.error, ...(action.gen === state.gen && { isStreaming: false }) });
    case "stop":
      return patch(state, { isStreaming: false });
    case "events":
      return patch(state, {
        ...(action.ended && { isStreaming: false }),
        ...(action.error !== undefined && { error: action.error }),
      });
    case "open":
      return patch(state, { activeThreadId: action.threadId, error: null });
    case "created":
      return patch(state, { activeThreadId: action.threadId });
    case "openFailed":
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
