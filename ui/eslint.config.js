// Lint for the interface: JavaScript's recommended rules, React's hook rules, and the
// one-way import rule between layers (see README: Layout), and the rule that session code asks
// only through its session's client.
import js from "@eslint/js";
import babelParser from "@babel/eslint-parser";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import featureBoundaries from "./eslint/feature-boundaries.js";
import sessionBound from "./eslint/session-bound.js";

// TypeScript 7 ships no JavaScript compiler API for a type-aware parser; Babel parses the
// syntax and `tsc -b` does the type checking (unused names and undefined names included).
const tsParser = {
  parser: babelParser,
  parserOptions: {
    requireConfigFile: false,
    babelOptions: {
      babelrc: false,
      configFile: false,
      presets: [["@babel/preset-typescript", { isTSX: true, allExtensions: true }]],
    },
  },
};

export default [
  { ignores: ["dist/", "bench/dist/", "node_modules/", "artifacts/"] },
  js.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { ...tsParser, globals: globals.browser },
    plugins: { "react-hooks": reactHooks, tavro: featureBoundaries, session: sessionBound },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "react-hooks/exhaustive-deps": "error",
      "tavro/feature-boundaries": "error",
      "session/session-bound": "error",
      "no-unused-vars": "off",
      "no-undef": "off",
      "no-redeclare": "off",
    },
  },
  {
    files: ["*.{js,mjs,ts}", "e2e/**/*.mjs", "bench/**/*.mjs", "scripts/**/*.mjs", "eslint/**/*.js"],
    languageOptions: { ...tsParser, globals: { ...globals.node, ...globals.browser } },
    rules: { "no-unused-vars": ["error", { argsIgnorePattern: "^_" }] },
  },
  {
    // Build plugins: TypeScript for Node; `tsc -b` checks their names as it does the app's.
    files: ["build/**/*.ts"],
    languageOptions: { ...tsParser, globals: globals.node },
    rules: { "no-unused-vars": "off", "no-undef": "off" },
  },
];
