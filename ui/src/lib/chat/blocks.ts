// Top-level Markdown blocks of a growing answer, so that a stream redraws only its last block.
// Blocks end at blank lines outside fenced code and "$$" formulas. The split of a text that
// grew by appending is continued from where its last block began, not redone, so an update
// of a long answer costs what its open block costs, not what the whole text costs.
import { closesFence, openingFence, type OpeningFence } from "@/lib/markdown/codeMarks";

export interface BlockSplit {
  text: string;
  /** Blocks that a later append cannot change. */
  finished: string[];
  /** Offset where the last (open) block begins. */
  openStart: number;
  /** The open block is a fenced code block that has not been closed yet. */
  openFence: boolean;
  /** Some finished block holds "data:" (in any case): inline file data may have been removed. */
  finishedData: boolean;
}

const DATA = /data:/i;

/**
 * Whether `text` is `prev.text` with more appended. A caller that knows its text only grows at
 * the end (a streaming answer) passes `growing`: then only the open block is compared, since
 * comparing the whole text would make every update cost as much as the answer is long.
 */
function continues(text: string, prev: BlockSplit, growing: boolean): boolean {
  if (text.length < prev.text.length) return false;
  if (!growing) return text.startsWith(prev.text);
  return text.startsWith(prev.text.slice(prev.openStart), prev.openStart);
}

export function splitBlocks(text: string, prev?: BlockSplit, growing = false): BlockSplit {
  let finished: string[] = [];
  let finishedData = false;
  let from = 0;
  if (prev && continues(text, prev, growing)) {
    finished = prev.finished;
    finishedData = prev.finishedData;
    from = prev.openStart;
  }
  const added: string[] = [];
  let blockStart = -1;
  let fence: OpeningFence | null = null;
  let inMath = false;
  let pos = from;
  const n = text.length;
  while (pos < n) {
    let eol = text.indexOf("\n", pos);
    if (eol < 0) eol = n;
    const line = text.slice(pos, eol);
    if (fence) {
      if (closesFence(line, fence)) fence = null;
    } else if (inMath) {
      if (line.includes("$$")) inMath = false;
    } else if (line.trim() === "") {
      if (blockStart >= 0) {
        added.push(text.slice(blockStart, pos).replace(/\n$/, ""));
        blockStart = -1;
      }
    } else {
      if (blockStart < 0) blockStart = pos;
      fence = openingFence(line);
      if (!fence) {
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
    finishedData: finishedData || added.some((b) => DATA.test(b)),
  };
}

/** Footnotes and reference definitions reach across blocks: such text is drawn as one document. */
export function needsWholeDocument(text: string): boolean {
  return /\[\^[^\]\n]{1,100}\]/.test(text) || /^ {0,3}\[[^\]\n]{1,200}\]:/m.test(text);
}

/** Keeps the last split so that a text that grew by appending is split from its open block on. */
export class BlockSplitter {
  private last: BlockSplit | undefined;
  /** `growing`: the caller knows the text changed only by appending (see `splitBlocks`). */
  split(text: string, growing = false): BlockSplit {
    this.last = splitBlocks(text, this.last, growing);
    return this.last;
  }
}

/**
 * A block that is one closed fenced code block and nothing more, read as the Markdown parser
 * reads it: the language (the info string's first word) and the code as the drawing gets it
 * (its lines, each followed by a line break). A finished code block is then drawn without a
 * Markdown parse. Null for anything else, and for what is left to the parser: tabs in an
 * indented fence, escapes or entities in the info string, carriage returns, a maths fence.
 */
export function fencedCode(block: string): { language: string; code: string } | null {
  if (block.includes("\r")) return null;
  const lines = block.split("\n");
  if (lines.length < 2) return null;
  const open = openingFence(lines[0]);
  if (!open) return null;
  const info = open.info.replace(/^[ \t]+|[ \t]+$/g, "");
  if (/[\\&]/.test(info)) return null;
  const language = info.split(/[ \t]/)[0];
  if (language === "math") return null;
  const closes = (line: string) => closesFence(line, open);
  const last = lines.length - 1;
  if (!closes(lines[last])) return null;
  const body: string[] = [];
  for (let i = 1; i < last; i++) {
    const line = lines[i];
    if (closes(line)) return null;
    let cut = 0;
    while (cut < open.indent && line[cut] === " ") cut++;
    if (open.indent > 0 && line[cut] === "\t") return null;
    body.push(line.slice(cut));
  }
  return { language, code: body.length === 0 ? "" : body.join("\n") + "\n" };
}
