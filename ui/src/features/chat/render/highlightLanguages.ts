// highlight.js with the thirteen languages answers are highlighted in; loaded on demand.
import hljs from "highlight.js/lib/core";
import javascript from "highlight.js/lib/languages/javascript";
import typescript from "highlight.js/lib/languages/typescript";
import python from "highlight.js/lib/languages/python";
import bash from "highlight.js/lib/languages/bash";
import json from "highlight.js/lib/languages/json";
import yaml from "highlight.js/lib/languages/yaml";
import markdown from "highlight.js/lib/languages/markdown";
import sql from "highlight.js/lib/languages/sql";
import rust from "highlight.js/lib/languages/rust";
import go from "highlight.js/lib/languages/go";
import xml from "highlight.js/lib/languages/xml";
import css from "highlight.js/lib/languages/css";
import diff from "highlight.js/lib/languages/diff";

const LANGUAGES = { javascript, typescript, python, bash, json, yaml, markdown, sql, rust, go, xml, css, diff };
for (const [name, lang] of Object.entries(LANGUAGES)) hljs.registerLanguage(name, lang);

/** Highlighted HTML of the code (escaped by highlight.js), or null for an unknown language. */
export function highlightCode(language: string, code: string): string | null {
  // Only the registered names count; aliases such as "js" are left unhighlighted.
  if (!Object.prototype.hasOwnProperty.call(LANGUAGES, language)) return null;
  return hljs.highlight(code, { language, ignoreIllegals: true }).value;
}
