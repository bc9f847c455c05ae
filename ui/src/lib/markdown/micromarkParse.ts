// micromark's `parse` builds its parser anew for every document: it merges the syntax
// extensions (CommonMark, GFM, maths) into one table, which costs more than parsing a short
// paragraph. A streaming answer parses its open block several times a second, so the Markdown
// tree builder is pointed at this module instead (see `reuseMicromarkParser` in the build
// configuration), which keeps one parser per extension list and clears its per-document state
// (definitions, footnote labels, lazy lines) before each document.
import { parse as micromarkParse } from "micromark";

export { compile, postprocess, preprocess } from "micromark";

type Parser = ReturnType<typeof micromarkParse>;
type ParseOptions = NonNullable<Parameters<typeof micromarkParse>[0]>;

const parsers = new WeakMap<object, Parser>();
/** The parser's own fields; anything else was added by a construct while it parsed a document. */
const FIXED = new Set(["constructs", "content", "document", "flow", "string", "text", "defined", "lazy"]);

export function parse(options?: ParseOptions | null): Parser {
  const key = options?.extensions;
  if (!key) return micromarkParse(options);
  let parser = parsers.get(key);
  if (!parser) {
    parser = micromarkParse(options);
    parsers.set(key, parser);
  }
  const state = parser as unknown as Record<string, unknown>;
  for (const field of Object.keys(state)) if (!FIXED.has(field)) delete state[field];
  parser.defined = [];
  parser.lazy = {};
  return parser;
}
