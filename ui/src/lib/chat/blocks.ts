// Top-level Markdown blocks of a growing answer, so that a stream redraws only its last block.
// Blocks end at blank lines outside fenced code and "$$" formulas. The split of a text that
// grew by appending is continued from where its last block began, not redone.

export interface BlockSplit {
  text: string;
  /** Blocks that a later append cannot change. */
  finished: string[];
  /** Offset where the last (open) block begins. */
  openStart: number;
  /** The open block is a fenced code block that has not been closed yet. */
  openFence: boolean;
}

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;

export function splitBlocks(text: string, prev?: BlockSplit): BlockSplit {
  let finished: string[] = [];
  let from = 0;
  if (prev && text.length >= prev.text.length && text.startsWith(prev.text)) {
    finished = prev.finished;
    from = prev.openStart;
  }
  const added: string[] = [];
  let blockStart = -1;
  let fence: { ch: string; len: number } | null = null;
  let inMath = false;
  let pos = from;
  const n = text.length;
  while (pos < n) {
    let eol = text.indexOf("\n", pos);
    if (eol < 0) eol = n;
    const line = text.slice(pos, eol);
    if (fence) {
      const m = FENCE_OPEN.exec(line);
      if (m && m[1][0] === fence.ch && m[1].length >= fence.len && line.slice(m[0].length).trim() === "") fence = null;
    } else if (inMath) {
      if (line.includes("$$")) inMath = false;
    } else if (line.trim() === "") {
      if (blockStart >= 0) {
        added.push(text.slice(blockStart, pos).replace(/\n$/, ""));
        blockStart = -1;
      }
    } else {
      if (blockStart < 0) blockStart = pos;
      const m = FENCE_OPEN.exec(line);
      if (m) fence = { ch: m[1][0], len: m[1].length };
      else {
        const t = line.trim();
        if (t.startsWith("$$") && t.indexOf("$$", 2) < 0) inMath = true;
      }
    }
    pos = eol + 1;
  }
  const openStart = blockStart >= 0 ? blockStart : n;
  return {
    text,
    finished: added.length > 0 ? [...finished, ...added] : finished,
    openStart,
    openFence: fence !== null,
  };
}

/** Footnotes and reference definitions reach across blocks: such text is drawn as one document. */
export function needsWholeDocument(text: string): boolean {
  return /\[\^[^\]\n]{1,100}\]/.test(text) || /^ {0,3}\[[^\]\n]{1,200}\]:/m.test(text);
}

/** Keeps the last split so that a text that grew by appending is split from its open block on. */
export class BlockSplitter {
  private last: BlockSplit | undefined;
  split(text: string): BlockSplit {
    this.last = splitBlocks(text, this.last);
    return this.last;
  }
}
