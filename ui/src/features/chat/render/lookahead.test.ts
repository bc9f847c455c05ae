import { afterEach, describe, expect, it, vi } from "vitest";
import { BlockSplitter } from "@/lib/chat/blocks";
import type { ChatMessage } from "@/lib/chat/messages";
import { linkCitations, prepareBlock, type Source } from "@/lib/chat/prepare";
import type { ToolActivity } from "@/lib/chat/tools";

const asked: string[] = [];
vi.mock("./markdown", () => ({ parseAhead: (text: string) => asked.push(text) }));
const { lookahead } = await import("./lookahead");
const ahead = lookahead();

const sources: Source[] = [{ url: "https://example.org/a", title: "A", index: 1 }];
const ANSWER =
  "Intro with a citation [1].\n\n- one\n- two\n\n```rust\nfn main() {}\n\n// still code\n```\n\n" +
  "| a | b |\n|---|---|\n| 1 | 2 |\n\n$$\nx^2\n\n$$\n\nThe open end";

/** Feeds `text` in chunks of `size` to message `id`, whose drawn copy holds `tools`. */
function feed(id: string, text: string, size: number, tools?: ToolActivity[]) {
  const message = () => ({ id, role: "assistant", content: "", isStreaming: true, tools }) as ChatMessage;
  for (let i = 0; i < text.length; i += size) ahead.text(id, text.slice(i, i + size), message);
}

/** What the answer's drawing parses for its finished blocks, given the text it is drawn from. */
const drawn = (text: string, src: Source[]) =>
  new BlockSplitter().split(text, false).finished.map((b) => prepareBlock(src.length ? linkCitations(b, src) : b));

afterEach(() => {
  asked.length = 0;
  ahead.end();
});

describe("parsing streamed blocks ahead", () => {
  it.each([1, 7, 64, ANSWER.length])(
    "sends each finished block once, as the drawing prepares it (chunks of %i)",
    (size) => {
      ahead.start("a1");
      feed("a1", ANSWER, size, [{ callId: "c", name: "search_web", contentOffset: 0, sources }]);
      expect(asked).toEqual(drawn(ANSWER, sources));
      // The open block is never sent, nor the fence's inner blank line, nor the maths block's.
      expect(asked.some((t) => t.includes("open end"))).toBe(false);
      expect(asked).toHaveLength(5);
    },
  );

  it("follows the text after the last tool call, and only the current message", () => {
    ahead.start("a1");
    const before = "Searched for it.\n\n";
    const after = "Found **it**.\n\nNext.\n\nOpen";
    const tools: ToolActivity[] = [{ callId: "c", name: "search_web", contentOffset: before.length }];
    feed("a1", before, 5);
    feed("other", "Not this one.\n\n", 5);
    feed("a1", after, 5, tools);
    expect(asked).toEqual(["Searched for it.", ...drawn(after, [])]);
  });

  it("stops at the end of the stream and ignores text before a start", () => {
    feed("a1", "Too early.\n\nStill.\n\n", 4);
    ahead.start("a1");
    feed("a1", "Kept.\n\n", 4);
    ahead.end();
    feed("a1", "Too late.\n\n", 4);
    expect(asked).toEqual(["Kept."]);
  });
});
