// What `rowsInFlow` and the KaTeX rules of `index.css` rely on in the installed KaTeX. A KaTeX
// update that changes one of these fails here, not silently in the look of every formula.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import katex from "katex";
import { describe, expect, it } from "vitest";

const require = createRequire(import.meta.url);
const css = readFileSync(require.resolve("katex/dist/katex.min.css"), "utf8");
const html = katex.renderToString(String.raw`\frac{a}{b} + \left( x \right) + \sum_{i=1}^n i^2 + \sqrt{y}`, {
  throwOnError: false,
});

describe("KaTeX as rowsInFlow reads it", () => {
  it("positions the parts that are moved back into the flow", () => {
    for (const rule of [
      ".katex .vlist>span{display:block;height:0;position:relative}",
      ".katex .vlist>span>.pstrut{overflow:hidden;",
      ".katex .vlist{display:table-cell;position:relative;",
      ".katex .katex-base{position:relative;",
      ".katex .delimcenter,.katex .op-symbol{position:relative}",
    ])
      expect(css).toContain(rule);
  });

  it("places each row of a stack by a negative inline top, each part of a row after a strut", () => {
    const rows = [...html.matchAll(/<span class="vlist" style="height:[^"]*">((?:<span style="[^"]*">)?)/g)];
    expect(rows.length).toBeGreaterThan(0);
    const firstRows = rows.map((m) => m[1]).filter(Boolean);
    expect(firstRows.length).toBeGreaterThan(2);
    for (const row of firstRows) expect(row).toMatch(/^<span style="top:-[\d.]+em;/);
    expect(html).toMatch(/<span style="top:-[\d.]+em;[^"]*"><span class="pstrut" style="height:[\d.]+em;"><\/span>/);
    expect(html).toContain('<span class="katex-html" aria-hidden="true"><span class="katex-base">');
  });

  it("writes centred delimiters and operator symbols with a zero top", () => {
    expect(html).toMatch(/<span class="mopen delimcenter" style="top:0em;">\(/);
    expect(html).toMatch(/<span class="mop op-symbol small-op" style="position:relative;top:0em;">∑/);
  });
});
