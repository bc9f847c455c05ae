// KaTeX's formulas with few layers. This rewrites KaTeX's own HTML by its class names and the
// inline offsets it writes (`.vlist` rows, `.delimcenter`, `.op-symbol`), and `index.css` sets
// those parts back into the flow; `katexRows.test.ts` checks what it relies on in the KaTeX
// version installed, and a browser test compares the placing with KaTeX's own.

/**
 * KaTeX places the rows of every stacked part (fractions, scripts, limits, roots) with
 * `position: relative` and a negative `top`, so each row is a layer of its own; WebKit pays for
 * every layer of the page on each layout, those in answers scrolled out of view too, and a long
 * answer with maths holds thousands. The rows have no height, so a negative top margin with the
 * same bottom margin puts each at the same place (between two rows a positive and a negative
 * margin add up as the offsets do), and the styles keep such rows in the flow. Centred
 * delimiters and operator symbols are positioned for the sake of a `top` that is most often
 * absent or zero; those that are not moved are marked to stay in the flow too.
 */
export function rowsInFlow(html: string): string {
  const rows = html.includes("vlist");
  const symbols = html.includes("delimcenter") || html.includes("op-symbol");
  if ((!rows && !symbols) || typeof document === "undefined") return html;
  const t = document.createElement("template");
  t.innerHTML = html;
  for (const row of t.content.querySelectorAll<HTMLElement>(".vlist > span")) {
    const top = row.style.top;
    // A row moved down (none here so far) keeps its offset.
    if (top && !top.startsWith("-")) continue;
    if (top) {
      row.style.removeProperty("top");
      row.style.marginTop = top;
      row.style.marginBottom = top.slice(1);
    }
    row.classList.add("vlist-row");
  }
  for (const symbol of t.content.querySelectorAll<HTMLElement>(".delimcenter, .op-symbol")) {
    const top = symbol.style.top;
    if (top && parseFloat(top) !== 0) continue;
    symbol.style.removeProperty("top");
    symbol.style.removeProperty("position");
    symbol.classList.add("unmoved");
  }
  return t.innerHTML;
}
