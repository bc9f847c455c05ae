// Markdown to React elements through one processor built once (CommonMark, GFM, maths), instead
// of a new parser per drawing: a streaming answer draws its open block up to 30 times a second.
// Raw HTML in the text is shown as text, never interpreted, and every address passes the chat's
// address filter.
import type { ReactNode } from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import type { Element, Root, RootContent } from "hast";
import { toJsxRuntime, type Components } from "hast-util-to-jsx-runtime";
import { urlAttributes } from "html-url-attributes";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { urlTransform } from "@/lib/chat/prepare";

export type { Components };

// Raw HTML is kept as "raw" nodes so that it can be shown as the text it is.
const processor = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkMath, { singleDollarTextMath: true })
  .use(remarkRehype, { allowDangerousHtml: true })
  .freeze();

function filterAddresses(el: Element): void {
  for (const key in urlAttributes) {
    if (!Object.hasOwn(urlAttributes, key) || !Object.hasOwn(el.properties, key)) continue;
    const test = urlAttributes[key];
    if (test === null || test.includes(el.tagName)) el.properties[key] = urlTransform(String(el.properties[key] || ""));
  }
}

function clean(children: RootContent[]): void {
  for (let i = 0; i < children.length; i++) {
    const node = children[i];
    if (node.type === "raw") {
      children[i] = { type: "text", value: node.value };
    } else if (node.type === "element") {
      filterAddresses(node);
      clean(node.children);
    }
  }
}

/**
 * Trees of recently drawn finished blocks, by their text. A block that closes during a stream is
 * drawn light first and fully in an idle slot, and a re-read redraws the same blocks: the tree
 * does not depend on how it is drawn, so it is parsed once. Small texts only, and few of them.
 */
const trees = new Map<string, Root>();
const TREE_CACHE_ENTRIES = 64;
const TREE_CACHE_MAX_TEXT = 16_000;

function treeOf(text: string, keep: boolean): Root {
  const known = trees.get(text);
  if (known) {
    // Most recently used last.
    trees.delete(text);
    trees.set(text, known);
    return known;
  }
  const tree = processor.runSync(processor.parse(text)) as Root;
  clean(tree.children);
  if (keep && text.length <= TREE_CACHE_MAX_TEXT) {
    trees.set(text, tree);
    if (trees.size > TREE_CACHE_ENTRIES) trees.delete(trees.keys().next().value as string);
  }
  return tree;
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
