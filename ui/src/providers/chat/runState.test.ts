import { describe, expect, it } from "vitest";
import {
  initialRunState,
  runReducer,
  shownError,
  streamsAnywhere,
  streamsIn,
  type RunAction,
  type RunState,
} from "./runState";

const state = (s: Partial<RunState> = {}): RunState => ({ ...initialRunState, ...s });
/** Thread t1 open, its run 2 streaming. */
const streaming = state({ active: "t1", runs: { t1: { gen: 2, streaming: true } }, gen: 2 });
/** Thread t2 open while t1's run 2 streams. */
const elsewhere = { ...streaming, active: "t2" };

describe("runReducer", () => {
  const cases: [string, RunState, RunAction, Partial<RunState>][] = [
    [
      "a send streams at once and clears its conversation's error",
      state({ active: "t1", errors: { t1: "x", t2: "y" } }),
      { type: "send", key: "t1" },
      { runs: { t1: { gen: 1, streaming: true } }, errors: { t2: "y" }, gen: 1 },
    ],
    [
      "a send in a new chat is that new chat's run",
      state({ active: "new:3" }),
      { type: "send", key: "new:3" },
      { runs: { "new:3": { gen: 1, streaming: true } }, gen: 1 },
    ],
    [
      "a regenerate is a new run that does not stream yet",
      state({ gen: 3 }),
      { type: "regenerate", key: "t1" },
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
      { type: "sendFailed", gen: 2, key: "t1", error: "e" },
      { runs: { t1: { gen: 2, streaming: false } }, errors: { t1: "e" } },
    ],
    [
      "an older send's failure is kept but leaves the newer answer streaming",
      streaming,
      { type: "sendFailed", gen: 1, key: "t1", error: "e" },
      { errors: { t1: "e" } },
    ],
    [
      "a failed send of a thread left since ends its streaming and keeps its error there",
      elsewhere,
      { type: "sendFailed", gen: 2, key: "t1", error: "e" },
      { runs: { t1: { gen: 2, streaming: false } }, errors: { t1: "e" } },
    ],
    [
      "stop ends the open thread's streaming",
      streaming,
      { type: "stop", key: "t1" },
      { runs: { t1: { gen: 2, streaming: false } } },
    ],
    ["stop in another thread ends nothing", elsewhere, { type: "stop", key: "t2" }, {}],
    [
      "an end or done ends its run's streaming",
      streaming,
      { type: "events", ended: [2] },
      { runs: { t1: { gen: 2, streaming: false } } },
    ],
    [
      "an error event ends streaming and is its thread's, wherever the person is",
      elsewhere,
      { type: "events", ended: [2], errors: { t1: "stream error" } },
      { runs: { t1: { gen: 2, streaming: false } }, errors: { t1: "stream error" } },
    ],
    ["text alone changes nothing", streaming, { type: "events", ended: [] }, {}],
    [
      "opening a thread: the error of the one left was seen, the opened one's waits to be",
      { ...streaming, errors: { t1: "seen", t2: "waiting" } },
      { type: "open", key: "t2" },
      { active: "t2", errors: { t2: "waiting" } },
    ],
    ["a new chat is a conversation of its own", streaming, { type: "open", key: "new:1" }, { active: "new:1" }],
    [
      "a created thread takes its new chat's run and error, and the person in it",
      state({ active: "new:1", runs: { "new:1": { gen: 1, streaming: true } }, errors: { "new:1": "e" }, gen: 1 }),
      { type: "created", from: "new:1", threadId: "t9" },
      { active: "t9", runs: { t9: { gen: 1, streaming: true } }, errors: { t9: "e" } },
    ],
    [
      "a created thread takes its run but leaves the person in another new chat",
      state({ active: "new:2", runs: { "new:1": { gen: 1, streaming: true } }, gen: 1 }),
      { type: "created", from: "new:1", threadId: "t9" },
      { runs: { t9: { gen: 1, streaming: true } } },
    ],
    [
      "a failure of a thread left since waits there",
      state({ active: "t2" }),
      { type: "error", key: "t1", error: "e" },
      { errors: { t1: "e" } },
    ],
  ];
  it.each(cases)("%s", (_, before, action, after) => {
    expect(runReducer(before, action)).toEqual({ ...before, ...after });
  });

  it("a conversation's view is its own: another one shows no stream or error and sends at once", () => {
    const failed = runReducer(elsewhere, { type: "error", key: "t1", error: "e" });
    expect([streamsIn(failed, "t2"), streamsIn(failed, "t1"), streamsAnywhere(failed), shownError(failed)]).toEqual([
      false,
      true,
      true,
      null,
    ]);
    expect(shownError(runReducer(failed, { type: "open", key: "t1" }))).toBe("e");
    const both = runReducer(elsewhere, { type: "send", key: "t2" });
    expect(both.runs).toEqual({ t1: { gen: 2, streaming: true }, t2: { gen: 3, streaming: true } });
    // t1's answer ends; t2's goes on.
    const one = runReducer(both, { type: "events", ended: [2] });
    expect([streamsIn(one, "t2"), streamsIn(one, "t1")]).toEqual([true, false]);
  });

  it("returns the same state when nothing changes, so nothing redraws", () => {
    const idle = state({ active: "t1", runs: { t1: { gen: 2, streaming: false } }, gen: 2 });
    const same: RunAction[] = [
      { type: "stop", key: "t1" },
      { type: "stop", key: "t2" },
      { type: "events", ended: [2] },
      { type: "events", ended: [] },
      { type: "error", key: "t1", error: null },
      { type: "open", key: "t1" },
      { type: "started", gen: 7 },
      { type: "created", from: "new:4", threadId: "t5" },
    ];
    for (const action of same) expect(runReducer(idle, action)).toBe(idle);
  });
});
