// Coalesces channel events so that a fast stream costs one state update per animation frame
// instead of one per event. Terminal events ("end", "done", "error") flush at once, and a
// hidden page (where the webview pauses animation frames) flushes on a short timer instead.

/** Told when a batch is applied, where a benchmark asks for it; nothing in the application sets it. */
export const streamProbe: { onFlush: ((at: number, events: number) => void) | null } = { onFlush: null };

const TERMINAL = new Set(["end", "done", "error"]);
const HIDDEN_FLUSH_MS = 100;
/**
 * At most one batch per this many milliseconds (every other frame, about 30 updates a second):
 * growing text reads as smooth at that rate, and each update redraws the open block and lays
 * out the answer, so drawing at every frame would double the main-thread time for nothing a
 * reader sees.
 */
const MIN_INTERVAL_MS = 24;

export class StreamQueue<T extends { type?: unknown }> {
  private items: T[] = [];
  private frame: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private flushFn: (batch: T[]) => void;
  private lastFlush = -Infinity;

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
        if (now - this.lastFlush < MIN_INTERVAL_MS) {
          this.frame = requestAnimationFrame(onFrame);
          return;
        }
        this.frame = null;
        this.flush();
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

  flush(): void {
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
    this.lastFlush = performance.now();
    streamProbe.onFlush?.(performance.now(), batch.length);
    this.flushFn(batch);
  }

  dispose(): void {
    this.flush();
  }
}
