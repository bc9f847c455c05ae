// Build plugin: the Markdown tree builder (mdast-util-from-markdown) gets its micromark `parse`
// from `src/lib/markdown/micromarkParse.ts`, which reuses one parser instead of building one per document.
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const shim = fileURLToPath(new URL("../src/lib/markdown/micromarkParse.ts", import.meta.url));
const TREE_BUILDER = /[\\/]mdast-util-from-markdown[\\/]/;

export function reuseMicromarkParser(): Plugin {
  return {
    name: "reuse-micromark-parser",
    enforce: "pre",
    resolveId(source, importer) {
      return source === "micromark" && importer && TREE_BUILDER.test(importer) ? shim : null;
    },
  };
}
