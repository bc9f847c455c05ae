import { describe, expect, it } from "vitest";
import { micromark } from "micromark";
import { gfm, gfmHtml } from "micromark-extension-gfm";
import { math, mathHtml } from "micromark-extension-math";
import { splitBlocks } from "@/lib/chat/blocks";
import { linkCitations, normaliseMathDelimiters } from "@/lib/chat/prepare";

/** Whether the Markdown parser reads the text's last line ("M") as code. */
function parserSaysCode(text: string): boolean {
  const html = micromark(text.replace(/M$/, "QQ"), {
    extensions: [gfm(), math({ singleDollarTextMath: true })],
    htmlExtensions: [gfmHtml(), mathHtml()],
  });
  const before = html.slice(0, html.indexOf("QQ"));
  return before.split("<code").length > before.split("</code>").length;
}

const sources = [{ url: "https://example.com/a", title: "A" }];

// Every scan of Markdown code reads fences and spans as the parser does: the block splitter,
// the maths normaliser and the citation linker. Each text ends in a line "M": code or not?
// The normaliser alone reads a backtick run that has not closed as code to the end, since a
// streaming answer may close it later.
describe("code as every scanner reads it", () => {
  it.each([
    ["closed fence", "```\na\n```\nM", false],
    ["closed by a longer run", "```\na\n````\nM", false],
    ["a shorter run does not close", "````\na\n```\nM", true],
    ["another character does not close", "```\na\n~~~\nM", true],
    ["tilde fence closed by a longer run", "~~~\na\n~~~~\nM", false],
    ["closer indented by three", "```\na\n   ```\nM", false],
    ["closer indented by four does not close", "```\na\n    ```\nM", true],
    ["text after the run does not close", "```\na\n``` x\nM", true],
    ["blanks after the run close", "```\na\n```  \nM", false],
    ["opener indented by two", "  ```\na\n  ```\nM", false],
    ["a fence opened after a closed one", "```\na\n```\n```\nM", true],
    ["unclosed fence", "```py\na\n\nM", true],
    ["backticks mid-line open no fence", "text ``` no fence\nM", false, "open span"],
    ["a backtick in the info string: no fence", "``` a`b\nM", false, "open span"],
    ["a tilde fence may hold backticks in its info", "~~~ a`b\nc\n~~~\nM", false],
    ["crlf line ends", "```\r\na\r\n```\r\nM", false],
  ])("%s", (_name, text, code, openSpan?: string) => {
    expect(parserSaysCode(text)).toBe(code);
    expect(splitBlocks(text).openFence).toBe(code);
    const math = text.replace(/M$/, "\\(m\\)");
    expect(normaliseMathDelimiters(math) === math).toBe(code || openSpan !== undefined);
    const cite = text.replace(/M$/, "[1]");
    expect(linkCitations(cite, sources) === cite).toBe(code);
  });
});
