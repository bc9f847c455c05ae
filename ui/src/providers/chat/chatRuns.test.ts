import { describe, expect, it, vi } from "vitest";
import type { StreamEvent } from "@/lib/commands/chat";
import { user } from "@/lib/chat/testing";
import { STOP_END_MS, ChatRuns } from "./chatRuns";
import { chatReducer, initialChatState, viewOf, type ChatAction } from "./conversations";
import type { Queued } from "./streamBatch";

/**
 * The runs of thread t1 (open, its list read) over the real reducer and reads, against a box whose
 * every answer is a gate the test opens: the stream's start, each pause, each list.
 */
function setUp() {
  const latest = { current: initialChatState };
  const dispatch = (a: ChatAction) => (latest.current = chatReducer(latest.current, a));
  dispatch({ type: "open", key: "t1" });
  dispatch({ type: "readAsked", key: "t1" });
  dispatch({ type: "read", key: "t1", read: 1, fresh: [user("u0", "hi", 0)], live: [] });
  const starts: { resolve(sid: string): void; onEvent(ev: StreamEvent): void }[] = [];
  const pauses: { ms: number; resolve(): void }[] = [];
  const queued: Queued[] = [];
  const io = {
    dispatch,
    latest,
    ended: new AbortController().signal,
    list: vi.fn(() => new Promise<never>(() => {})),
    pause: (ms: number) => new Promise<void>((resolve) => pauses.push({ ms, resolve })),
    createThread: () => Promise.resolve({ id: "t1" }),
    startStream: (_args: unknown, onEvent: (ev: StreamEvent) => void) => ({
      channel: { close: () => {} },
      started: new Promise<string>((resolve) => starts.push({ resolve, onEvent })),
    }),
    stopStream: vi.fn(),
    rewind: () => Promise.resolve(null),
    refreshThreads: () => Promise.resolve(),
    title: vi.fn(() => Promise.resolve()),
    model: () => null,
    event: (ev: StreamEvent, run: Queued["run"]) => queued.push({ type: String(ev.type), run, ev }),
  };
  const runs = new ChatRuns(io);
  const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
  /** Applies the events queued so far, as a frame does. */
  const frame = () => runs.applyEvents(queued.splice(0));
  const bounds = () => pauses.filter((p) => p.ms === STOP_END_MS);
  return { io, runs, starts, pauses, bounds, frame, flush, view: () => viewOf(latest.current, "t1") };
}

const sendOk = { key: "t1", content: "ok", ids: [], reasoning: false, search: false };

describe("a stopped run's bound", () => {
  it("counts from when the stop reached the box: while the stream's start is on its way, the box may yet take the message", async () => {
    const { io, runs, starts, bounds, flush, view } = setUp();
    void runs.send(sendOk);
    await flush();
    runs.stop("t1");
    await flush();
    // No bound yet: the stop could not be asked of the box, and nothing decides the message.
    expect(bounds()).toHaveLength(0);
    expect(view()[1].fate?.is).toBe("sending");
    starts[0].resolve("s1");
    await flush();
    expect(io.stopStream).toHaveBeenCalledWith("s1");
    expect(bounds()).toHaveLength(1);
    // Its last word never comes: the run ends at the bound, and the box is asked about the message.
    bounds()[0].resolve();
    await flush();
    expect(view()[1].fate?.is).toBe("asking");
    expect(io.list).toHaveBeenCalled();
  });

  it("a run it ends with an answer begun reads its thread and titles it, as after the answer's done", async () => {
    const { io, runs, starts, bounds, frame, flush, view } = setUp();
    runs.titling.set("t1", { threadId: "t1", source: "ok", buffer: "" });
    void runs.send(sendOk);
    await flush();
    starts[0].resolve("s1");
    await flush();
    starts[0].onEvent({ type: "start", message_id: "a1" });
    starts[0].onEvent({ type: "stream", message_id: "a1", content: "Su" });
    frame();
    runs.stop("t1");
    bounds()[0].resolve();
    await flush();
    expect(view().map((m) => [m.id, m.isStreaming])).toEqual([
      ["u0", false],
      [view()[1].id, false],
      ["a1", false],
    ]);
    expect(io.list).toHaveBeenCalledWith("t1");
    expect(io.title).toHaveBeenCalledWith(expect.objectContaining({ threadId: "t1" }));
    expect(runs.titling.has("t1")).toBe(false);
  });
});
