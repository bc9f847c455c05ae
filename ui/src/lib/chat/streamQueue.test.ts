import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StreamQueue } from "./streamQueue";

// A page at 60 frames a second, driven by hand: `now` is the clock, an update's cost moves it.
let now = 0;
let nextId = 1;
let pending = new Map<number, (t: number) => void>();

beforeEach(() => {
  now = 0;
  pending = new Map();
  vi.stubGlobal("requestAnimationFrame", (cb: (t: number) => void) => {
    pending.set(nextId, cb);
    return nextId++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => pending.delete(id));
  vi.spyOn(performance, "now").mockImplementation(() => now);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function frame() {
  now += 1000 / 60;
  const due = [...pending.values()];
  pending = new Map();
  for (const cb of due) cb(now);
  await Promise.resolve();
}

/** Frames between batches for a stream with one event per frame and updates of this cost. */
async function gaps(costMs: number, frames = 90): Promise<number[]> {
  const at: number[] = [];
  let n = 0;
  const q = new StreamQueue<{ type: string }>(() => {
    at.push(n);
    now += costMs;
  });
  for (; n < frames; n++) {
    q.push({ type: "stream" });
    await frame();
  }
  const gapsAt = at.slice(-4);
  q.dispose();
  return gapsAt.map((f, i, all) => (i === 0 ? 0 : f - all[i - 1])).slice(1);
}

describe("stream queue", () => {
  it.each([
    // cost of an update in ms, frames between batches
    [0, 2], // cheap: every other frame, about 30 updates a second
    [1, 4], // 60 ms
    [3, 6], // costly: at most 100 ms apart
  ])("spaces batches by what an update costs (%d ms: every %d frames)", async (cost, every) => {
    expect(await gaps(cost)).toEqual([every, every, every]);
  });

  it("starts the next stream every other frame after a costly one", async () => {
    const at: number[] = [];
    let n = 0;
    let cost = 5;
    const q = new StreamQueue<{ type: string }>(() => {
      at.push(n);
      now += cost;
    });
    for (; n < 40; n++) {
      q.push({ type: "stream" });
      await frame();
    }
    q.push({ type: "done" });
    await Promise.resolve();
    cost = 0;
    at.length = 0;
    for (; n < 46; n++) {
      q.push({ type: "stream" });
      await frame();
    }
    expect(at).toEqual([40, 42, 44]);
    q.dispose();
  });

  it("applies the end of a stream at once, with the events before it in order", async () => {
    const batches: string[][] = [];
    const q = new StreamQueue<{ type: string }>((b) => batches.push(b.map((e) => e.type)));
    q.push({ type: "stream" });
    q.push({ type: "stream" });
    expect(batches).toEqual([]);
    q.push({ type: "done" });
    expect(batches).toEqual([["stream", "stream", "done"]]);
    await frame();
    expect(batches).toHaveLength(1);
    q.dispose();
  });
});
