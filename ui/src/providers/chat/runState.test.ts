import { describe, expect, it } from "vitest";
import { initialRunState, runReducer, streamsAnywhere, streamsIn, type RunAction, type RunState } from "./runState";

const state = (s: Partial<RunState> = {}): RunState => ({ ...initialRunState, ...s });
/** Thread t1 open, its run 2 streaming. */
const streaming = state({ activeThreadId: "t1", runs: { t1: { gen: 2, streaming: true } }, gen: 2 });
/** Thread t2 open while t1's run 2 streams. */
const elsewhere = { ...streaming, activeThreadId: "t2" };

describe("runReducer", () => {
  const cases: [string, RunState, RunAction, Partial<RunState>][] = [
    [
      "a send streams at once and clears the error",
      state({ activeThreadId: "t1", error: "x" }),
      { type: "send", threadId: "t1" },
      { runs: { t1: { gen: 1, streaming: true } }, error: null, gen: 1 },
    ],
    [
      "a send in a new chat is the new chat's run",
      state(),
      { type: "send", threadId: null },
      { runs: { "": { gen: 1, streaming: true } }, gen: 1 },
    ],
    [
      "a regenerate is a new run that does not stream yet",
      state({ gen: 3 }),
      { type: "regenerate", threadId: "t1" },
      { runs: { t1: { gen: 4, streaming: false } }, gen: 4 },
    ],
    [
      "a started regenerate streams",
      state({ runs: { t1: { gen: 4, streaming: false } }, gen: 4 }),
      { type: "started", gen: 4 },
      { runs: { t1: { gen: 4, streaming: true } } },
    ],
    [
      "a superseded regenerate's start changes nothing",
      state({ runs: { t1: { gen: 5, streaming: false } }, gen: 5 }),
      { type: "started", gen: 4 },
      {},
    ],
    [
      "a failed send ends its own streaming",
      streaming,
      { type: "sendFailed", gen: 2, threadId: "t1", error: "e" },
      { runs: { t1: { gen: 2, streaming: false } }, error: "e" },
    ],
    [
      "an older send's failure shows but leaves the newer answer streaming",
      streaming,
      { type: "sendFailed", gen: 1, threadId: "t1", error: "e" },
      { error: "e" },
    ],
    [
      "a failed send of a thread left since ends its streaming and shows nothing",
      elsewhere,
      { type: "sendFailed", gen: 2, threadId: "t1", error: "e" },
      { runs: { t1: { gen: 2, streaming: false } } },
    ],
    [
      "stop ends the open thread's streaming",
      streaming,
      { type: "stop", threadId: "t1" },
      { runs: { t1: { gen: 2, streaming: false } } },
    ],
    ["stop in another thread ends nothing", elsewhere, { type: "stop", threadId: "t2" }, {}],
    [
      "an end or done ends its run's streaming",
      streaming,
      { type: "events", ended: [2] },
      { runs: { t1: { gen: 2, streaming: false } }, error: null },
    ],
    [
      "an error event ends streaming with its text",
      streaming,
      { type: "events", ended: [2], error: "stream error" },
      { runs: { t1: { gen: 2, streaming: false } }, error: "stream error" },
    ],
    ["text alone changes nothing", streaming, { type: "events", ended: [] }, {}],
    [
      "opening a thread clears the error and keeps a stream running",
      { ...streaming, error: "e" },
      { type: "open", threadId: "t2" },
      { activeThreadId: "t2", error: null },
    ],
    ["a new chat closes the thread", streaming, { type: "open", threadId: null }, { activeThreadId: null }],
    [
      "a created thread opens with its run, without touching the error",
      state({ runs: { "": { gen: 1, streaming: true } }, gen: 1, error: "e" }),
      { type: "created", gen: 1, threadId: "t9" },
      { activeThreadId: "t9", runs: { t9: { gen: 1, streaming: true } } },
    ],
    [
      "a created thread takes its run but does not open when another thread was opened meanwhile",
      state({ activeThreadId: "t2", runs: { "": { gen: 1, streaming: true } }, gen: 1 }),
      { type: "created", gen: 1, threadId: "t9" },
      { runs: { t9: { gen: 1, streaming: true } } },
    ],
    [
      "a failure shows while its thread is open",
      state({ activeThreadId: "t1" }),
      { type: "failed", threadId: "t1", error: "e" },
      { error: "e" },
    ],
    [
      "a failure of a thread left since shows nothing",
      state({ activeThreadId: "t2" }),
      { type: "failed", threadId: "t1", error: "e" },
      {},
    ],
    ["an action's error", state(), { type: "error", error: "e" }, { error: "e" }],
  ];
  it.each(cases)("%s", (_, before, action, after) => {
    expect(runReducer(before, action)).toEqual({ ...before, ...after });
  });

  it("a thread's view is its own: another thread shows no stream and sends at once", () => {
    expect([streamsIn(elsewhere, "t2"), streamsIn(elsewhere, "t1"), streamsAnywhere(elsewhere)]).toEqual([
      false,
      true,
      true,
    ]);
    const both = runReducer(elsewhere, { type: "send", threadId: "t2" });
    expect(both.runs).toEqual({ t1: { gen: 2, streaming: true }, t2: { gen: 3, streaming: true } });
    // t1's answer ends; t2's goes on.
    const one = runReducer(both, { type: "events", ended: [2] });
    expect([streamsIn(one, "t2"), streamsIn(one, "t1")]).toEqual([true, false]);
  });

  it("returns the same state when nothing changes, so nothing redraws", () => {
    const idle = state({ activeThreadId: "t1", runs: { t1: { gen: 2, streaming: false } }, gen: 2 });
    const same: RunAction[] = [
      { type: "stop", threadId: "t1" },
      { type: "stop", threadId: "t2" },
      { type: "events", ended: [2] },
      { type: "events", ended: [] },
      { type: "error", error: null },
      { type: "open", threadId: "t1" },
      { type: "started", gen: 7 },
      { type: "failed", threadId: "t2", error: "e" },
    ];
    for (const action of same) expect(runReducer(idle, action)).toBe(idle);
  });
});
