// Runs the streaming benchmark in Chromium (playwright-core, Debian's chromium) and in
// WebKitGTK (the app's engine, through its MiniBrowser under Xvfb), and prints the figures.
//   node bench/run.mjs [runs] [--only=chromium|webkit]
//   node bench/run.mjs --smoke     # the test command's check: one small answer in WebKitGTK
//   node --experimental-websocket bench/run.mjs 1 --only=webkit --timeline
// --timeline records WebKit's own timeline through its inspector (on 127.0.0.1) and adds the
// main-thread tasks of the stream: a frame gap may also be the compositor's, off the main thread.
import { spawn, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
const dist = join(here, "dist");
// The smoke run only proves the page still gives its figures (a page that cannot mount
// posts nothing, and the benchmark would be found broken only when next run).
const smoke = process.argv.includes("--smoke");
const runs = smoke ? 1 : Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 3);
const only = process.argv.find((a) => a.startsWith("--only="))?.slice(7) ?? (smoke ? "webkit" : undefined);
const waitMs = smoke ? 120_000 : 180_000;
const timeline = process.argv.includes("--timeline");
if (timeline && typeof WebSocket === "undefined") {
  console.error("--timeline needs WebSocket: node --experimental-websocket bench/run.mjs ...");
  process.exit(1);
}
const MINIBROWSER = process.env.TAVRO_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

const build = spawnSync("npx", ["vite", "build", "--config", join(here, "vite.config.ts"), "--logLevel", "warn"], {
  stdio: "inherit",
  cwd: join(here, ".."),
});
if (build.status !== 0) process.exit(1);

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".png": "image/png",
};
let pending = null;
const server = createServer(async (req, res) => {
  if (req.method === "POST" && req.url === "/results") {
    let body = "";
    for await (const c of req) body += c;
    res.end("ok");
    pending?.(JSON.parse(body));
    return;
  }
  const path = normalize(join(dist, decodeURIComponent(new URL(req.url, "http://x").pathname)));
  const file = path === dist + sep || path === dist ? join(dist, "stream.html") : path;
  if (!file.startsWith(dist) || !(await stat(file).catch(() => null))?.isFile()) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
  res.end(await readFile(file));
});
await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
const SMOKE_BYTES = 2000;
const query = smoke ? `?bytes=${SMOKE_BYTES}` : (process.env.BENCH_QUERY ?? "");
const url = `http://127.0.0.1:${server.address().port}/stream.html${query}`;
// The page posts its figures, or { error } when it could not run.
const result = () => {
  const answer = new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`no result within ${waitMs / 1000} s`)), waitMs);
    pending = (r) => {
      clearTimeout(t);
      if (r.error) reject(new Error(`the page failed: ${r.error}`));
      else resolve(r);
    };
  });
  // A page that fails as it loads does so before the run awaits this (while the browser is
  // still opening it): the failure is the run's to report then, not an unhandled rejection.
  answer.catch(() => {});
  return answer;
};

async function chromiumRun() {
  const browser = await chromium.launch({
    executablePath: process.env.TAVRO_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu"],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const r = result();
  await page.goto(url);
  const out = await r;
  await browser.close();
  return out;
}

async function freePort() {
  const probe = createTcpServer();
  await new Promise((ok) => probe.listen(0, "127.0.0.1", ok));
  const { port } = probe.address();
  await new Promise((ok) => probe.close(ok));
  return port;
}

/** Main-thread tasks between the page's "stream start" and "stream end" marks. */
function streamTasks(records) {
  const marks = [];
  const findMarks = (r) => {
    if (r.type === "TimeStamp") marks.push([r.data?.message, r.startTime]);
    (r.children ?? []).forEach(findMarks);
  };
  records.forEach(findMarks);
  const from = marks.find(([m]) => m === "stream start")?.[1];
  const to = marks.find(([m]) => m === "stream end")?.[1];
  if (from === undefined || to === undefined) return { timelineMarksMissing: 1 };
  const ms = (r) => ((r.endTime ?? r.startTime) - r.startTime) * 1000;
  const tasks = records.filter((r) => r.startTime >= from && r.startTime <= to).map(ms);
  // Layout and style of the stream: asked for by the page's script (the updates' own, and any
  // reading of a size), or done by the engine for a frame (after a scroll, a content-visibility
  // change or a DOM change made outside an update), by tenth of the stream.
  const split = {};
  const add = (key, r) => {
    const t = (split[key] ??= { ms: 0, count: 0, tenths: Array(10).fill(0) });
    t.ms += ms(r);
    t.count++;
    t.tenths[Math.min(9, Math.floor(((r.startTime - from) / (to - from)) * 10))] += ms(r);
  };
  const walk = (r, inScript) => {
    if ((r.type === "Layout" || r.type === "RecalculateStyles") && r.startTime >= from && r.startTime <= to)
      add(`${r.type === "Layout" ? "layout" : "style"}${inScript ? "InScript" : "ForFrame"}`, r);
    (r.children ?? []).forEach((c) => walk(c, inScript || r.type === "FunctionCall" || r.type === "EventDispatch"));
  };
  records.forEach((r) => walk(r, false));
  const round = (x) => Math.round(x);
  return {
    mainThreadTasksOver50: tasks.filter((t) => t > 50).length,
    longestMainThreadTask: Math.round(Math.max(0, ...tasks)),
    timelineStyleAndLayout: Object.fromEntries(
      Object.entries(split).map(([k, v]) => [k, { ms: round(v.ms), count: v.count, tenths: v.tenths.map(round) }]),
    ),
  };
}

/** Records WebKit's timeline over the inspector's socket while `done` is pending. */
async function recordTimeline(port, done) {
  const records = [];
  let target;
  let onTarget;
  const targetSeen = new Promise((ok) => (onTarget = ok));
  let id = 0;
  const replies = new Map();
  // The handler is set before the socket opens: the first message may come with the opening.
  const onMessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.method === "Target.targetCreated") {
      target = msg.params.targetInfo.targetId;
      onTarget();
    } else if (msg.method === "Target.dispatchMessageFromTarget") {
      const inner = JSON.parse(msg.params.message);
      if (inner.id !== undefined) replies.get(inner.id)?.(inner);
      else if (inner.method === "Timeline.eventRecorded") records.push(inner.params.record);
    }
  };
  // The inspector lists the page once the browser has made it; a socket opened before that
  // never hears of it.
  let listed = false;
  for (let i = 0; i < 50 && !listed; i++) {
    await new Promise((ok) => setTimeout(ok, 200));
    listed = await fetch(`http://127.0.0.1:${port}/`)
      .then((r) => r.text())
      .then((t) => t.includes("/socket/1/1/WebPage"))
      .catch(() => false);
  }
  const ws = await new Promise((ok) => {
    const s = new WebSocket(`ws://127.0.0.1:${port}/socket/1/1/WebPage`);
    s.onmessage = onMessage;
    s.onopen = () => ok(s);
    s.onerror = () => ok(null);
  });
  if (!ws) throw new Error("no inspector socket");
  const send = (method, params = {}) =>
    new Promise((ok) => {
      replies.set(++id, ok);
      const message = JSON.stringify({ id, method, params });
      ws.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: target, message } }));
    });
  await targetSeen;
  // The page is opened from here (it waits on about:blank till then), and the recording starts
  // while it loads (a recording started before the navigation has no times); the stream starts
  // over a second after the load.
  await send("Page.enable");
  await send("Page.navigate", { url });
  await new Promise((ok) => setTimeout(ok, 500));
  await send("Timeline.setInstruments", { instruments: ["Timeline"] });
  await send("Timeline.start");
  const out = await done;
  await send("Timeline.stop");
  ws.close();
  return { ...out, ...streamTasks(records) };
}

async function webkitRun() {
  const r = result();
  const port = timeline ? await freePort() : 0;
  const env = timeline ? { ...process.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` } : process.env;
  const first = timeline ? "about:blank" : url;
  const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1280x800x24", MINIBROWSER, "--geometry=1280x800", first], {
    stdio: "ignore",
    detached: true,
    env,
  });
  try {
    return await (timeline ? recordTimeline(port, r) : r);
  } finally {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const engines = [
  ["Chromium", chromiumRun],
  ["WebKitGTK", webkitRun],
].filter(([name]) => !only || name.toLowerCase().startsWith(only));
const table = {};
for (const [name, fn] of engines) {
  const all = [];
  for (let i = 0; i < runs; i++) {
    const r = await fn().catch((e) => {
      console.error(`streaming benchmark, ${name}: ${e.message}`);
      process.exit(1);
    });
    if (smoke) {
      // Every figure of the stream and of the opened thread, for the whole small answer.
      const figures = ["updateP95", "maxFrameGap", "finalTextLatency", "oneRenderMs", "openThreadFirstPaintMs"];
      const missing = figures.filter((k) => !Number.isFinite(r[k]));
      if (r.answerBytes !== SMOKE_BYTES || !(r.updates > 0) || missing.length) {
        console.error(`streaming benchmark, ${name}: incomplete figures ${JSON.stringify(r)}`);
        process.exit(1);
      }
    }
    all.push(r);
    console.error(
      `${name} run ${i + 1}: p95 ${r.updateP95} ms, max gap ${r.maxFrameGap} ms, open ${r.openThreadFirstPaintMs} ms`,
    );
    // The slowest updates [ms, answer length] and longest frame gaps [ms, seconds into the stream].
    if (process.env.BENCH_DETAIL)
      console.error(
        JSON.stringify({
          slowest: r.slowestUpdates,
          gaps: r.longestGaps,
          last: r.lastUpdateLayout,
          update: r.update,
          style: r.style,
          layout: r.layout,
          explained: r.explained,
          timeline: r.timelineStyleAndLayout,
        }),
      );
  }
  const keys = Object.keys(all[0]).filter((k) => typeof all[0][k] === "number");
  table[name] = Object.fromEntries(keys.map((k) => [k, median(all.map((r) => r[k]))]));
  table[name].engine = all[0].engine;
}
console.log(JSON.stringify(table, null, 2));
server.close();
