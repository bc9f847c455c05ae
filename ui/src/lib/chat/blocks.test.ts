import { describe, expect, it } from "vitest";
import type { Code, Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { fencedCode, splitBlocks } from "./blocks";

const parser = unified().use(remarkParse).use(remarkGfm).use(remarkMath, { singleDollarTextMath: true });

/** What the Markdown parser makes of a block: its code block alone, or null. */
function parsed(block: string): { language: string; code: string } | null {
  const root = parser.runSync(parser.parse(block)) as Root;
  if (root.children.length !== 1 || root.children[0].type !== "code") return null;
  const node = root.children[0] as Code;
  // The drawing gets the code with a line break after its last line, as the HTML tree has it.
  return { language: node.lang ?? "", code: node.value ? node.value + "\n" : "" };
}

describe("fencedCode", () => {
  it.each([
    ["```rust\nfn main() {}\n```", true],
    ["~~~\nplain\n~~~", true],
    ["```\n```", true],
    ["```py\n\na\n\n```", true],
    ["```js extra words\nx\n````  ", true],
    ["  ```\n  a\n b\nc\n   ```", true],
    ["```\na\n~~~\n```", true],
    ["```mermaid\ngraph TD\n```", true],
    // Not one closed code block.
    ["```\nnot closed", false],
    ["````\na\n```", false],
    ["```\na\n```\nafter", false],
    ["```\na\n```\n```\nb\n```", false],
    ["``` a`b\nx\n```", false],
    ["    ```\nindented code\n```", false],
    ["para\n```\na\n```", false],
    // Left to the parser.
    ["```math\nx^2\n```", false],
    ["```c&amp;\nx\n```", false],
    ["```a\\_b\nx\n```", false],
    ["  ```\n\tx\n```", false],
    ["```\r\na\r\n```", false],
  ])("%j", (block, drawn) => {
    const mine = fencedCode(block);
    expect(mine !== null).toBe(drawn);
    // Whatever it reads as a code block, the parser reads the same way.
    if (mine) expect(mine).toEqual(parsed(block));
  });
});

describe("splitBlocks fences", () => {
  // Blocks and whether the last is a fence still open; the maths normaliser reads the same fences.
  it.each([
    ["```\na\n````\n\nb", ["```\na\n````"], false],
    ["~~~\na\n\n~~~\n\nb", ["~~~\na\n\n~~~"], false],
    ["````\n```\n\n```\n````\n\nb", ["````\n```\n\n```\n````"], false],
    ["````\na\n```\n\nb", [], true],
    ["```\na\n~~~\n\nb", [], true],
    ["```\na\n``` x\n\nb", [], true],
    ["```\na\n   ```  \n\nb", ["```\na\n   ```  "], false],
    ["``` a`b\n\nc", ["``` a`b"], false],
    ["```\r\na\r\n```\r\n\nb", ["```\r\na\r\n```\r"], false],
  ])("%j", (text, finished, openFence) => {
    const split = splitBlocks(text);
    expect(split.finished).toEqual(finished);
    expect(split.openFence).toBe(openFence);
  });
});
