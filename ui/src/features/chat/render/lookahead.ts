// Follows a streaming answer's text as it arrives and parses each block that closes in a
// worker (`parseAhead`), so that the update that draws the block finds its tree instead of
// parsing it on the main thread. It splits and prepares the text as the answer's drawing does
// (`ChatMarkdown`: the last text segment, blocks, citations); where it guesses wrong (tools or
// sources still waiting in the batch) the drawing simply parses the block itself.
import { useEffect } from "react";
import { BlockSplitter } from "@/lib/chat/blocks";
import { linkCitations, prepareBlock } from "@/lib/chat/prepare";
import type { TextAheadFeed, TextAheadListener } from "@/lib/chat/textAhead";
import { collectSources, segmentMessage } from "@/lib/chat/tools";
import { parseAhead } from "./markdown";

interface Following {
  id: string;
  text: string;
  /** Where the last text segment starts, and its splitter. */
  segmentStart: number;
  splitter: BlockSplitter;
  /** Finished blocks of the segment already sent. */
  sent: number;
}

/** A listener that follows one streaming answer at a time. */
export function lookahead(): TextAheadListener {
  let following: Following | null = null;
  return {
    start(messageId) {
      following = { id: messageId, text: "", segmentStart: 0, splitter: new BlockSplitter(), sent: 0 };
    },
    text(messageId, chunk, message) {
      const f = following;
      if (!f || f.id !== messageId || !chunk) return;
      f.text += chunk;
      const m = message();
      const segments = segmentMessage(f.text, m?.tools);
      const last = segments[segments.length - 1];
      if (!last || last.kind !== "text") return;
      const start = f.text.length - last.text.length;
      if (start !== f.segmentStart) {
        f.segmentStart = start;
        f.splitter = new BlockSplitter();
        f.sent = 0;
      }
      const split = f.splitter.split(last.text, true);
      if (split.finished.length <= f.sent) return;
      const sources = collectSources(m?.tools);
      for (let i = f.sent; i < split.finished.length; i++) {
        const block = split.finished[i];
        parseAhead(prepareBlock(sources.length > 0 ? linkCitations(block, sources) : block));
      }
      f.sent = split.finished.length;
    },
    end() {
      following = null;
    },
  };
}

/** Parses ahead what `feed` tells while the caller is mounted (no feed: nothing is parsed ahead). */
export function useParseAhead(feed: TextAheadFeed | undefined): void {
  useEffect(() => feed?.subscribe(lookahead()), [feed]);
}
