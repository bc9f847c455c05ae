import { compile } from "tailwindcss";
import { describe, expect, it } from "vitest";
import { rewriteButLast } from "./siblingSpacing";

describe("rewriteButLast", () => {
  it.each([
    // Tailwind's minified output, and its nested form before minifying.
    [":where(.space-y-2>:not(:last-child)){margin:0}", ":where(.space-y-2>:has(+ *)){margin:0}"],
    [":where(.space-y-1\\.5>:not(:last-child)){}", ":where(.space-y-1\\.5>:has(+ *)){}"],
    [".divide-y { :where(& > :not(:last-child)) { x: 1 } }", ".divide-y { :where(& > :has(+ *)) { x: 1 } }"],
    // Every such rule in one sheet.
    [
      ":where(.space-x-4>:not(:last-child)){}:where(.divide-y>:not(:last-child)){}",
      ":where(.space-x-4>:has(+ *)){}:where(.divide-y>:has(+ *)){}",
    ],
    // Other uses of the last child are the author's own and stay.
    [".last\\:mb-0:last-child{}", ".last\\:mb-0:last-child{}"],
    [".a>li:not(:last-child){}", ".a>li:not(:last-child){}"],
    [":where(.a :not(:last-child)){}", ":where(.a :not(:last-child)){}"],
  ])("%s", (input, expected) => {
    expect(rewriteButLast(input)).toBe(expected);
  });
});

// The rewrite relies on how Tailwind writes these utilities; an update that writes them another
// way fails here instead of bringing back the restyle of whole answers in WebKit.
describe("Tailwind's all-but-last utilities", () => {
  it("are written as the rewrite expects, and none is left after it", async () => {
    const tailwind = await compile("@theme { --spacing: 0.25rem; }\n@tailwind utilities;", {
      base: ".",
      loadStylesheet: async () => ({ path: "", content: "", base: "" }),
    });
    const utilities = ["space-y-2", "space-x-1.5", "divide-y", "divide-x"];
    const css = tailwind.build(utilities);
    const out = rewriteButLast(css);
    for (const u of utilities) {
      const cls = "." + u.replace(".", "\\.");
      expect(css).toContain(`:where(${cls} > :not(:last-child))`);
      expect(out).toContain(`:where(${cls} > :has(+ *))`);
    }
    expect(out).not.toContain(":last-child");
  });
});
