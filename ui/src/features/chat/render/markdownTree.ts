// A Markdown text's HTML tree (CommonMark, GFM, maths), as the chat draws it: raw HTML becomes
// plain text and every address passes the chat's address filter. Plain data in and out, so the
// same tree can be built here or in the parsing worker (`treeWorker.ts`).
import type { Element, Root, RootContent } from "hast";
import { urlAttributes } from "html-url-attributes";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { urlTransform } from "@/lib/chat/prepare";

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

export function parseTree(text: string): Root {
  const tree = processor.runSync(processor.parse(text)) as Root;
  clean(tree.children);
  return tree;
}
