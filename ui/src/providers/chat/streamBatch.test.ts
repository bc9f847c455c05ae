import { describe, expect, it } from "vitest";
import type { StreamEvent } from "@/lib/commands/chat";
import type { ChatMessage } from "@/lib/chat/messages";
import { applyBatch, newRun, type Queued, type Run, type Titling } from "./streamBatch";

const q = (run: Run, ev: StreamEvent): Queued => ({ type: ev.type, run, ev });
/** Thread t1's latest run is `gen`, streaming. */
const latest = (gen: number, thread = "t1") => ({ [thread]: { gen, streaming: true } });
const answer = (id: string, content: string, isStreaming = true): ChatMessage => ({
  id,
  role: "assistant",
  content,
  isStreaming,
});

describe("applyBatch", () => {
  it("a stopped run's late done finishes only its own answer and ends nothing newer", () => {
    const old = newRun(1, "t1");
    old.ownIds.add("a1");
    const cur = newRun(2, "t1");
    cur.ownIds.add("a2");
    const list = [answer("a1", "old"), answer("a2", "new")];
    const out = applyBatch(
      list,
      [q(old, { type: "stream", message_id: "a2", content: "!" }), q(old, { type: "done" })],
      latest(2),
      "t1",
      null,
    );
    expect(out).toMatchObject({ ended: [], done: [] });
    expect(out.list).toEqual([answer("a1", "old", false), answer("a2", "new")]);
    expect(old.finished).toBe(true);
    expect(cur.finished).toBe(false);
  });

  it("the latest run streams, ends at done and asks for the work after it", () => {
    const run = newRun(3, "t1");
    const titling: Titling = { threadId: "t1", source: "hi", buffer: "x".repeat(998) };
    const out = applyBatch(
      [],
      [
        q(run, { type: "start", message_id: "a" }),
        q(run, { type: "stream", message_id: "a", content: "hello" }),
        q(run, { type: "done" }),
      ],
      latest(3),
      "t1",
      titling,
    );
    expect(out).toEqual({ list: [answer("a", "hello", false)], ended: [3], done: [3] });
    expect(titling.buffer).toBe("x".repeat(998) + "he");
    expect([...run.ownIds]).toEqual(["a"]);
  });

  it.each([
    ["its text", "box gone", "box gone"],
    ["stream error without one", undefined, "stream error"],
  ])("an error event ends the run with %s", (_, error, shown) => {
    const run = newRun(1, "t1");
    run.ownIds.add("a");
    const out = applyBatch([answer("a", "par")], [q(run, { type: "error", error })], latest(1), "t1", null);
    expect(out).toEqual({ list: [answer("a", "par", false)], ended: [1], error: shown, done: [] });
  });

  it("a run of a thread left since changes nothing shown, and ends its own streaming only", () => {
    // t2 is open with its own answer streaming; t1's answer runs, ends and fails meanwhile.
    const mine = newRun(1, "t1");
    const titling: Titling = { threadId: "t2", source: "hi", buffer: "" };
    const shown = [answer("b", "B's answer")];
    const out = applyBatch(
      shown,
      [
        q(mine, { type: "start", message_id: "a" }),
        q(mine, { type: "stream", message_id: "a", content: "A's text" }),
        q(mine, { type: "end" }),
        q(mine, { type: "error", error: "box gone" }),
      ],
      { ...latest(1), ...latest(2, "t2") },
      "t2",
      titling,
    );
    expect(out).toEqual({ list: shown, ended: [1, 1], done: [] });
    expect(out.list).toBe(shown);
    expect(titling.buffer).toBe("");
    expect([...mine.ownIds]).toEqual(["a"]);
  });
});
