// Page-side measurements for the accessibility suites: WCAG contrast of text, borders, focus
// rings and icons against what is really behind them (backgrounds composited up the tree,
// opacity included), with every CSS colour resolved by the browser itself through a canvas.

/** Installs window.__contrast in the page. */
export function installContrast(page) {
  return page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    const rgba = (color) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = "#000";
      ctx.fillStyle = color;
      ctx.fillRect(0, 0, 1, 1);
      const d = ctx.getImageData(0, 0, 1, 1).data;
      return [d[0], d[1], d[2], d[3] / 255];
    };
    const over = (top, bottom) => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a)).concat(1);
    };
    const opacityOf = (el) => {
      let o = 1;
      for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
      return o;
    };
    /** The opaque colour behind `el`'s own content: its background and its ancestors', composited. */
    const backdrop = (el, includeSelf = true) => {
      const layers = [];
      for (let e = includeSelf ? el : el.parentElement; e; e = e.parentElement) {
        const c = rgba(getComputedStyle(e).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] >= 1) break;
      }
      let out = [255, 255, 255, 1];
      for (const l of layers.reverse()) out = over(l, out);
      return out;
    };
    const lum = ([r, g, b]) => {
      const f = (v) => {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const ratio = (a, b) => {
      const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
      return (x + 0.05) / (y + 0.05);
    };
    window.__contrast = {
      /** Text colour (or an icon's currentColor) against its backdrop; `shown` measures a control
       * that is faded out until hovered or focused as it looks when it shows. */
      text(el, pseudo, shown = false) {
        const c = rgba(getComputedStyle(el, pseudo).color);
        const bg = backdrop(el);
        return ratio(over([c[0], c[1], c[2], c[3] * (shown ? 1 : opacityOf(el))], bg), bg);
      },
      /** A control's border against what surrounds the control. */
      border(el) {
        const c = rgba(getComputedStyle(el).borderTopColor);
        const bg = backdrop(el, false);
        return ratio(over([c[0], c[1], c[2], c[3] * opacityOf(el)], bg), bg);
      },
      /** The focus indicator (ring shadow or outline) against what surrounds the control. */
      ring(el) {
        const s = getComputedStyle(el);
        const colors = (s.boxShadow.match(/(rgba?|oklch|oklab|lab|lch|color|hsla?)\([^)]*\)/g) ?? []).concat(
          s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0 ? [s.outlineColor] : [],
        );
        const bg = backdrop(el, false);
        // The most visible of the indicator's layers (Tailwind stacks transparent ones).
        return Math.max(0, ...colors.map((c) => ratio(over(rgba(c), bg), bg)));
      },
    };
  });
}

/**
 * Measures each role present on the page: [{role, text, kind, ratio, min}]. Roles absent from
 * the current screen are skipped; a screen's caller checks that its key roles were found.
 */
export function measureRoles(page) {
  return page.evaluate(() => {
    const C = window.__contrast;
    const out = [];
    const add = (role, el, kind, min, pseudo, shown) => {
      if (!el || el.getClientRects().length === 0) return;
      const r = kind === "border" ? C.border(el) : kind === "ring" ? C.ring(el) : C.text(el, pseudo, shown);
      out.push({
        role,
        text: (el.textContent || el.getAttribute("placeholder") || "").trim().slice(0, 40),
        kind,
        ratio: r,
        min,
      });
    };
    const all = (sel) => [...document.querySelectorAll(sel)].filter((e) => e.getClientRects().length > 0);
    add("heading", document.querySelector("h1"), "text", 4.5);
    for (const p of all("main p, main dt, main dd, main label, main li span, main h2"))
      add("body text", p, "text", 4.5);
    for (const b of all("main button")) {
      if (b.querySelector("svg") && !b.textContent.trim()) add("icon button", b, "text", 3, undefined, true);
      else add(b.disabled ? "disabled button" : "button", b, "text", 4.5);
      if (
        !b.disabled &&
        getComputedStyle(b).borderTopStyle !== "none" &&
        parseFloat(getComputedStyle(b).borderTopWidth) > 0
      )
        add("button border", b, "border", 3);
    }
    for (const i of all("main input:not([type=checkbox]):not([hidden])")) {
      add("input border", i, "border", 3);
      if (i.value === "" && i.placeholder) add("placeholder", i, "text", 4.5, "::placeholder");
    }
    for (const svg of all("main svg.lucide")) {
      if (svg.closest("button")) continue;
      add("icon", svg, "text", 3);
    }
    for (const e of all("main [id$=-error], main [role=alert]")) add("error text", e, "text", 4.5);
    return out;
  });
}
