// Build plugin for the Markdown parsing worker: the character-reference decoder's browser entry
// decodes through a DOM element, which a worker has not; its own entry for workers (a table) is
// used there instead, to the same result.
import type { Plugin } from "vite";

const DECODER = "decode-named-character-reference";

export function workerEntities(): Plugin {
  return {
    name: "worker-entities",
    enforce: "pre",
    async resolveId(source, importer, options) {
      if (source !== DECODER) return null;
      const found = await this.resolve(source, importer, { ...options, skipSelf: true });
      return found ? { ...found, id: found.id.replace(/index\.dom\.js$/, "index.js") } : null;
    },
  };
}
