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
page.on("console", (m) => console.log(m.text()));
await page.goto(`http://127.0.0.1:${server.address().port}/stream.html?bytes=30000`);
await page.waitForFunction(() => document.getElementById("out").textContent.length > 0, null, { timeout: 120000 });
console.log(await page.evaluate(() => window.__blocks));
await browser.close(); server.close();
