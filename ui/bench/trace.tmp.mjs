import { chromium } from "playwright-core";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { join, extname } from "node:path";
const dist = "/work/wt/uichat/ui/bench/dist";
const server = createServer(async (req, res) => {
  if (req.method === "POST") { res.end("ok"); return; }
  const p = new URL(req.url, "http://x").pathname;
  try { const b = await readFile(join(dist, p)); res.writeHead(200, {"content-type": {".html":"text/html",".js":"text/javascript",".css":"text/css"}[extname(p)] ?? "application/octet-stream"}); res.end(b);} catch { res.writeHead(404); res.end(); }
});
await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
const page = await browser.newPage();
await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
await page.goto(`http://127.0.0.1:${server.address().port}/stream.html?bytes=30000`);
await page.waitForFunction(() => document.getElementById("out").textContent.length > 0, null, { timeout: 120000 });
const buf = await browser.stopTracing();
const events = JSON.parse(buf.toString()).traceEvents;
const lay = events.filter((e) => e.name === "Layout" && e.dur > 3000).filter((_, i) => i % 25 === 0).slice(0, 20).map((e) => ({ dur: e.dur / 1000, ...e.args?.beginData, root: e.args?.endData?.layoutRoots?.length })); console.log(JSON.stringify(lay));
const sum = new Map(); const max = new Map();
for (const e of events) if (e.ph === "X" && e.dur) { sum.set(e.name, (sum.get(e.name) ?? 0) + e.dur / 1000); max.set(e.name, Math.max(max.get(e.name) ?? 0, e.dur / 1000)); }
console.log([...sum].sort((a, b) => b[1] - a[1]).slice(0, 15).map(([k, v]) => `${v.toFixed(0)}ms total, max ${max.get(k).toFixed(0)} ${k}`).join("\n"));
console.log(await page.evaluate(() => document.getElementById("out").textContent));
await browser.close(); server.close();
