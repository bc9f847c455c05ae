import { describe, expect, it } from "vitest";
import { initialRunState, runReducer, type RunAction, type RunState } from "./runState";

const state = (s: Partial<RunState> = {}): RunState => ({ ...initialRunState, ...s });
const streaming = state({ activeThreadId: "t1", isStreaming: true, gen: 2 });

describe("runReducer", () => {
  const cases: [string, RunState, RunAction, Partial<RunState>][] = [
    [
      "a send streams at once and clears the error",
      state({ error: "x" }),
      { type: "send" },
      { isStreaming: true, error: null, gen: 1 },
    ],
    [
      "a regenerate is a new run that does not stream yet",
      state({ gen: 3 }),
      { type: "regenerate" },
      { isStreaming: false, gen: 4 },
    ],
    ["a started regenerate streams", state({ gen: 4 }), { type: "started", gen: 4 }, { isStreaming: true }],
    [
      "a superseded regenerate's start changes nothing",
      state({ gen: 5 }),
      { type: "started", gen: 4 },
      { isStreaming: false },
    ],
    [
      "a failed send ends its own streaming",
      streaming,
      { type: "sendFailed", gen: 2, error: "e" },
      { isStreaming: false, error: "e" },
    ],
    [
      "an older send's failure shows but leaves the newer answer streaming",
      streaming,
      { type: "sendFailed", gen: 1, error: "e" },
      { isStreaming: true, error: "e" },
    ],
    ["stop ends streaming", streaming, { type: "stop" }, { isStreaming: false, gen: 2 }],
    ["an end or done ends streaming", streaming, { type: "events", ended: true }, { isStreaming: false, error: null }],
    [
      "an error event ends streaming with its text",
      streaming,
      { type: "events", ended: true, error: "stream error" },
      { isStreaming: false, error: "stream error" },
    ],
    ["text alone changes nothing", streaming, { type: "events", ended: false }, { isStreaming: true }],
    [
      "opening a thread clears the error and keeps a stream running",
      { ...streaming, error: "e" },
      { type: "open", threadId: "t2" },
      { activeThreadId: "t2", error: null, isStreaming: true },
    ],
    ["a new chat closes the thread", streaming, { type: "open", threadId: null }, { activeThreadId: null }],
    [
      "a created thread opens without touching the error",
      state({ error: "e" }),
      { type: "created", threadId: "t9" },
      { activeThreadId: "t9", error: "e" },
    ],
    [
      "a failed open shows while the thread is open",
      state({ activeThreadId: "t1" }),
      { type: "openFailed", threadId: "t1", error: "e" },
      { error: "e" },
    ],
    [
      "a failed open of a thread left since shows nothing",
      state({ activeThreadId: "t2" }),
      { type: "openFailed", threadId: "t1", error: "e" },
      { error: null },
    ],
    ["an action's error", state(), { type: "error", error: "e" }, { error: "e" }],
  ];
  it.each(cases)("%s", (_, before, action, after) => {
    expect(runReducer(before, action)).toEqual({ ...before, ...after });
  });

  it("returns the same state when nothing changes, so nothing redraws", () => {
    const idle = state({ activeThreadId: "t1" });
    const same: RunAction[] = [
      { type: "stop" },
      { type: "events", ended: true },
      { type: "error", error: null },
      { type: "open", threadId: "t1" },
      { type: "started", gen: 7 },
      { type: "openFailed", threadId: "t2", error: "e" },
    ];
    for (const action of same) expect(runReducer(idle, action)).toBe(idle);
  });
});
