// Where Markdown code begins and ends, as CommonMark reads it: fenced code blocks and inline
// code spans. The block splitter and the preparation steps that leave code alone (maths
// delimiters, citation markers) all ask here, so they never disagree about what is code.

export interface OpeningFence {
  /** Spaces before the fence (0 to 3). */
  indent: number;
  /** "`" or "~". */
  char: string;
  /** Length of the fence run (3 or more). */
  length: number;
  /** The rest of the line after the run, as written. */
  info: string;
}

// A line may end in the CR of a CRLF break; the info string keeps whatever follows the run.
const OPENING = /^( {0,3})(`{3,}|~{3,})([^]*)$/;
const CLOSING = /^ {0,3}(`{3,}|~{3,})[ \t]*\r?$/;

/** The fence `line` opens (no line break in it), or null. A backtick fence's info holds no backtick. */
export function openingFence(line: string): OpeningFence | null {
  const m = OPENING.exec(line);
  if (!m) return null;
  const [, indent, run, info] = m;
  if (run[0] === "`" && info.includes("`")) return null;
  return { indent: indent.length, char: run[0], length: run.length, info };
}

/** Whether `line` closes `open`: the same character, a run at least as long, only blanks after. */
export function closesFence(line: string, open: OpeningFence): boolean {
  const m = CLOSING.exec(line);
  return m !== null && m[1][0] === open.char && m[1].length >= open.length;
}

/** Whether `text` could open a fence at `lineStart`: a cheap test before a line is sliced. */
export function mayOpenFence(text: string, lineStart: number): boolean {
  let i = lineStart;
  while (i < lineStart + 3 && text[i] === " ") i++;
  const c = text[i];
  return (c === "`" || c === "~") && text[i + 1] === c && text[i + 2] === c;
}

/**
 * Where the fenced block opened by the line that ends at `openEnd` ends: the line break after
 * its closing line, or the text's end when it is not closed (yet).
 */
export function fencedBlockEnd(text: string, openEnd: number, open: OpeningFence): number {
  const n = text.length;
  let pos = openEnd + 1;
  while (pos < n) {
    let eol = text.indexOf("\n", pos);
    if (eol < 0) eol = n;
    if (mayOpenFence(text, pos) && closesFence(text.slice(pos, eol), open)) return eol;
    pos = eol + 1;
  }
  return n;
}

/**
 * The end of the code span whose opening backtick run starts at `i`: past the next run of
 * exactly as many backticks, or -1 when none follows (a span still being written).
 */
export function codeSpanEnd(text: string, i: number): number {
  const n = text.length;
  let j = i;
  while (j < n && text[j] === "`") j++;
  const length = j - i;
  let k = j;
  while (k < n) {
    const at = text.indexOf("`", k);
    if (at < 0) return -1;
    let e = at;
    while (e < n && text[e] === "`") e++;
    if (e - at === length) return e;
    k = e;
  }
  return -1;
}

/**
 * What starts at `i` of `text`: null for no code; else the end of what to step over, and
 * whether it is code. A fence opens only at a line start (an unclosed one runs to the end).
 * A backtick run that does not close (yet) is code to the end when `openSpanIsCode` (a
 * streaming text may close it later), else the run itself is plain text, as the parser reads a
 * finished one.
 */
export function codeAt(text: string, i: number, openSpanIsCode: boolean): { end: number; code: boolean } | null {
  const n = text.length;
  if ((i === 0 || text[i - 1] === "\n") && mayOpenFence(text, i)) {
    let eol = text.indexOf("\n", i);
    if (eol < 0) eol = n;
    const open = openingFence(text.slice(i, eol));
    if (open) return { end: fencedBlockEnd(text, eol, open), code: true };
  }
  if (text[i] !== "`") return null;
  const closed = codeSpanEnd(text, i);
  if (closed >= 0) return { end: closed, code: true };
  if (openSpanIsCode) return { end: n, code: true };
  let run = i;
  while (run < n && text[run] === "`") run++;
  return { end: run, code: false };
}
