// Markdown to React elements through one processor built once (CommonMark, GFM, maths), instead
// of a new parser per drawing: a streaming answer draws its open block up to 30 times a second.
// Raw HTML in the text is shown as text, never interpreted, and every address passes the chat's
// address filter.
import type { ReactNode } from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import type { Root } from "hast";
import { toJsxRuntime, type Components } from "hast-util-to-jsx-runtime";
import { Lru } from "@/lib/lru";
import { parseTree } from "./markdownTree";

export type { Components };

/**
 * Trees of recently drawn finished blocks, by their text, and of blocks parsed ahead (below). A
 * block that closes during a stream is drawn light first and fully in an idle slot, and a
 * re-read redraws the same blocks: the tree does not depend on how it is drawn, so it is parsed
 * once. Small texts only, and few of them.
 */
const TREE_CACHE_ENTRIES = 64;
const trees = new Lru<string, Root>(TREE_CACHE_ENTRIES);
const TREE_CACHE_MAX_TEXT = 16_000;

function treeOf(text: string, keep: boolean): Root {
  const known = trees.get(text);
  if (known) return known;
  const tree = parseTree(text);
  if (keep) remember(text, tree);
  return tree;
}

function remember(text: string, tree: Root): void {
  if (text.length > TREE_CACHE_MAX_TEXT) return;
  trees.set(text, tree);
}

/**
 * Parsing ahead: a streamed block that has closed but is not drawn yet (its text waits for the
 * next batch) is parsed in a worker, so the update that draws it finds its tree. Best effort:
 * without workers, or when one fails, or for a text whose tree is not back in time, the drawing
 * parses it itself, to the same tree.
 */
let worker: Worker | null | undefined;
const asked = new Set<string>();
/** Texts sent and not answered yet; beyond this many, later ones are left to the drawing. */
const MAX_ASKED = 64;

function parsingWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker === "undefined") return null;
  try {
    const w = new Worker(new URL("./treeWorker.ts", import.meta.url), { type: "module" });
    w.onmessage = (e: MessageEvent<{ text: string; tree?: Root }>) => {
      const { text, tree } = e.data ?? {};
      if (typeof text !== "string" || !asked.delete(text)) return;
      if (tree && !trees.has(text)) remember(text, tree);
    };
    const stop = () => {
      w.terminate();
      worker = null;
      asked.clear();
    };
    w.onerror = stop;
    w.onmessageerror = stop;
    worker = w;
  } catch {
    worker = null;
  }
  return worker;
}

export function parseAhead(text: string): void {
  if (text.length > TREE_CACHE_MAX_TEXT || trees.has(text) || asked.has(text) || asked.size >= MAX_ASKED) return;
  const w = parsingWorker();
  if (!w) return;
  asked.add(text);
  w.postMessage(text);
}

/**
 * The React elements of a Markdown text, drawn with `components`. `keep`: the text is finished
 * and may be drawn again (another way, or by a re-read), so its tree is kept for a while.
 */
export function renderMarkdown(text: string, components: Partial<Components>, keep = false): ReactNode {
  return toJsxRuntime(treeOf(text, keep), {
    Fragment,
    jsx,
    jsxs,
    components,
    ignoreInvalidStyle: true,
    passKeys: true,
    passNode: true,
  });
}
