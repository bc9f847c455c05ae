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

/** The React elements of a Markdown text, drawn with `components`. */
export function renderMarkdown(text: string, components: Partial<Components>): ReactNode {
  const tree = processor.runSync(processor.parse(text)) as Root;
  clean(tree.children);
  return toJsxRuntime(tree, {
    Fragment,
    jsx,
    jsxs,
    components,
    ignoreInvalidStyle: true,
    passKeys: true,
    passNode: true,
  });
}
