import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notSent } from "@/lib/chat/fate";
import type { ChatMessage } from "@/lib/chat/messages";
import { user } from "@/lib/chat/testing";
import { chatReducer, initialChatState, viewOf, type ChatAction } from "./conversations";
import { READ_ON_PAGES, READ_PAUSE_MS, SEND_WAIT_MS, ThreadReads, type Listing } from "./threadReads";

const history = [user("u0", "ok", 0)];

/**
 * The reads of thread t1 over the real reducer, against a box whose lists are answered by the
 * test: each list asked is a gate (`lists`), answered with what the box holds or failed.
 */
function setUp() {
  const latest = { current: initialChatState };
  const session = new AbortController();
  const lists: {
    cursor?: string;
    answer(fresh?: ChatMessage[]): void;
    page(fresh: ChatMessage[], next?: string): void;
    fail(): void;
  }[] = [];
  const reads = new ThreadReads({
    list: (_thread, cursor) =>
      new Promise<Listing>((resolve, reject) =>
        lists.push({
          cursor,
          answer: (fresh = history) => resolve({ messages: fresh, more: false }),
          page: (fresh, next) => resolve({ messages: fresh, more: next !== undefined, cursor: next }),
          fail: () => reject(new Error("network")),
        }),
      ),
    dispatch: (a: ChatAction) => (latest.current = chatReducer(latest.current, a)),
    latest,
    runs: { current: new Map() },
    ended: session.signal,
  });
  return {
    reads,
    lists,
    session,
    state: () => latest.current,
    dispatch: (...a: ChatAction[]) => a.forEach((x) => (latest.current = chatReducer(latest.current, x))),
  };
}
/** Settles the promises that are ready, without moving the clock. */
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the wait before a send", () => {
  const never = () => new Promise<never>(() => {});

  it("ends at once with Stop, before its work and without waiting for its bound", async () => {
    const { reads } = setUp();
    const stop = new AbortController();
    const waited = reads.waitBeforeSend(never, stop.signal);
    stop.abort();
    await flush();
    await expect(waited).resolves.toEqual({ end: "stopped" });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("ends at its bound when the work does not, and tells the work it has ended", async () => {
    const { reads } = setUp();
    let told: AbortSignal | null = null;
    const waited = reads.waitBeforeSend((ended) => ((told = ended), never()), new AbortController().signal);
    await vi.advanceTimersByTimeAsync(SEND_WAIT_MS - 1);
    expect(told!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(waited).resolves.toEqual({ end: "late" });
    expect(told!.aborted).toBe(true);
  });

  it("gives what its work gave; once the session has ended it gives nothing", async () => {
    const { reads, session } = setUp();
    await expect(reads.waitBeforeSend(async () => 7, new AbortController().signal)).resolves.toEqual({
      end: "done",
      value: 7,
    });
    let work!: (v: number) => void;
    const settled = vi.fn();
    void reads.waitBeforeSend(() => new Promise<number>((r) => (work = r)), new AbortController().signal).then(settled);
    session.abort();
    work(1);
    await vi.advanceTimersByTimeAsync(SEND_WAIT_MS);
    expect(settled).not.toHaveBeenCalled();
  });
});

describe("learning what the box holds before a send", () => {
  const opening = () => {
    const t = setUp();
    t.dispatch({ type: "open", key: "t1" });
    return t;
  };

  it("waits for the read under way rather than ask its own", async () => {
    const { reads, lists } = opening();
    void reads.read("t1").catch(() => {});
    const learnt = reads.learn("t1", false, new AbortController().signal);
    await flush();
    lists[0].answer();
    await expect(learnt).resolves.toBe(true);
    expect(lists).toHaveLength(1);
  });

  it("asks again when the read under way fails, pausing between tries, and tells when none could read", async () => {
    const { reads, lists } = opening();
    void reads.read("t1").catch(() => {});
    const learnt = reads.learn("t1", false, new AbortController().signal);
    lists[0].fail();
    await flush();
    expect(lists).toHaveLength(2);
    lists[1].fail();
    await vi.advanceTimersByTimeAsync(READ_PAUSE_MS - 1);
    expect(lists).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    lists[2].fail();
    await vi.advanceTimersByTimeAsync(2 * READ_PAUSE_MS);
    lists[3].fail();
    await expect(learnt).resolves.toBe(false);
    expect(lists).toHaveLength(4);
  });

  it("with `ask`, asks the box now even when what it held is known; nothing once ended", async () => {
    const { reads, lists } = opening();
    void reads.read("t1");
    lists[0].answer();
    await flush();
    const learnt = reads.learn("t1", true, new AbortController().signal);
    await flush();
    expect(lists).toHaveLength(2);
    lists[1].answer();
    await expect(learnt).resolves.toBe(true);
    const ended = new AbortController();
    ended.abort();
    await expect(reads.learn("t1", true, ended.signal)).resolves.toBe(false);
    expect(lists).toHaveLength(2);
  });
});

/** Thread t1 read as `box`, and "ok" sent into it refused (its run ended as order number 2). */
const refusedIn = (box: ChatMessage[]) => {
  const t = setUp();
  t.dispatch(
    { type: "open", key: "t1" },
    { type: "readAsked", key: "t1" },
    { type: "read", key: "t1", read: 1, fresh: box, live: [] },
    { type: "send", key: "t1", local: user("user-1", "ok") },
    { type: "sending", key: "t1", localId: "user-1" },
    { type: "sendFailed", gen: 1, key: "t1", error: "HTTP 500", localId: "user-1" },
  );
  return t;
};

describe("settling a message whose run ended without an answer", () => {
  const refused = () => refusedIn(history);

  it("not sent when no read can tell", async () => {
    const { reads, lists, state } = refused();
    const settled = reads.settle("t1");
    // One settling at a time: a second asks nothing more.
    void reads.settle("t1");
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(i * READ_PAUSE_MS);
      lists[i].fail();
    }
    await settled;
    expect(lists).toHaveLength(3);
    expect(viewOf(state(), "t1").map(notSent)).toEqual([false, true]);
  });

  it("asked again while it runs, reads again for a message whose run ended after its reads were asked", async () => {
    const { reads, lists, dispatch, state } = refused();
    const settled = reads.settle("t1");
    for (let i = 0; i < 2; i++) {
      await vi.advanceTimersByTimeAsync(i * READ_PAUSE_MS);
      lists[i].fail();
    }
    await vi.advanceTimersByTimeAsync(2 * READ_PAUSE_MS);
    expect(lists).toHaveLength(3);
    // During the last try, "ok" is asked again (a regenerate), and its run ends without an answer.
    dispatch(
      { type: "rewound", key: "t1", toIndex: 0, local: user("user-2", "ok") },
      { type: "regenerate", key: "t1" },
      { type: "sendFailed", gen: 2, key: "t1", error: null, localId: "user-2" },
    );
    void reads.settle("t1");
    // The last try, asked before the rewind, holds neither: it tells nothing of the new question.
    lists[2].answer(history);
    await flush();
    const shown = () => viewOf(state(), "t1").map((m) => `${m.content}${notSent(m) ? " (not sent)" : ""}`);
    expect(shown()).toEqual(["ok (not sent)", "ok"]);
    // Read again for it: the box holds it.
    expect(lists).toHaveLength(4);
    lists[3].answer([user("b0", "ok", 0)]);
    await settled;
    expect(viewOf(state(), "t1").map((m) => [m.id, notSent(m)])).toEqual([
      ["b0", false],
      ["user-1", true],
    ]);
  });
});

describe("a thread longer than the box's first page", () => {
  /** Thread t1 read whole (0 to 3), and "ok" sent into it refused; the box has 40 more since. */
  const longer = () => refusedIn([user("u0", "ok", 0), user("u1", "hi", 1), user("u2", "ok", 2), user("u3", "hi", 3)]);
  /** The box's messages `from` to `to`, "hi" but for the copy of "ok" at 4. */
  const slice = (from: number, to: number) =>
    Array.from({ length: to - from + 1 }, (_, i) => from + i).map((n) => user(`b${n}`, n === 4 ? "ok" : "hi", n));

  it("reads on with the cursor while its pages leave unseen where a message's copy may stand; the view draws the first page and that copy", async () => {
    const { reads, lists, state } = longer();
    const read = reads.read("t1");
    lists[0].page(slice(24, 43), "p2");
    await flush();
    expect(lists.map((l) => l.cursor)).toEqual([undefined, "p2"]);
    lists[1].page(slice(4, 23), "p3");
    await read;
    // The pages show every place after 3, where the copy stands: no third is asked.
    expect(lists).toHaveLength(2);
    const view = viewOf(state(), "t1");
    expect(view.map((m) => m.id)).toEqual(["u0", "u1", "u2", "u3", "b4", ...slice(24, 43).map((m) => m.id)]);
    expect(view.some(notSent)).toBe(false);
  });

  it("reads no more than READ_ON_PAGES pages, and a further page's failure leaves what the others tell", async () => {
    const { reads, lists, state } = longer();
    const read = reads.read("t1");
    for (let n = 0; n < READ_ON_PAGES; n++) {
      await flush();
      lists[n].page([user(`p${n}`, "hi", 1000 - n)], `c${n}`);
    }
    await read;
    expect(lists).toHaveLength(READ_ON_PAGES);
    // Nothing the pages showed tells of "ok": it is still asked about.
    expect(viewOf(state(), "t1").find((m) => m.id === "user-1")?.fate).toMatchObject({ is: "asking" });

    const next = reads.read("t1");
    await flush();
    lists[READ_ON_PAGES].page(slice(24, 43), "p2");
    await flush();
    lists[READ_ON_PAGES + 1].fail();
    await next;
    expect(viewOf(state(), "t1").find((m) => m.id === "user-1")?.fate).toMatchObject({ is: "asking" });
  });
});
