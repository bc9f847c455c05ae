// Coalesces channel events so that a fast stream costs one state update every few animation
// frames instead of one per event, more frames apart as the updates grow costly. Terminal
// events ("end", "done", "error") flush at once, and a hidden page (where the webview pauses
// animation frames) flushes on a short timer instead.

/** Told when a batch is applied, where a benchmark asks for it; nothing in the application sets it. */
export const streamProbe: { onFlush: ((at: number, events: number) => void) | null } = { onFlush: null };

const TERMINAL = new Set(["end", "done", "error"]);
const HIDDEN_FLUSH_MS = 100;
/**
 * Batches are applied at most every this many milliseconds (every other frame, about 30
 * updates a second) while updates are cheap: growing text reads as smooth at that rate, and
 * drawing at every frame would double the main-thread time for nothing a reader sees.
 */
const MIN_INTERVAL_MS = 24;
/**
 * Each update parses and redraws the open block, draws the blocks that closed since the last
 * one and lays out the end of the answer; on a long answer in a slow engine that is several
 * milliseconds. The interval is this many times the recent cost of an update, so a stream's
 * updates take about a sixtieth of the main thread whatever the engine and the machine.
 */
const COST_FACTOR = 60;
/** At most this long between batches (10 updates a second), so text still flows in. */
const MAX_INTERVAL_MS = 100;
/** Frames come at whole steps; an interval this close to its end counts as reached. */
const FRAME_SLACK_MS = 4;

/** The interval between batches for an update that costs `costMs`. */
export function batchInterval(costMs: number): number {
  return Math.min(MAX_INTERVAL_MS, Math.max(MIN_INTERVAL_MS, costMs * COST_FACTOR));
}

export class StreamQueue<T extends { type?: unknown }> {
  private items: T[] = [];
  private frame: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private flushFn: (batch: T[]) => void;
  private lastFlush = -Infinity;
  /** Recent cost of applying a batch and drawing it, in milliseconds (a moving average). */
  private cost = 0;

  constructor(flush: (batch: T[]) => void = () => {}) {
    this.flushFn = flush;
  }

  /** Sets who applies the batches (the latest render's function). */
  setHandler(flush: (batch: T[]) => void): void {
    this.flushFn = flush;
  }

  push(item: T): void {
    this.items.push(item);
    if (typeof item.type === "string" && TERMINAL.has(item.type)) {
      this.flush();
      return;
    }
    this.schedule();
  }

  private schedule(): void {
    if (this.frame !== null || this.timer !== null) return;
    const hidden = typeof document !== "undefined" && document.hidden;
    if (!hidden && typeof requestAnimationFrame === "function") {
      const onFrame = (now: number) => {
        if (now - this.lastFlush < batchInterval(this.cost) - FRAME_SLACK_MS) {
          this.frame = requestAnimationFrame(onFrame);
          return;
        }
        this.frame = null;
        this.flush(now);
      };
      this.frame = requestAnimationFrame(onFrame);
      // Frames may stop if the page is hidden after scheduling; the timer catches that.
    }
    this.timer = setTimeout(
      () => {
        this.timer = null;
        this.flush();
      },
      hidden ? HIDDEN_FLUSH_MS : HIDDEN_FLUSH_MS * 2,
    );
  }

  /** Applies the waiting events now; `at` is the time of the frame that applies them, if any. */
  flush(at: number = performance.now()): void {
    if (this.frame !== null) {
      cancelAnimationFrame(this.frame);
      this.frame = null;
    }
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    if (this.items.length === 0) return;
    const batch = this.items;
    this.items = [];
    this.lastFlush = at;
    const start = performance.now();
    streamProbe.onFlush?.(start, batch.length);
    this.flushFn(batch);
    // React draws a store change in a microtask queued while the batch was applied; one queued
    // now runs after it, so the figure covers applying the batch and drawing it. A stream's end
    // starts the next stream from the shortest interval again.
    const ended = batch.some((e) => typeof e.type === "string" && TERMINAL.has(e.type));
    queueMicrotask(() => {
      this.cost = ended ? 0 : this.cost * 0.75 + (performance.now() - start) * 0.25;
    });
  }

  dispose(): void {
    this.flush();
  }
}
