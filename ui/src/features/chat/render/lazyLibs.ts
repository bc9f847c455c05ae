// KaTeX and highlight.js load on first use; components redraw once they are there. Results
// are cached by source text in small bounded maps, since the same formula or code block is
// drawn again and again while an answer streams.
import { useSyncExternalStore } from "react";
import { Lru } from "@/lib/lru";
import { rowsInFlow } from "./katexRows";

type Katex = typeof import("katex").default;
type Highlight = typeof import("./highlightLanguages").highlightCode;

let katex: Katex | null = null;
let highlight: Highlight | null = null;
let katexLoad: Promise<void> | null = null;
let highlightLoad: Promise<void> | null = null;
let version = 0;
const listeners = new Set<() => void>();

function notify() {
  version++;
  for (const l of [...listeners]) l();
}

export function loadKatex(): Promise<void> {
  katexLoad ??= Promise.all([import("katex"), import("katex/dist/katex.min.css")]).then(([m]) => {
    katex = m.default;
    notify();
  });
  return katexLoad;
}

export function loadHighlight(): Promise<void> {
  highlightLoad ??= import("./highlightLanguages").then((m) => {
    highlight = m.highlightCode;
    notify();
  });
  return highlightLoad;
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

/** Redraws the caller when a library finishes loading. */
export function useLibsVersion(): number {
  return useSyncExternalStore(subscribe, () => version);
}

const mathCache = new Lru<string, string>(500);
const codeCache = new Lru<string, string | null>(300);

/** KaTeX HTML of a formula, or null until KaTeX is loaded. */
export function renderMath(tex: string, display: boolean): string | null {
  if (!katex) {
    void loadKatex();
    return null;
  }
  const key = (display ? "D" : "I") + tex;
  let html = mathCache.get(key);
  if (html === undefined) {
    // A fresh macros object per formula: \gdef must not carry over into other messages.
    html = katex.renderToString(tex, {
      displayMode: display,
      throwOnError: false,
      strict: false,
      trust: false,
      errorColor: "currentColor",
      macros: {},
    });
    html = rowsInFlow(html);
    mathCache.set(key, html);
  }
  return html;
}

/** Highlighted HTML, null for an unknown language, undefined until highlight.js is loaded. */
export function renderCode(language: string, code: string): string | null | undefined {
  if (!highlight) {
    void loadHighlight();
    return undefined;
  }
  const key = language + "\u0000" + code;
  let html = codeCache.get(key);
  if (html === undefined) {
    html = highlight(language, code);
    codeCache.set(key, html);
  }
  return html;
}
