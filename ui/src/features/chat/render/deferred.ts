// Opening a long thread draws the newest answers first; older ones show their plain text and
// are upgraded to full rendering one per idle slot, newest first.
import { useEffect, useState } from "react";

const waiting: (() => void)[] = [];
let scheduled = false;

function pump() {
  scheduled = false;
  const next = waiting.pop();
  if (!next) return;
  next();
  schedule();
}

function schedule() {
  if (scheduled || waiting.length === 0) return;
  scheduled = true;
  const w = window as Window & { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number };
  if (typeof w.requestIdleCallback === "function") w.requestIdleCallback(pump, { timeout: 200 });
  // Without idle callbacks (WebKit): after the next frame has been drawn.
  else requestAnimationFrame(() => setTimeout(pump, 0));
}

/** Runs `job` in an idle slot, newest request first; the returned function cancels it. */
export function whenIdle(job: () => void): () => void {
  waiting.push(job);
  schedule();
  return () => {
    const at = waiting.indexOf(job);
    if (at >= 0) waiting.splice(at, 1);
  };
}

export function useDeferredUpgrade(deferred: boolean): boolean {
  const [ready, setReady] = useState(!deferred);
  useEffect(() => {
    if (ready) return;
    return whenIdle(() => setReady(true));
  }, [ready]);
  return ready || !deferred;
}
