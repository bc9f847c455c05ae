// Preparation of answer text before it is parsed as Markdown, and the address rules of
// rendered answers. Every scanner here is linear in its input: they run on each streamed
// change of a long answer, and hostile text must not make them quadratic.
import { codeAt } from "@/lib/markdown/codeMarks";

export interface Source {
  url: string;
  title: string;
  index?: number;
}

export const CITE_SCHEME = "tavro-cite:";
export const DATA_REMOVED_NOTE = "The file was not saved. Ask for it again.";

/** The address as an http(s) link target, or null when it may not become a link. */
export function safeHttpUrl(address: string | null | undefined): string | null {
  if (!address) return null;
  try {
    const u = new URL(address);
    if (u.protocol !== "http:" && u.protocol !== "https:") return null;
    return u.href;
  } catch {
    return null;
  }
}

const ALLOWED_SCHEMES = new Set(["http", "https", "irc", "ircs", "mailto", "xmpp"]);

/** The address filter of rendered answers: what may stand in an href or src. */
export function urlTransform(address: string): string {
  if (address.startsWith(CITE_SCHEME)) return address;
  const colon = address.indexOf(":");
  if (colon < 0) return address;
  for (const stop of ["/", "?", "#"]) {
    const at = address.indexOf(stop);
    if (at >= 0 && at < colon) return address;
  }
  return ALLOWED_SCHEMES.has(address.slice(0, colon).toLowerCase()) ? address : "";
}

/** "tavro-cite:" and the address, encoded so that no character can end a Markdown link early. */
export function citeAddress(url: string): string {
  return CITE_SCHEME + encodeURIComponent(url).replace(/\(/g, "%28").replace(/\)/g, "%29");
}

/** The cited address of a "tavro-cite:" link, or null when it does not decode. */
export function decodeCite(address: string): string | null {
  if (!address.startsWith(CITE_SCHEME)) return null;
  try {
    return decodeURIComponent(address.slice(CITE_SCHEME.length));
  } catch {
    return null;
  }
}

function hostOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return "";
  }
}

export function hostWithoutWww(address: string): string {
  return hostOf(address).replace(/^www\./i, "");
}

const SECOND_LEVEL = new Set(["co", "com", "org", "net", "gov", "edu", "ac", "or", "ne", "go"]);

/** The site's own name from an address: "www.bbc.co.uk" gives "bbc", "example.com" "example". */
export function siteLabel(address: string): string {
  const host = hostWithoutWww(address);
  if (!host) return "";
  if (!/[a-z]/i.test(host)) return host;
  let labels = host.split(".");
  const n = labels.length;
  if (n >= 3 && SECOND_LEVEL.has(labels[n - 2].toLowerCase()) && /^[a-z]{2,3}$/i.test(labels[n - 1])) {
    labels = labels.slice(0, n - 2);
  } else if (n >= 2 && /^[a-z]{2,24}$/i.test(labels[n - 1])) {
    labels = labels.slice(0, n - 1);
  }
  for (let i = labels.length - 1; i >= 0; i--) if (labels[i]) return labels[i];
  return "";
}

function cleanLabel(text: string): string {
  return text
    .replace(/[[\]\\]/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

function cut(text: string, max: number): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  return chars.slice(0, max).join("").trimEnd() + "…";
}

export function citationLabel(source: Source): string {
  const site = cleanLabel(siteLabel(source.url));
  if (site) return cut(site, 22);
  const title = cleanLabel(source.title.split(/\s[-–—|·]\s/)[0] ?? "");
  if (title) return cut(title, 28);
  const host = cleanLabel(hostWithoutWww(source.url));
  return host || source.url;
}

/** Number -> source: a source's `index`, else its position from 1; the first keeps a number. */
export function numberSources(sources: readonly Source[]): Map<number, Source> {
  const map = new Map<number, Source>();
  sources.forEach((s, i) => {
    const n = typeof s.index === "number" ? s.index : i + 1;
    if (!map.has(n)) map.set(n, s);
  });
  return map;
}

/** Passes the parts of `text` outside Markdown code through `onPlain`. */
function forEachPlainPart(text: string, onPlain: (s: string) => string): string {
  let out = "";
  let plainStart = 0;
  let i = 0;
  const n = text.length;
  while (i < n) {
    const at = codeAt(text, i, false);
    if (!at) {
      i++;
    } else if (at.code) {
      out += onPlain(text.slice(plainStart, i)) + text.slice(i, at.end);
      i = plainStart = at.end;
    } else {
      i = at.end;
    }
  }
  return out + onPlain(text.slice(plainStart));
}

/** Turns citation markers like "[2]" into links to their sources, outside code. */
export function linkCitations(text: string, sources: readonly Source[]): string {
  if (!text || sources.length === 0 || !text.includes("[")) return text;
  const byNumber = numberSources(sources);
  const links = new Map<number, string>();
  return forEachPlainPart(text, (part) =>
    part.replace(/\[(\d{1,3})\](?![([])/g, (marker, digits: string) => {
      const n = Number(digits);
      const src = byNumber.get(n);
      if (!src) return marker;
      let link = links.get(n);
      if (link === undefined) {
        link = `[${citationLabel(src)}](${citeAddress(src.url)})`;
        links.set(n, link);
      }
      return link;
    }),
  );
}

/** "\[ … \]" becomes a display formula and "\( … \)" an inline one, outside code. */
export function normaliseMathDelimiters(text: string): string {
  if (!text.includes("\\[") && !text.includes("\\(")) return text;
  const n = text.length;
  let out = "";
  let copyFrom = 0;
  let i = 0;
  // The next closing delimiter at or after a position, found again only once passed.
  const next: Record<string, number> = { "\\]": -2, "\\)": -2 };
  const nextClose = (close: string, from: number): number => {
    const known = next[close];
    if (known === -1) return -1;
    if (known >= from) return known;
    next[close] = text.indexOf(close, from);
    return next[close];
  };
  while (i < n) {
    const c = text[i];
    // A span that does not close (yet) is code to the end.
    const code = codeAt(text, i, true);
    if (code) {
      i = code.end;
      continue;
    }
    if (c === "\\" && (text[i + 1] === "[" || text[i + 1] === "(") && (i === 0 || text[i - 1] !== "\\")) {
      const display = text[i + 1] === "[";
      const close = display ? "\\]" : "\\)";
      const at = nextClose(close, i + 2);
      if (at >= 0) {
        const inner = text.slice(i + 2, at).trim();
        out += text.slice(copyFrom, i) + (display ? `\n\n$$\n${inner}\n$$\n\n` : `$${inner}$`);
        i = copyFrom = at + 2;
        continue;
      }
      i += 2;
      continue;
    }
    i++;
  }
  return copyFrom === 0 ? text : out + text.slice(copyFrom);
}

const BASE64_CHAR = /[A-Za-z0-9+/=\s]/;
const MIME_CHAR = /[A-Za-z0-9.+-]/;

/** Length of a bare data address "data:type/sub;base64,<40+ chars>" starting at i, or 0. */
function bareDataUrlLength(text: string, i: number): number {
  let j = i + 5;
  const n = text.length;
  let k = j;
  while (k < n && MIME_CHAR.test(text[k])) k++;
  if (k === j || text[k] !== "/") return 0;
  j = ++k;
  while (k < n && MIME_CHAR.test(text[k])) k++;
  if (k === j || text.slice(k, k + 8).toLowerCase() !== ";base64,") return 0;
  k += 8;
  const start = k;
  while (k < n && BASE64_CHAR.test(text[k])) k++;
  // Trailing white space is not part of the address.
  while (k > start && /\s/.test(text[k - 1])) k--;
  return k - start >= 40 ? k - i : 0;
}

/** Removes inline file data (data: links, images and bare Base64 addresses) from an answer. */
export function stripDataUrls(text: string): string {
  const { text: out, removed } = removeDataUrls(text);
  if (!removed) return text;
  return out.replace(/\n{3,}/g, "\n\n").trim() + "\n\n" + DATA_REMOVED_NOTE;
}

/** The removal step of `stripDataUrls` alone, without tidying or the closing note. */
export function removeDataUrls(text: string): { text: string; removed: boolean } {
  const lower = text.toLowerCase();
  if (!lower.includes("data:")) return { text, removed: false };
  let out = "";
  let copyFrom = 0;
  let removed = false;
  let scanFloor = 0;
  let noCloseAfter = Infinity;
  let i = 0;
  while (i < text.length) {
    const at = lower.indexOf("data:", i);
    if (at < 0) break;
    // A link target "](" + spaces + "data:": remove the link from its "[" up to ")".
    let p = at - 1;
    while (p >= scanFloor && (text[p] === " " || text[p] === "\t")) p--;
    if (p >= scanFloor + 1 && text[p] === "(" && text[p - 1] === "]") {
      let open = p - 2;
      while (open >= scanFloor && text[open] !== "[" && text[open] !== "]" && text[open] !== "\n") open--;
      const close = at >= noCloseAfter ? -1 : text.indexOf(")", at);
      if (close < 0) noCloseAfter = Math.min(noCloseAfter, at);
      if (open >= scanFloor && text[open] === "[" && close >= 0) {
        out += text.slice(copyFrom, open);
        i = copyFrom = scanFloor = close + 1;
        removed = true;
        continue;
      }
    }
    const len = bareDataUrlLength(text, at);
    if (len > 0) {
      out += text.slice(copyFrom, at);
      i = copyFrom = scanFloor = at + len;
      removed = true;
      continue;
    }
    i = at + 5;
  }
  if (!removed) return { text, removed: false };
  return { text: out + text.slice(copyFrom), removed: true };
}

const UPLOAD_PATH = "/v1/chat/uploads/";
const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;
const UPLOAD_ID_RE =
  /\/v1\/chat\/uploads\/(?:signed\/)?([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})(?=[/?#]|$)/i;

/** The upload id (lower case) an address points at, or null. */
export function uploadIdFromUrl(address: string): string | null {
  const m = UPLOAD_ID_RE.exec(address);
  return m ? m[1].toLowerCase() : null;
}

const isAddressChar = (c: string | undefined) => {
  if (c === undefined || c === "<" || c === ")") return false;
  const code = c.charCodeAt(0);
  return code > 32 && !(code >= 0x7f && /\s/.test(c));
};
const blocksStart = (c: string | undefined) => c !== undefined && /[A-Za-z0-9_(\]]/.test(c);

/** Bare upload addresses become "[Download](address)" links. */
export function linkUploadUrls(text: string): string {
  if (!text.includes(UPLOAD_PATH)) return text;
  let out = "";
  let copyFrom = 0;
  let from = 0;
  // One forward scan finds, for the run of address characters before each path, the leftmost
  // "http(s)://" that may start an address; no character is looked at twice.
  let scanPos = 0;
  let runScheme = -1;
  let runSchemeLen = 0;
  for (;;) {
    const hit = text.indexOf(UPLOAD_PATH, from);
    if (hit < 0) break;
    let idAt = hit + UPLOAD_PATH.length;
    if (text.startsWith("signed/", idAt)) idAt += 7;
    if (!UUID_RE.test(text.slice(idAt, idAt + 36))) {
      from = hit + 1;
      continue;
    }
    let end = idAt + 36;
    if (text[end] === "?") {
      end++;
      while (end < text.length && isAddressChar(text[end])) end++;
    }
    for (; scanPos < hit; scanPos++) {
      if (!isAddressChar(text[scanPos])) {
        runScheme = -1;
        continue;
      }
      if (runScheme < 0 && text[scanPos] === "h") {
        const len = text.startsWith("https://", scanPos) ? 8 : text.startsWith("http://", scanPos) ? 7 : 0;
        if (len && !blocksStart(text[scanPos - 1])) {
          runScheme = scanPos;
          runSchemeLen = len;
        }
      }
    }
    let start = -1;
    if (runScheme >= 0 && runScheme + runSchemeLen < hit) start = runScheme;
    else if (!blocksStart(text[hit - 1])) start = hit;
    if (start < 0) {
      from = hit + 1;
      continue;
    }
    out += text.slice(copyFrom, start) + `[Download](${text.slice(start, end)})`;
    copyFrom = from = scanPos = end;
    runScheme = -1;
  }
  return copyFrom === 0 ? text : out + text.slice(copyFrom);
}

/** The preparation steps that run inside the Markdown renderer, in their order. */
export function prepareMarkdown(text: string): string {
  return linkUploadUrls(stripDataUrls(normaliseMathDelimiters(text)));
}

/**
 * The same steps for one top-level block of a longer text, so that a streaming answer prepares
 * only its growing block; the closing note on removed data is the caller's, once per text.
 */
export function prepareBlock(text: string): string {
  return linkUploadUrls(removeDataUrls(normaliseMathDelimiters(text)).text.replace(/\n{3,}/g, "\n\n"));
}
