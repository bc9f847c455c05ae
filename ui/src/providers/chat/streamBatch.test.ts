import { describe, expect, it } from "vitest";
import type { StreamEvent } from "@/lib/commands/chat";
import type { ChatMessage } from "@/lib/chat/messages";
import { applyBatch, newRun, type Queued, type Run, type Titling, type Views } from "./streamBatch";

const q = (run: Run, ev: StreamEvent): Queued => ({ type: ev.type, run, ev });
/** Thread t1's latest run is `gen`, streaming. */
const latest = (gen: number, thread = "t1") => ({ [thread]: { gen, streaming: true } });
const answer = (id: string, content: string, isStreaming = true): ChatMessage => ({
  id,
  role: "assistant",
  content,
  isStreaming,
});
/** Views by conversation, as a plain map. */
const views = (entries: Record<string, ChatMessage[]> = {}): Views & { all: Map<string, ChatMessage[]> } => {
  const all = new Map(Object.entries(entries));
  return { all, get: (k) => all.get(k) ?? [], set: (k, l) => void all.set(k, l) };
};
const titles = (...ts: Titling[]) => new Map(ts.map((t) => [t.threadId, t]));

describe("applyBatch", () => {
  it("a stopped run's late done finishes only its own answer and ends nothing newer", () => {
    const old = newRun(1, "t1");
    old.ownIds.add("a1");
    const cur = newRun(2, "t1");
    cur.ownIds.add("a2");
    const v = views({ t1: [answer("a1", "old"), answer("a2", "new")] });
    const out = applyBatch(
      v,
      [q(old, { type: "stream", message_id: "a2", content: "!" }), q(old, { type: "done" })],
      latest(2),
      titles(),
    );
    expect(out).toEqual({ ended: [], errors: {}, done: [] });
    expect(v.get("t1")).toEqual([answer("a1", "old", false), answer("a2", "new")]);
    expect(old.finished).toBe(true);
    expect(cur.finished).toBe(false);
  });

  it("the latest run streams, ends at done and asks for the work after it", () => {
    const run = newRun(3, "t1");
    const titling: Titling = { threadId: "t1", source: "hi", buffer: "x".repeat(998) };
    const v = views();
    const out = applyBatch(
      v,
      [
        q(run, { type: "start", message_id: "a" }),
        q(run, { type: "stream", message_id: "a", content: "hello" }),
        q(run, { type: "done" }),
      ],
      latest(3),
      titles(titling),
    );
    expect(out).toEqual({ ended: [3], errors: {}, done: [run] });
    expect(v.get("t1")).toEqual([answer("a", "hello", false)]);
    expect(titling.buffer).toBe("x".repeat(998) + "he");
    expect([...run.ownIds]).toEqual(["a"]);
  });

  it.each([
    ["its text", "box gone", "box gone"],
    ["stream error without one", undefined, "stream error"],
  ])("an error event ends the run with %s", (_, error, shown) => {
    const run = newRun(1, "t1");
    run.ownIds.add("a");
    const v = views({ t1: [answer("a", "par")] });
    const out = applyBatch(v, [q(run, { type: "error", error })], latest(1), titles());
    expect(out).toEqual({ ended: [1], errors: { t1: shown }, done: [] });
    expect(v.get("t1")).toEqual([answer("a", "par", false)]);
  });

  it("an error before the answer started marks the run's message as not taken by the box", () => {
    const run = newRun(1, "t1");
    run.localId = "user-1";
    const sent: ChatMessage = { id: "user-1", role: "user", content: "hi", isStreaming: false };
    const v = views({ t1: [sent] });
    applyBatch(v, [q(run, { type: "error", error: "HTTP 500 Internal Server Error: " })], latest(1), titles());
    expect(v.get("t1")).toEqual([{ ...sent, notSent: true }]);
  });

  it("a run of a thread left since goes on in its own view and leaves the others alone", () => {
    // t2 is open with its own answer streaming; t1's answer runs, ends and fails meanwhile.
    const mine = newRun(1, "t1");
    const titling: Titling = { threadId: "t2", source: "hi", buffer: "" };
    const shown = [answer("b", "B's answer")];
    const v = views({ t2: shown });
    const out = applyBatch(
      v,
      [
        q(mine, { type: "start", message_id: "a" }),
        q(mine, { type: "stream", message_id: "a", content: "A's text" }),
        q(mine, { type: "end" }),
        q(mine, { type: "error", error: "box gone" }),
      ],
      { ...latest(1), ...latest(2, "t2") },
      titles(titling),
    );
    expect(out).toEqual({ ended: [1, 1], errors: { t1: "box gone" }, done: [] });
    expect(v.get("t2")).toBe(shown);
    expect(v.get("t1")).toEqual([answer("a", "A's text", false)]);
    expect(titling.buffer).toBe("");
    expect([...mine.ownIds]).toEqual(["a"]);
  });
});
