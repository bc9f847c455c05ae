// Task timeline for BENCH_DETAIL runs: every callback the page's code hands to the event loop
// (timers, animation frames, idle callbacks, message ports such as React's scheduler) is timed,
// so a long frame can be told apart as script (and whose) or the engine's own work (style,
// layout, paint, garbage collection). Imported before anything else so that React's scheduler
// picks up the wrapped message channel.
type Task = [kind: string, name: string, start: number, end: number];

export const tasks: Task[] = [];
export const tracing = new URLSearchParams(location.search).has("trace");

function wrap<A extends unknown[]>(kind: string, fn: (...a: A) => unknown): (...a: A) => unknown {
  const name = fn.name || "anonymous";
  return function (this: unknown, ...a: A) {
    const t0 = performance.now();
    try {
      return fn.apply(this, a);
    } finally {
      // Work the callback queued as microtasks (React's commit of a store change) is its own.
      queueMicrotask(() => tasks.push([kind, name, t0, performance.now()]));
    }
  };
}

if (tracing) {
  const w = window as unknown as Record<string, unknown>;
  for (const [key, kind] of [
    ["setTimeout", "timeout"],
    ["requestAnimationFrame", "frame"],
    ["requestIdleCallback", "idle"],
  ] as const) {
    const orig = w[key] as ((cb: (...a: unknown[]) => unknown, ...rest: unknown[]) => number) | undefined;
    if (typeof orig !== "function") continue;
    w[key] = (cb: unknown, ...rest: unknown[]) =>
      orig.call(window, typeof cb === "function" ? wrap(kind, cb as (...a: unknown[]) => unknown) : cb, ...rest);
  }
  const desc = Object.getOwnPropertyDescriptor(MessagePort.prototype, "onmessage")!;
  Object.defineProperty(MessagePort.prototype, "onmessage", {
    ...desc,
    set(this: MessagePort, fn: unknown) {
      desc.set!.call(this, typeof fn === "function" ? wrap("port", fn as (...a: unknown[]) => unknown) : fn);
    },
  });
}

/**
 * For each of the given frame gaps ([end time, length]), the tasks that ran in it, longest first,
 * and the time no traced task accounts for.
 */
export function explain(gaps: [number, number][]): unknown[] {
  return gaps.map(([end, len]) => {
    const start = end - len;
    const inside = tasks.filter(([, , t0, t1]) => t1 > start && t0 < end);
    const scripted = inside.reduce((s, [, , t0, t1]) => s + Math.min(t1, end) - Math.max(t0, start), 0);
    // Summed per kind and name.
    const by = new Map<string, number>();
    for (const [k, n, t0, t1] of inside) by.set(`${k}:${n}`, (by.get(`${k}:${n}`) ?? 0) + (t1 - t0));
    return {
      gap: Math.round(len),
      untraced: Math.round(len - scripted),
      tasks: [...by].sort((a, b) => b[1] - a[1]).slice(0, 6),
    };
  });
}
