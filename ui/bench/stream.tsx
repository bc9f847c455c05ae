// Streaming benchmark page. It runs the chat's own provider, coalescing queue and message list
// against an in-page fake bridge that streams a 100 KB mixed answer in 16-character chunks at
// 150 events per second, then opens a thread of 50 answers of 5 KB. Results are posted as JSON
// to /results (and written into #out).
import { explain, tracing } from "./trace";
import { useEffect, useLayoutEffect, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import "./stream.css";
import "../src/features/chat/render/highlight.css";
import { ChatProvider, useChatContext } from "@/providers/chat/ChatProvider";
import { MessageList } from "@/features/chat/render/MessageList";
import { renderProbe } from "@/features/chat/render/MessageItem";
import { loadHighlight, loadKatex, renderMath } from "@/features/chat/render/lazyLibs";
import { streamProbe } from "@/lib/chat/streamQueue";
import type { ChatMessage } from "@/lib/chat/messages";
import { MessageStore, useStoredMessage } from "@/lib/chat/messageStore";
import { beginSession } from "@/lib/session";
import { SessionHome } from "@/providers/SessionHome";
import { longAnswer, SOURCES } from "./fixture.mjs";
import { katexPlacementError } from "../e2e/katexPlacement.mjs";
import { message } from "../e2e/chat-bridge.mjs";

const params = new URLSearchParams(location.search);
const BYTES = Number(params.get("bytes") ?? 100_000);
const CHUNK = 16;
const RATE = 150;

// ---- in-page fake bridge ----------------------------------------------------------------
const ANSWER = longAnswer(BYTES);
const now = "2026-12-01T10:00:00Z";
// The browser suites' message record: (id, role, content, index, extra fields).
const view = message;
const threadView = (id: string) => ({ id, name: id, created_at: now, updated_at: now, pinned: false });
const PRIOR = [
  view("p-u0", "user", "First question?", 0),
  view("p-a0", "assistant", longAnswer(3000), 1),
  view("p-u1", "user", "Second question?", 2),
  view("p-a1", "assistant", longAnswer(3000), 3),
];
const FIFTY: ReturnType<typeof view>[] = [];
for (let i = 0; i < 50; i++) {
  FIFTY.push(view(`h-u${i}`, "user", `Question ${i}?`, 2 * i));
  FIFTY.push(view(`h-a${i}`, "assistant", longAnswer(5000), 2 * i + 1));
}
// What the box keeps of the streamed answer, tool calls included.
const TOOL_VIEWS = [
  {
    call_id: "c1",
    name: "search_web",
    duration_seconds: 0.8,
    blocked: null,
    sources: SOURCES,
    detail: null,
    content_offset: 0,
  },
];
let finished: ReturnType<typeof view>[] = [];
let lastEventAt = 0;

function drive(channel: number) {
  const host = window.__TAVRO_IPC__!;
  const send = (ev: Record<string, unknown>) => host.channel!(channel, [ev]);
  const start = performance.now() + 20;
  const total = Math.ceil(ANSWER.length / CHUNK);
  let n = 0;
  const tick = () => {
    if (n === 0) {
      send({ type: "start", message_id: "s-a" });
      send({ type: "tool_start", message_id: "s-a", tool_call_id: "c1", tool_name: "search_web", content_offset: 0 });
      send({ type: "tool_end", message_id: "s-a", tool_call_id: "c1", duration_seconds: 0.8, sources: SOURCES });
    }
    // Catch up to the schedule: events go out at 150/s on average, as a reader would deliver them.
    const due = Math.min(total, Math.floor(((performance.now() - start) / 1000) * RATE) + 1);
    for (; n < due; n++) send({ type: "stream", message_id: "s-a", content: ANSWER.slice(n * CHUNK, (n + 1) * CHUNK) });
    if (n < total) {
      setTimeout(tick, Math.max(0, start + ((n + 1) * 1000) / RATE - performance.now()));
      return;
    }
    finished = [
      ...PRIOR,
      view("s-u", "user", "go", 4),
      view("s-a", "assistant", ANSWER, 5, { tool_activity: TOOL_VIEWS }),
    ];
    lastEventAt = performance.now();
    send({ type: "done", message_id: "s-a" });
  };
  setTimeout(tick, 20);
}

const handlers: Record<string, (args: Record<string, unknown>) => unknown> = {
  chat_list_threads: () => ({ data: [threadView("t-prior"), threadView("t-50")], next_cursor: null }),
  chat_list_messages: (a) => ({
    data: a.threadId === "t-50" ? FIFTY : finished.length ? finished : PRIOR,
    next_cursor: null,
  }),
  chat_stream_start: (a) => {
    drive((a.onEvent as { __channel: number }).__channel);
    return "s1";
  },
  chat_completions: () => ({ choices: [{ message: { content: "Title" } }] }),
  chat_update_thread: () => threadView("t-prior"),
  chat_list_models: () => ({ data: [] }),
  chat_uploads_list: () => ({ data: [], quota: { used_bytes: 0, quota_bytes: 1, max_upload_bytes: 1 } }),
};
window.__TAVRO_IPC__ = window.__TAVRO_IPC__ ?? {};
window.webkit = {
  messageHandlers: {
    tavro: {
      postMessage: async ({ cmd, args }: { cmd: string; args: Record<string, unknown> }) => {
        const h = handlers[cmd];
        // The native side answers with the JSON text of the reply.
        return JSON.stringify(
          h ? { ok: true, value: h(args) ?? null } : { ok: false, error: `Command ${cmd} not found` },
        );
      },
    },
  },
} as unknown as Window["webkit"];

// ---- measurement helpers -------------------------------------------------------------------
const pct = (xs: number[], p: number) => {
  if (xs.length === 0) return 0;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const round = (x: number) => Math.round(x * 100) / 100;
const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(r));

/** Frame gaps while `running()`: a gap well above 16.7 ms means a long main-thread task. */
function watchFrames() {
  const gaps: number[] = [];
  const ends: number[] = [];
  let last = 0;
  let on = true;
  const loop = (t: number) => {
    // The frame pending when the watch stops would count the work that follows it.
    if (!on) return;
    if (last) {
      gaps.push(t - last);
      ends.push(t);
    }
    last = t;
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  return () => {
    on = false;
    watching.ends = ends.slice();
    return gaps.slice();
  };
}

function longTasks(): () => number[] {
  const seen: number[] = [];
  try {
    const po = new PerformanceObserver((list) => list.getEntries().forEach((e) => seen.push(e.duration)));
    po.observe({ type: "longtask", buffered: false });
    return () => {
      po.disconnect();
      return seen;
    };
  } catch {
    return () => [];
  }
}

/** A second, then the next idle slot (or two frames where there are no idle callbacks). */
async function settle() {
  await new Promise((r) => setTimeout(r, 1000));
  const w = window as Window & { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number };
  if (typeof w.requestIdleCallback === "function")
    await new Promise<void>((r) => w.requestIdleCallback!(() => r(), { timeout: 1000 }));
  else await nextFrame().then(nextFrame);
}

/** Style, and layout, forced at the end of each update (part of its figure). */
const styleTimes: number[] = [];
const layoutTimes: number[] = [];
const spread = (xs: number[]) => ({
  p50: round(pct(xs, 50)),
  p95: round(pct(xs, 95)),
  total: round(xs.reduce((a, b) => a + b, 0)),
  // Mean of each tenth of the stream, to show what grows with the answer.
  tenths: Array.from({ length: 10 }, (_, i) => {
    const part = xs.slice(Math.floor((i * xs.length) / 10), Math.floor(((i + 1) * xs.length) / 10));
    return round(part.reduce((a, b) => a + b, 0) / Math.max(1, part.length));
  }),
});
// ?css=...: extra rules for trying out what a style costs.
if (params.get("css"))
  document.head.append(Object.assign(document.createElement("style"), { textContent: params.get("css") }));

const watching = { frames: (): number[] => [], tasks: (): number[] => [], ends: [] as number[] };

/** The session's messages as the chat page shows them. */
function SessionList() {
  const chat = useChatContext();
  return (
    <MessageList
      store={chat.messageStore}
      activeThreadId={chat.activeThreadId}
      isStreaming={chat.isStreaming}
      onRegenerate={() => {}}
      textAhead={chat.textAhead}
    />
  );
}

// ---- scenario 1: stream ------------------------------------------------------------------
interface StreamResult {
  updates: number[];
  sizes: number[];
  otherRenders: number;
  streamingRenders: number;
  finalLatency: number;
  totalUpdateMs: number;
}

function StreamScenario({ onDone }: { onDone: (r: StreamResult) => void }) {
  const chat = useChatContext();
  const [phase, setPhase] = useState<"load" | "send" | "streaming" | "done">("load");
  const [probe] = useState(() => ({
    flushAt: 0,
    updates: [] as number[],
    sizes: [] as number[],
    other: 0,
    streaming: 0,
    counting: false,
    reported: false,
  }));

  useEffect(() => {
    // The question is sent once the opened thread has settled, as a person reads before typing:
    // the older answers' idle-time rendering and the session's start-up work are not the send's.
    void chat
      .selectThread("t-prior")
      .then(settle)
      .then(() => setPhase("send"));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    if (phase !== "send") return;
    streamProbe.onFlush = (at) => {
      probe.flushAt = at;
    };
    renderProbe.onRender = (id) => {
      if (!probe.counting) return;
      // Messages that were there before the send; the new question itself mounts once.
      if (id === "s-a") probe.streaming++;
      else if (id.startsWith("p-")) probe.other++;
    };
    probe.counting = true;
    // Frame gaps and long tasks count from the send on, not while the page itself loads.
    watching.frames = watchFrames();
    watching.tasks = longTasks();
    // Marks for a WebKit timeline recording (`--timeline`): the stream lies between them.
    console.timeStamp("stream start");
    void chat.sendMessage("go");
    setPhase("streaming");
  }, [phase, chat, probe]);

  return (
    <>
      <SessionList />
      <UpdateProbe probe={probe} onDone={onDone} />
    </>
  );
}

/** Reads the streamed answer from the store, so its layout effect runs in the commit that draws it. */
function UpdateProbe({
  probe,
  onDone,
}: {
  probe: {
    flushAt: number;
    updates: number[];
    sizes: number[];
    other: number;
    streaming: number;
    counting: boolean;
    reported: boolean;
  };
  onDone: (r: StreamResult) => void;
}) {
  const chat = useChatContext();
  const streamed = useStoredMessage(chat.messageStore, "s-a");
  useLayoutEffect(() => {
    if (!probe.flushAt) return;
    // Force style and layout so the figure covers what the person waits for, not just React.
    const committed = performance.now();
    // With ?trace, style alone first (the whole document's), then layout.
    if (tracing) void getComputedStyle(document.body).color;
    const styled = performance.now();
    void document.body.offsetHeight;
    const end = performance.now();
    probe.updates.push(end - probe.flushAt);
    styleTimes.push(styled - committed);
    layoutTimes.push(end - styled);
    probe.sizes.push(streamed?.content.length ?? 0);
    probe.flushAt = 0;
    if (streamed && !streamed.isStreaming && streamed.content.length === ANSWER.length && !probe.reported) {
      probe.reported = true;
      probe.counting = false;
      const finalLatency = end - lastEventAt;
      console.timeStamp("stream end");
      onDone({
        updates: probe.updates,
        sizes: probe.sizes,
        otherRenders: probe.other,
        streamingRenders: probe.streaming,
        finalLatency,
        totalUpdateMs: probe.updates.reduce((a, b) => a + b, 0),
      });
      streamProbe.onFlush = null;
      renderProbe.onRender = null;
    }
  });
  return null;
}

// ---- one render of the finished answer -----------------------------------------------------
function OneRender({ message, onDone }: { message: ChatMessage; onDone: (ms: number) => void }) {
  const [t0] = useState(() => performance.now());
  useLayoutEffect(() => {
    void document.body.offsetHeight;
    onDone(performance.now() - t0);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const [store] = useState(() => {
    const s = new MessageStore();
    s.set([message]);
    return s;
  });
  return <MessageList store={store} activeThreadId="x" isStreaming={false} onRegenerate={() => {}} />;
}

// ---- scenario 2: open a thread of 50 answers --------------------------------------------------
function OpenThread({ onDone }: { onDone: (firstPaint: number, settled: number) => void }) {
  const chat = useChatContext();
  const [t0] = useState(() => performance.now());
  useEffect(() => {
    void chat.selectThread("t-50");
    const poll = async () => {
      for (;;) {
        const t = await nextFrame();
        if (document.querySelector('[data-message-id="h-a49"] .chat-markdown h2')) {
          const first = t - t0;
          // Then until every older answer has its full rendering.
          for (;;) {
            await nextFrame();
            const plain = document.querySelectorAll(".chat-markdown.whitespace-pre-wrap").length;
            const mounted = document.querySelectorAll('[data-message-id^="h-"]').length;
            if (plain === 0 && mounted === FIFTY.length) break;
          }
          onDone(first, performance.now() - t0);
          return;
        }
      }
    };
    void poll();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return <SessionList />;
}

// ---- run -------------------------------------------------------------------------------------
/** Tells the runner the page could not run, so that it fails at once and says why. */
function failed(e: unknown) {
  const error = e instanceof Error ? e.message : String(e);
  document.getElementById("out")!.textContent = error;
  void fetch("/results", { method: "POST", body: JSON.stringify({ error }) }).catch(() => {});
}

// The benchmark's own signed-in session, never ended: the chat asks through its client, as in the
// app, and each scenario draws in a home of it with a query client of its own.
const session = beginSession(1, { id: "u-bench", email: "bench@example.invalid", name: "Bench" }).client;

function mount(el: HTMLElement, node: React.ReactNode): Root {
  // An error no boundary caught has unmounted the scenario: it will post nothing.
  const root = createRoot(el, { onUncaughtError: failed });
  const qc = new QueryClient();
  root.render(
    <QueryClientProvider client={qc}>
      <SessionHome session={session}>{node}</SessionHome>
    </QueryClientProvider>,
  );
  return root;
}

async function run() {
  // ?strip=A,B: drops every style rule whose selector holds A or B (for trying out what a rule costs).
  const strip = params.get("strip");
  if (strip) {
    const walk = (owner: CSSStyleSheet | CSSGroupingRule) => {
      for (let i = owner.cssRules.length - 1; i >= 0; i--) {
        const r = owner.cssRules[i];
        if (r instanceof CSSStyleRule && strip.split(",").some((w) => r.selectorText.includes(w))) owner.deleteRule(i);
        else if (r instanceof CSSGroupingRule) walk(r);
      }
    };
    for (const sheet of [...document.styleSheets]) walk(sheet);
  }
  const host = document.getElementById("root")!;
  // The libraries load once, as they would after the first answer of a session.
  await Promise.all([loadKatex(), loadHighlight()]);

  if (params.get("scenario") === "open") {
    const [firstPaint, settled] = await new Promise<[number, number]>((resolve) =>
      mount(host, <ChatProvider>{<OpenThread onDone={(a, b) => resolve([a, b])} />}</ChatProvider>),
    );
    const r = { openThreadFirstPaintMs: round(firstPaint), openThreadAllRenderedMs: round(settled) };
    document.getElementById("out")!.textContent = JSON.stringify(r);
    await fetch("/results", { method: "POST", body: JSON.stringify(r) }).catch(() => {});
    return;
  }
  if (params.get("scenario") === "katex") {
    // The formulas of the fixture's kind and a few more, drawn as answers draw them, each beside
    // a copy with KaTeX's own row offsets and positioning: the largest difference in place or
    // size of any drawn part, in this engine.
    const formulas = [
      ["a_i^2 + \\frac{x}{y}", false],
      ["\\sum_{k=1}^n \\frac{1}{k^2} = \\frac{\\pi^2}{6} - O\\left(\\frac{1}{n^2}\\right)", true],
      ["\\sqrt{x_1^2+x_2^2} + \\overrightarrow{AB} + \\lim_{x\\to 0} \\binom{n}{k}", true],
      ["\\underbrace{a+b}_{c} \\cdot \\hat{x} \\int_0^\\infty e^{-x^2}\\,dx", true],
    ] as const;
    let worst = 0;
    for (const [tex, display] of formulas) {
      const own = document.createElement("div");
      own.className = "chat-markdown";
      own.style.cssText = "width: max-content; white-space: nowrap";
      own.innerHTML = renderMath(tex, display) ?? "";
      host.append(own);
      const d = katexPlacementError(own.firstElementChild!);
      worst = Math.max(worst, typeof d === "number" ? d : Infinity);
    }
    const r = { katexLargestDifferencePx: worst, rowsMoved: host.querySelectorAll(".vlist-row").length };
    document.getElementById("out")!.textContent = JSON.stringify(r);
    await fetch("/results", { method: "POST", body: JSON.stringify(r) }).catch(() => {});
    return;
  }
  if (params.get("scenario") === "relayout") {
    // What one small change at the end of a finished answer of ?bytes= costs in style and
    // layout, without React or parsing in the figure: for finding what in an answer makes the
    // stream's updates dearer as it grows (with ?css= and ?strip=).
    const store = new MessageStore();
    store.set([
      {
        id: "final",
        role: "assistant",
        content: ANSWER,
        isStreaming: false,
        tools: [{ callId: "c1", name: "search_web", durationSeconds: 0.8, contentOffset: 0, sources: SOURCES }],
      },
    ]);
    mount(host, <MessageList store={store} activeThreadId="x" isStreaming={false} onRegenerate={() => {}} />);
    for (let i = 0; i < 10; i++) await nextFrame();
    const groups = document.querySelectorAll(".md-group");
    const p = document.createElement("p");
    p.className = "my-3 leading-7";
    groups[groups.length - 1].append(p);
    const times: number[] = [];
    // ?grow=block: a new small block each time instead, and a new group after every 16, as a
    // stream adds them (new elements to style and lay out, not only longer text).
    const blocks = params.get("grow") === "block";
    let group = groups[groups.length - 1];
    for (let i = 0; i < 300; i++) {
      if (blocks) {
        if (group.children.length >= 16) {
          group = document.createElement("div");
          group.className = "md-group";
          groups[0].parentElement!.append(group);
        }
        const q = document.createElement("p");
        q.className = "my-3 leading-7";
        q.innerHTML = `lorem <strong>ipsum</strong> dolor <code class="rounded bg-muted px-1">sit</code> amet ${i}`;
        group.append(q);
      } else p.textContent = i % 20 === 0 ? "" : p.textContent + "lorem ipsum ";
      const t0 = performance.now();
      void document.body.offsetHeight;
      times.push(performance.now() - t0);
      await nextFrame();
    }
    const r = {
      relayoutP50: round(pct(times, 50)),
      relayoutMean: round(times.reduce((a, b) => a + b, 0) / times.length),
      elements: document.querySelectorAll(".chat-markdown *").length,
    };
    document.getElementById("out")!.textContent = JSON.stringify(r);
    await fetch("/results", { method: "POST", body: JSON.stringify(r) }).catch(() => {});
    return;
  }
  const streamResult = await new Promise<StreamResult>((resolve) => {
    mount(host, <ChatProvider>{<StreamScenario onDone={resolve} />}</ChatProvider>);
  });
  const gaps = watching.frames();
  const long = watching.tasks();
  await nextFrame();

  const finalMessage: ChatMessage = {
    id: "final",
    role: "assistant",
    content: ANSWER,
    isStreaming: false,
    tools: [{ callId: "c1", name: "search_web", durationSeconds: 0.8, contentOffset: 0, sources: SOURCES }],
  };
  const one = document.createElement("div");
  one.style.cssText =
    "position:absolute;left:0;top:0;width:1000px;height:700px;display:flex;flex-direction:column;visibility:hidden";
  document.body.appendChild(one);
  const oneMs = await new Promise<number>((resolve) =>
    mount(one, <OneRender message={finalMessage} onDone={resolve} />),
  );

  const threadHost = document.createElement("div");
  threadHost.style.cssText = "position:fixed;inset:0;display:flex;flex-direction:column;background:white";
  document.body.appendChild(threadHost);
  await nextFrame();
  const [firstPaint, settled] = await new Promise<[number, number]>((resolve) =>
    mount(threadHost, <ChatProvider>{<OpenThread onDone={(a, b) => resolve([a, b])} />}</ChatProvider>),
  );

  const u = streamResult.updates;
  const result = {
    engine: navigator.userAgent,
    answerBytes: ANSWER.length,
    events: Math.ceil(ANSWER.length / CHUNK),
    updates: u.length,
    updateP50: round(pct(u, 50)),
    updateP95: round(pct(u, 95)),
    updateMax: round(Math.max(...u)),
    maxFrameGap: round(Math.max(...gaps)),
    // The slowest updates as [ms, answer length when drawn], and the longest frame gaps as
    // [ms, seconds into the stream].
    slowestUpdates: u
      .map((ms, i) => [round(ms), streamResult.sizes[i]])
      .sort((a, b) => b[0] - a[0])
      .slice(0, 5),
    longestGaps: gaps
      .map((g, i) => [round(g), i])
      .sort((a, b) => b[0] - a[0])
      .slice(0, 5)
      .map(([g, i]) => [g, round(gaps.slice(0, i).reduce((x, y) => x + y, 0) / 1000)]),
    // With ?trace: what ran in the longest frame gaps.
    ...(tracing
      ? {
          style: spread(styleTimes),
          update: spread(streamResult.updates),
          lastUpdateLayout: round(layoutTimes[layoutTimes.length - 1]),
          layout: spread(layoutTimes),
          explained: explain(
            gaps
              .map((g, i) => [watching.ends[i], g] as [number, number])
              .sort((a, b) => b[1] - a[1])
              .slice(0, 6),
          ),
        }
      : {}),
    framesOver50: gaps.filter((g) => g > 50).length,
    longTasksOver50: long.length,
    finalTextLatency: round(streamResult.finalLatency),
    totalUpdateMs: round(streamResult.totalUpdateMs),
    oneRenderMs: round(oneMs),
    ratioToOneRender: round(streamResult.totalUpdateMs / oneMs),
    otherMessageRenders: streamResult.otherRenders,
    streamingMessageRenders: streamResult.streamingRenders,
    openThreadFirstPaintMs: round(firstPaint),
    openThreadAllRenderedMs: round(settled),
  };
  document.getElementById("out")!.textContent = JSON.stringify(result, null, 2);
  await fetch("/results", { method: "POST", body: JSON.stringify(result) }).catch(() => {});
}

run().catch(failed);
// The module and all it imports have run: stream.html's load-time watch ends here, as from now
// on the scenarios report their own errors, and a stray window error is no failure of the page.
dispatchEvent(new Event("benchmark-loaded"));
