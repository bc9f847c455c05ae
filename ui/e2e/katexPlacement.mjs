// How far the drawn parts of a formula, as answers draw it (`rowsInFlow`), lie from a copy with
// KaTeX's own offsets and positioning back: the largest difference in place (from the first
// part) or size, in CSS pixels, or a text when the two have not the same parts. `outer` is the
// formula, or its display box. Self-contained, so that a browser test can hand it to the page;
// the benchmark page imports it.
export function katexPlacementError(outer) {
  const STYLE = "katex-reference-style";
  if (!document.getElementById(STYLE)) {
    const style = document.createElement("style");
    style.id = STYLE;
    style.textContent =
      ".reference .katex .vlist, .reference .katex .katex-base, .reference .katex .vlist > span { position: relative !important }" +
      " .reference .katex .vlist > span > .pstrut { overflow: hidden !important }" +
      " .reference .katex .unmoved { position: relative !important }";
    document.head.append(style);
  }
  const copy = outer.cloneNode(true);
  for (const row of copy.querySelectorAll(".vlist-row")) {
    if (row.style.marginTop) row.style.top = row.style.marginTop;
    row.style.marginTop = row.style.marginBottom = "";
    row.classList.remove("vlist-row");
  }
  const box = document.createElement(outer.classList.contains("katex-display") ? "div" : "span");
  box.className = "reference";
  // The copy must not wrap where the formula, in its own box, runs on.
  box.style.cssText = "width: max-content; white-space: nowrap";
  box.append(copy);
  outer.after(box);
  try {
    // The drawn parts (the hidden MathML copy for screen readers has no place on screen).
    const leaves = (el) => [...el.querySelectorAll(".katex-html *")].filter((e) => e.children.length === 0);
    const [a, b] = [leaves(outer), leaves(copy)];
    if (a.length === 0 || a.length !== b.length) return `parts ${a.length} vs ${b.length}`;
    const [oa, ob] = [a[0], b[0]].map((e) => e.getBoundingClientRect());
    const at = (el, origin) => {
      const r = el.getBoundingClientRect();
      return [r.left - origin.left, r.top - origin.top, r.width, r.height];
    };
    let d = 0;
    a.forEach((e, i) => {
      const [p, q] = [at(e, oa), at(b[i], ob)];
      d = Math.max(d, ...p.map((v, k) => Math.abs(v - q[k])));
    });
    return d;
  } finally {
    box.remove();
  }
}
