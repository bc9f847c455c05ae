import { describe, expect, it } from "vitest";
import type { StreamEvent } from "@/lib/commands/chat";
import type { ChatMessage } from "@/lib/chat/messages";
import { user } from "@/lib/chat/testing";
import { applyBatch, newRun, type Queued, type Run, type Titling } from "./streamBatch";

const q = (run: Run, ev: StreamEvent): Queued => ({ type: ev.type, run, ev });
/** Thread t1's latest run is `gen`. */
const latest = (gen: number, thread = "t1"): Record<string, number> => ({ [thread]: gen });
const answer = (id: string, content: string, isStreaming = true): ChatMessage => ({
  id,
  role: "assistant",
  content,
  isStreaming,
});
/** Views by conversation; `apply` applies a batch to them, `get` reads its changes over them. */
const views = (entries: Record<string, ChatMessage[]> = {}) => {
  const all = new Map(Object.entries(entries));
  let changed: Record<string, ChatMessage[]> = {};
  return {
    get: (k: string) => changed[k] ?? all.get(k) ?? [],
    apply(batch: Queued[], latestGens: Record<string, number>, titling = titles()) {
      const out = applyBatch(
        (k) => all.get(k) ?? [],
        batch,
        (k) => latestGens[k],
        titling,
      );
      changed = out.views;
      return out;
    },
  };
};
const titles = (...ts: Titling[]) => new Map(ts.map((t) => [t.threadId, t]));

describe("applyBatch", () => {
  it("an answer knows the message it answers, and one cut after it began asks for the thread's list", () => {
    const run = newRun(1, "t1");
    run.localId = "user-1";
    const v = views({ t1: [{ id: "user-1", role: "user", content: "hi", isStreaming: false }] });
    const out = v.apply(
      [
        q(run, { type: "start", message_id: "a1" }),
        q(run, { type: "stream", message_id: "a1", content: "Hel" }),
        q(run, { type: "error", error: "Stream interrupted" }),
      ],
      latest(1),
    );
    expect(v.get("t1")[1]).toMatchObject({ id: "a1", question: "user-1", content: "Hel", isStreaming: false });
    expect(out.cut).toEqual([run]);
    expect(out.unanswered).toEqual([]);
  });

  it("an answer whose question's copy a list merged before its start applied knows that copy as its question", () => {
    const run = newRun(1, "t1");
    run.localId = "user-1";
    // The list read between the box storing "hi" and this start put the copy in its place.
    const v = views({ t1: [{ ...user("c1", "hi", 0), localId: "user-1" }] });
    v.apply([q(run, { type: "start", message_id: "a1" })], latest(1));
    expect(v.get("t1")[1]).toMatchObject({ id: "a1", question: "c1" });
  });

  it("a stopped run's late done finishes only its own answer and ends nothing newer", () => {
    const old = newRun(1, "t1");
    old.ownIds.add("a1");
    const cur = newRun(2, "t1");
    cur.ownIds.add("a2");
    const v = views({ t1: [answer("a1", "old"), answer("a2", "new")] });
    const out = v.apply(
      [q(old, { type: "stream", message_id: "a2", content: "!" }), q(old, { type: "done" })],
      latest(2),
    );
    expect(out).toMatchObject({ ended: [], errors: {}, done: [], unanswered: [] });
    expect(v.get("t1")).toEqual([answer("a1", "old", false), answer("a2", "new")]);
    expect(old.finished).toBe(true);
    expect(cur.finished).toBe(false);
  });

  it("the latest run streams, ends at done and asks for the work after it", () => {
    const run = newRun(3, "t1");
    const titling: Titling = { threadId: "t1", source: "hi", buffer: "x".repeat(998) };
    const v = views();
    const out = v.apply(
      [
        q(run, { type: "start", message_id: "a" }),
        q(run, { type: "stream", message_id: "a", content: "hello" }),
        q(run, { type: "done" }),
      ],
      latest(3),
      titles(titling),
    );
    expect(out).toMatchObject({ ended: [3], errors: {}, done: [run], unanswered: [] });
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
    const out = v.apply([q(run, { type: "error", error })], latest(1));
    expect(out).toMatchObject({ ended: [1], errors: { t1: shown }, done: [], unanswered: [] });
    expect(v.get("t1")).toEqual([answer("a", "par", false)]);
  });

  it.each<[string, StreamEvent[]]>([
    ["an error", [{ type: "error", error: "HTTP 500 Internal Server Error: " }]],
    ["a stop's done", [{ type: "done" }]],
    ["an end, then done", [{ type: "end" }, { type: "done" }]],
  ])("%s before the answer started leaves the message to the box's list, read after it", (_, events) => {
    const run = newRun(1, "t1");
    run.localId = "user-1";
    const sent: ChatMessage = { id: "user-1", role: "user", content: "hi", isStreaming: false };
    const v = views({ t1: [sent] });
    const out = v.apply(
      events.map((ev) => q(run, ev)),
      latest(1),
    );
    expect(out.unanswered).toEqual([run]);
    expect(v.get("t1")).toEqual([sent]);
  });

  it("an answer's start tells that the box took its message, whose copy is the question before it", () => {
    const run = newRun(1, "t1");
    run.localId = "user-1";
    const sent: ChatMessage = {
      id: "user-1",
      role: "user",
      content: "hi",
      isStreaming: false,
      fate: { is: "sending", sentAt: 1 },
    };
    const v = views({ t1: [sent] });
    const out = v.apply([q(run, { type: "start", message_id: "a" }), q(run, { type: "done" })], latest(1));
    expect(out.unanswered).toEqual([]);
    expect(v.get("t1")[0].fate).toEqual({ is: "answered", sentAt: 1, answer: "a" });
  });

  it("a list's copy of an answer, read while its first events were on their way, gives way to the stream's, in its place on the box", () => {
    const run = newRun(1, "t1");
    // The list brought the box's copy of the answer (its first words) before the batch that brings them.
    const fromBox: ChatMessage = { ...answer("a", "Fresh words", false), index: 1 };
    const v = views({ t1: [fromBox] });
    v.apply(
      [
        q(run, { type: "start", message_id: "a" }),
        q(run, { type: "stream", message_id: "a", content: "Fresh " }),
        q(run, { type: "stream", message_id: "a", content: "words" }),
      ],
      latest(1),
    );
    expect(v.get("t1")).toEqual([{ ...answer("a", "Fresh words"), index: 1 }]);
  });

  it("a run of a thread left since goes on in its own view and leaves the others alone", () => {
    // t2 is open with its own answer streaming; t1's answer runs, ends and fails meanwhile.
    const mine = newRun(1, "t1");
    const titling: Titling = { threadId: "t2", source: "hi", buffer: "" };
    const shown = [answer("b", "B's answer")];
    const v = views({ t2: shown });
    const out = v.apply(
      [
        q(mine, { type: "start", message_id: "a" }),
        q(mine, { type: "stream", message_id: "a", content: "A's text" }),
        q(mine, { type: "end" }),
        q(mine, { type: "error", error: "box gone" }),
      ],
      { ...latest(1), ...latest(2, "t2") },
      titles(titling),
    );
    expect(out).toMatchObject({ ended: [1, 1], errors: { t1: "box gone" }, done: [], unanswered: [] });
    expect(v.get("t2")).toBe(shown);
    expect(v.get("t1")).toEqual([answer("a", "A's text", false)]);
    expect(titling.buffer).toBe("");
    expect([...mine.ownIds]).toEqual(["a"]);
  });
});
