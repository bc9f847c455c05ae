// Runs the streaming benchmark in Chromium (playwright-core, Debian's chromium) and in
// WebKitGTK (the app's engine, through its MiniBrowser under Xvfb), and prints the figures.
//   node bench/run.mjs [runs] [--only=chromium|webkit]
import { spawn, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
const dist = join(here, "dist");
const runs = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 3);
const only = process.argv.find((a) => a.startsWith("--only="))?.slice(7);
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
const url = `http://127.0.0.1:${server.address().port}/stream.html${process.env.BENCH_QUERY ?? ""}`;
const result = () =>
  new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error("no result within 180 s")), 180_000);
    pending = (r) => {
      clearTimeout(t);
      resolve(r);
    };
  });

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

async function webkitRun() {
  const r = result();
  const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1280x800x24", MINIBROWSER, "--geometry=1280x800", url], {
    stdio: "ignore",
    detached: true,
  });
  try {
    return await r;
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
    const r = await fn();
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
        }),
      );
  }
  const keys = Object.keys(all[0]).filter((k) => typeof all[0][k] === "number");
  table[name] = Object.fromEntries(keys.map((k) => [k, median(all.map((r) => r[k]))]));
  table[name].engine = all[0].engine;
}
console.log(JSON.stringify(table, null, 2));
server.close();
