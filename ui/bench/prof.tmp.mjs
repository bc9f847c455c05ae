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
const cdp = await page.context().newCDPSession(page);
await cdp.send("Profiler.enable");
await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
await cdp.send("Profiler.start");
await page.goto(`http://127.0.0.1:${server.address().port}/stream.html?bytes=30000`);
await page.waitForFunction(() => document.getElementById("out").textContent.length > 0, null, { timeout: 120000 });
const { profile } = await cdp.send("Profiler.stop");
const self = new Map();
const byId = new Map(profile.nodes.map((n) => [n.id, n]));
const dt = profile.timeDeltas; const counts = new Map();
profile.samples.forEach((id, i) => counts.set(id, (counts.get(id) ?? 0) + (dt[i] ?? 0)));
for (const [id, t] of counts) { const n = byId.get(id); const k = `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`; self.set(k, (self.get(k) ?? 0) + t / 1000); }
console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${v.toFixed(0)}ms ${k}`).join("\n"));
await browser.close(); server.close();
