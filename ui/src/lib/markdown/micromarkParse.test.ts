import { describe, expect, it } from "vitest";
import { parse as freshParse, postprocess, preprocess } from "micromark";
import { gfm } from "micromark-extension-gfm";
import { math } from "micromark-extension-math";
import { parse } from "./micromarkParse";

const extensions = [gfm(), math({ singleDollarTextMath: true })];

function events(text: string, make: typeof freshParse): string[] {
  return postprocess(
    make({ extensions })
      .document()
      .write(preprocess()(text, undefined, true)),
  ).map(([kind, token]) => `${kind} ${token.type}`);
}

describe("reused micromark parser", () => {
  it("reuses one parser per extension list", () => {
    expect(parse({ extensions })).toBe(parse({ extensions }));
  });

  // Each document after the first is parsed by the reused parser; none may see what an earlier
  // document defined (link definitions, footnote labels, lazy lines).
  it.each([
    ["a link definition", "[a]: https://example.com\n", "[a] and [a][]"],
    ["a footnote label", "[^n]: note\n", "text[^n]"],
    ["a lazy line", "> quoted\nlazy\n\n- item\nlazy", "| a |\n|---|\nnot lazy"],
    ["a table after a paragraph", "para\n\n| x | y |\n|---|---|\n| 1 | 2 |", "$x$ and $$\ny\n$$"],
  ])("forgets %s", (_, first, second) => {
    expect(events(first, parse)).toEqual(events(first, freshParse));
    expect(events(second, parse)).toEqual(events(second, freshParse));
  });
});
