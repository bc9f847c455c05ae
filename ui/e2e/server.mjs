// A tiny static server for the built interface: files from dist/, any other path answered
// with index.html (as the native shell does), loopback only.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

export async function startServer(root) {
  const base = resolve(root);
  const indexHtml = await readFile(join(base, "index.html"));
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? "/", "http://127.0.0.1");
      let path = decodeURIComponent(url.pathname);
      if (path.endsWith("/")) path = path.slice(0, -1);
      if (path === "") path = "/index.html";
      const file = normalize(join(base, path));
      if (file.startsWith(base + sep)) {
        const st = await stat(file).catch(() => null);
        if (st?.isFile()) {
          res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
          res.end(await readFile(file));
          return;
        }
      }
      res.writeHead(200, { "content-type": TYPES[".html"] });
      res.end(indexHtml);
    } catch (e) {
      res.writeHead(500);
      res.end(String(e));
    }
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((ok) => server.close(ok)) };
}
