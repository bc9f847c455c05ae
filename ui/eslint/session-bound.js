// What an account asks of the native side goes through its session's client (src/lib/session.ts),
// which ends with the session: the raw road (the command client, stream channels) and the page's
// own notices are kept to the few places that are not an account's (the command wrappers, the
// start-up gate, the updater, the window), and the account families' wrappers cannot use the raw
// command client at all. A next feature therefore cannot ask, stream or notify outside its session.
import path from "node:path";
import { SRC, resolveSpecifier } from "./feature-boundaries.js";

// The account families: their wrappers take the session's client, never the raw one.
const SESSION_FAMILIES = ["chat", "account", "mcp", "skills", "uploads", "protectedStore"].map(
  (f) => `lib/commands/${f}.ts`,
);

/** module (from src/, without extension) -> name -> the places (prefixes from src/) that may import it. */
const GUARDED = {
  "lib/ipc": {
    invoke: ["lib/commands/", "lib/window.ts", "app/"],
    Channel: ["lib/commands/", "lib/session.ts", "features/update/"],
  },
  "lib/commands/call": {
    call: ["lib/commands/", "lib/session.ts"],
    callOr: ["lib/commands/", "lib/session.ts"],
  },
  "components/ui/toaster": {
    toast: ["components/ui/", "lib/work.ts", "app/", "features/update/"],
  },
  "lib/session": {
    beginSession: [],
    followSessions: ["providers/AuthProvider.tsx"],
  },
};

function fromSrc(file) {
  const rel = path.relative(SRC, file);
  return rel.startsWith("..") || path.isAbsolute(rel) ? null : rel.split(path.sep).join("/");
}

function targetOf(spec, fromFile) {
  const abs = resolveSpecifier(spec, fromFile);
  if (!abs) return null;
  const rel = fromSrc(abs);
  return rel && rel.replace(/\.(tsx?|js)$/, "");
}

const rule = {
  meta: {
    type: "problem",
    docs: { description: "Session code asks and notifies only through its session's client." },
    schema: [],
    messages: {
      raw: "{{name}} from {{module}} is not for {{file}}: ask, stream and notify through the session's client (useSessionClient).",
      family:
        "{{file}} wraps an account's commands: they take the session's client (s.call), not the raw command client.",
    },
  },
  create(context) {
    const file = fromSrc(context.filename);
    if (!file || /\.test\.tsx?$/.test(file)) return {};
    const check = (node) => {
      if (!node.source || typeof node.source.value !== "string") return;
      const module = targetOf(node.source.value, context.filename);
      if (!module) return;
      if (module === "lib/commands/call" && SESSION_FAMILIES.includes(file)) {
        context.report({ node, messageId: "family", data: { file } });
        return;
      }
      const guarded = GUARDED[module];
      if (!guarded || node.importKind === "type") return;
      for (const spec of node.specifiers ?? []) {
        if (spec.importKind === "type") continue;
        const name = spec.type === "ImportSpecifier" ? spec.imported.name : null;
        const names = name ? [name] : Object.keys(guarded); // a default or namespace import takes them all
        for (const n of names) {
          const allowed = guarded[n];
          if (allowed && !allowed.some((p) => file === p || (p.endsWith("/") && file.startsWith(p))))
            context.report({ node: spec, messageId: "raw", data: { name: n, module, file } });
        }
      }
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check };
  },
};

export default { rules: { "session-bound": rule } };
