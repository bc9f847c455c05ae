// Build plugin: Tailwind's space-x/y and divide-x/y put their margin or border on every child
// but the last, with a zero-specificity rule ":where(.space-y-2 > :not(:last-child))". WebKit
// cannot rule such a selector out by the element's ancestors, so it tests ":last-child" on every
// element of the page and marks every parent as depending on which child is last; appending an
// element then restyles the previous last child with everything it holds. In the chat that is a
// whole answer (thousands of elements, about 0.4 s) when its buttons appear, and a block group
// of a streaming answer whenever the next one starts. "Followed by an element" (":has(+ *)")
// selects the same children and leaves the parents alone.
import type { Plugin } from "vite";

const BUT_LAST = /(:where\((?:&|\.[\w\\.-]+)\s*>\s*):not\(:last-child\)\)/g;

/** `css` with every "all children but the last" utility selector written as ":has(+ *)". */
export function rewriteButLast(css: string): string {
  return css.replace(BUT_LAST, "$1:has(+ *))");
}

export function siblingSpacing(): Plugin {
  return {
    name: "sibling-spacing",
    enforce: "pre",
    transform: {
      // Only style sheets reach the callback.
      filter: { id: /\.css($|\?)/ },
      handler(code) {
        if (!code.includes(":not(:last-child)")) return null;
        const out = rewriteButLast(code);
        return out === code ? null : { code: out, map: null };
      },
    },
  };
}
