// Parses Markdown texts off the main thread for `parseAhead` (markdown.ts): one text in, its
// tree out, or no tree if it could not be built.
import { parseTree } from "./markdownTree";

self.onmessage = (e: MessageEvent<unknown>) => {
  const text = e.data;
  if (typeof text !== "string") return;
  let tree = null;
  try {
    tree = parseTree(text);
  } catch {
    // The drawing parses it again and shows what it can.
  }
  self.postMessage({ text, tree });
};
