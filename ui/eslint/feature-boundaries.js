// Imports point one way: shared code (components/, lib/, providers/, hooks/) <- features/* <- app/.
// A feature never imports another feature, and shared code imports no feature and no app code.
import path from "node:path";

export const SRC = path.resolve(import.meta.dirname, "..", "src");
const SHARED = new Set(["components", "lib", "providers", "hooks", "assets"]);

/** Where a file under src/ sits: {layer: "app" | "feature" | "shared", feature?}. */
function placeOf(file) {
  const rel = path.relative(SRC, file);
  if (rel.startsWith("..") || path.isAbsolute(rel)) return null;
  const parts = rel.split(path.sep);
  if (parts.length === 1 || parts[0] === "app") return { layer: "app" };
  if (parts[0] === "features") return { layer: "feature", feature: parts[1] };
  if (SHARED.has(parts[0])) return { layer: "shared" };
  return { layer: "app" };
}

/** The file an import names, for the app's own imports ("@/..." or relative); null for packages. */
export function resolveSpecifier(spec, fromFile, src = SRC) {
  if (spec.startsWith("@/")) return path.join(src, spec.slice(2));
  if (spec.startsWith("./") || spec.startsWith("../")) return path.resolve(path.dirname(fromFile), spec);
  return null;
}

const rule = {
  meta: {
    type: "problem",
    docs: { description: "Features never import each other; shared code imports no feature or app code." },
    schema: [],
    messages: {
      crossFeature:
        "features/{{from}} must not import features/{{to}}: move what both need to components/, lib/ or providers/, or compose them in app/.",
      sharedImportsFeature: "Shared code must not import {{target}}: it may be used by features, not use them.",
      featureImportsApp: "A feature must not import app code ({{target}}).",
    },
  },
  create(context) {
    const from = placeOf(context.filename);
    if (!from || from.layer === "app") return {};
    const check = (node, source) => {
      if (!source || typeof source.value !== "string") return;
      const target = resolveSpecifier(source.value, context.filename);
      if (!target) return;
      const to = placeOf(target);
      if (!to) return;
      const shown = path.relative(SRC, target);
      if (from.layer === "feature" && to.layer === "feature" && to.feature !== from.feature) {
        context.report({ node, messageId: "crossFeature", data: { from: from.feature, to: to.feature } });
      } else if (from.layer === "shared" && to.layer !== "shared") {
        context.report({ node, messageId: "sharedImportsFeature", data: { target: shown } });
      } else if (from.layer === "feature" && to.layer === "app") {
        context.report({ node, messageId: "featureImportsApp", data: { target: shown } });
      }
    };
    return {
      ImportDeclaration: (node) => check(node, node.source),
      ExportNamedDeclaration: (node) => check(node, node.source),
      ExportAllDeclaration: (node) => check(node, node.source),
      ImportExpression: (node) => check(node, node.source),
    };
  },
};

export default { rules: { "feature-boundaries": rule } };
