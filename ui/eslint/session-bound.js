// Each name in GUARDED (the raw command client and stream channels, the page's own notices and
// the notice package under them, the session's beginning) is imported only by the files listed
// for it: straight from its module, through re-exports (`export * from`, `export { x as y } from`,
// an import exported again), through a name declared to hold it (`export const raw = call`, so
// also `(call)`, `call as T`, `ns.call`, `const { call: raw } = ns` exported later, `export default
// call`), or by a dynamic `import()`, which takes all of a module's names. Passing a name on is
// itself an import of it, and a name that holds a guarded one is guarded as that one. The account
// families' wrappers import neither the command client nor the raw `invoke` and `Channel`: they
// take the session's client. Imports of types only are not judged.
//
// A file listed for a name only calls it (`call()`, `new Channel()`, `toast.error()`, `<Sonner />`)
// and never passes it on as a value: an expression that holds it (`x ?? call`, `[call]`,
// `() => call`, `call.bind(...)`) is not followed to the files that take that value, so it would
// carry the name past them. Only a door (DOORS), which wraps a name for the rest, passes it on.
//
// Nor does it hand a command client (COMMANDS: `call`, `callOr`, `invoke`) on as a function that
// forwards to it: a wrapper names its command itself (`() => call("ping")`, `(id) =>
// call("chat_get_thread", { id })`); one whose command comes from its caller (a parameter, a
// spread of them, `arguments`, or what holds or builds on one: `(...a) => call(...a)`, `(c) =>
// call.apply(null, [c])`) is the raw client under another name. Only the clients built on one
// (the command client on `invoke`, the session's client on `call`) forward their callers' commands.
import fs from "node:fs";
import path from "node:path";
import { parse } from "@babel/eslint-parser";
import { SRC, resolveSpecifier } from "./feature-boundaries.js";

// The account families: their wrappers take the session's client, never the raw one.
const SESSION_FAMILIES = ["chat", "account", "mcp", "skills", "uploads", "protectedStore"].map(
  (f) => `lib/commands/${f}.ts`,
);
/** The modules of the raw road, none of whose guarded names an account family's wrapper takes. */
const RAW_ROAD = ["lib/commands/call", "lib/ipc"];

/** module (from src/ without extension, or a package) -> name ("*": any) -> the files (from src/) that may import it. */
const GUARDED = {
  "lib/ipc": {
    invoke: ["lib/commands/call.ts", "lib/window.ts", "app/shell/AppShell.tsx"],
    Channel: ["lib/session.ts", "features/update/UpdateProvider.tsx"],
  },
  "lib/commands/call": {
    call: [
      "lib/commands/auth.ts",
      "lib/commands/box.ts",
      "lib/commands/shell.ts",
      "lib/commands/update.ts",
      "lib/session.ts",
    ],
    callOr: ["lib/commands/auth.ts", "lib/commands/box.ts", "lib/session.ts"],
  },
  "components/ui/toaster": {
    toast: ["lib/work.ts", "app/gate/AppGate.tsx"],
  },
  sonner: {
    "*": ["components/ui/toaster.tsx"],
  },
  "lib/session": {
    beginSession: [],
    followSessions: ["providers/AuthProvider.tsx"],
  },
};

/** module -> name ("*": any) -> the files that wrap it for the rest and so may pass it on. */
const DOORS = {
  sonner: {
    "*": ["components/ui/toaster.tsx"],
  },
};

/**
 * The command clients: module -> guarded name whose first argument names the command -> the files
 * that build a client of their own on it, whose functions take their callers' commands to it.
 */
const COMMANDS = {
  "lib/ipc": { invoke: ["lib/commands/call.ts"] },
  "lib/commands/call": { call: ["lib/session.ts"], callOr: ["lib/session.ts"] },
};

/** The files `table` lists for guarded name `o` ({module, name}). */
const listed = (table, o) => table[o.module]?.[o.name] ?? table[o.module]?.["*"] ?? [];

/** Every name a module exports (a namespace import, `export *`, a dynamic import). */
const ALL = null;

const PARSER_OPTIONS = {
  sourceType: "module",
  ecmaVersion: "latest",
  requireConfigFile: false,
  babelOptions: {
    babelrc: false,
    configFile: false,
    presets: [["@babel/preset-typescript", { isTSX: true, allExtensions: true }]],
  },
};

function fromSrc(file, src) {
  const rel = path.relative(src, file);
  return rel.startsWith("..") || path.isAbsolute(rel) ? null : rel.split(path.sep).join("/");
}

/** The module an import names: its path from src/ without extension, or the package's name. */
function moduleOf(spec, fromFile, src) {
  const abs = resolveSpecifier(spec, fromFile, src);
  if (!abs)
    return spec
      .split("/")
      .slice(0, spec.startsWith("@") ? 2 : 1)
      .join("/");
  const rel = fromSrc(abs, src);
  return rel && rel.replace(/\.(tsx?|jsx?)$/, "");
}

const nameOf = (id) => (id.type === "Identifier" ? id.name : id.value);
/** The name an import specifier takes from its module: "default", or ALL for a namespace. */
const importedName = (s) =>
  s.type === "ImportSpecifier" ? nameOf(s.imported) : s.type === "ImportDefaultSpecifier" ? "default" : ALL;

function fileOf(module, src) {
  for (const ext of [".ts", ".tsx", ".js", ".jsx", "/index.ts", "/index.tsx", "/index.js"]) {
    const file = path.join(src, module + ext);
    try {
      const stat = fs.statSync(file);
      if (stat.isFile()) return { file, mtimeMs: stat.mtimeMs };
    } catch {
      // Not this one (an asset's path reads as a directory here).
    }
  }
  return null;
}

/**
 * What a module passes on from others: {as, from, name} (`as` ALL for `export *`, `name` ALL for
 * a namespace). Parsed once per file and kept until the file changes.
 */
const passedOn = new Map();
const PASSES_ON = /\bexport\s*(\*|\{|(const|let|var)\b|default\b(?!\s*(async\s+)?(function|class)\b))/;
function linksOf(module, src) {
  const found = module && fileOf(module, src);
  if (!found) return [];
  const key = `${src}\0${found.file}`;
  const cached = passedOn.get(key);
  if (cached?.mtimeMs === found.mtimeMs) return cached.links;
  let body = [];
  try {
    const text = fs.readFileSync(found.file, "utf8");
    // A file whose exports are all functions, classes and types passes nothing on: it is not parsed.
    if (PASSES_ON.test(text)) body = parse(text, PARSER_OPTIONS).body;
  } catch {
    // A file that does not parse fails its own lint; it passes nothing on here.
  }
  const links = linksIn(body, found.file, src);
  passedOn.set(key, { mtimeMs: found.mtimeMs, links });
  return links;
}

/** The nodes that wrap an expression (`expression`) in parentheses or a type only. */
const WRAPPER =
  /^(ParenthesizedExpression|TSAsExpression|TSSatisfiesExpression|TSNonNullExpression|TSTypeAssertion|TSInstantiationExpression)$/;

/** An expression's value itself, with parentheses and type-only wrappers taken off. */
function bare(expr) {
  while (expr && WRAPPER.test(expr.type)) expr = expr.expression;
  return expr;
}

function linksIn(body, file, src) {
  /** local name -> {from, name}: an imported binding, or a local that holds one as it is. */
  const imported = new Map();
  for (const node of body) {
    if (node.type !== "ImportDeclaration" || node.importKind === "type") continue;
    const from = moduleOf(node.source.value, file, src);
    for (const s of node.specifiers) {
      if (s.importKind === "type") continue;
      imported.set(s.local.name, { from, name: importedName(s) });
    }
  }
  /** The name a member or a pattern's property takes: `.x`, `["x"]`, `x:`; any, when computed. */
  const keyOf = (key, computed) => (!computed ? nameOf(key) : typeof key.value === "string" ? key.value : ALL);
  /** What an expression's value is, when it is an imported one: `x`, `ns.x`, `ns["x"]`. */
  const held = (expr) => {
    const e = bare(expr);
    if (e?.type === "Identifier") return imported.get(e.name);
    const ns = e?.type === "MemberExpression" && held(e.object);
    return ns?.name === ALL ? { from: ns.from, name: keyOf(e.property, e.computed) } : undefined;
  };
  const links = [];
  /** Binds the locals a declaration's left side names to what they hold: `x`, `{ x: y, ...rest }`. */
  const bind = (id, via, exported) => {
    if (!via) return;
    if (id.type === "Identifier") {
      imported.set(id.name, via);
      if (exported) links.push({ as: id.name, ...via });
    } else if (id.type === "AssignmentPattern") bind(id.left, via, exported);
    else if (id.type === "ObjectPattern" && via.name === ALL) {
      for (const p of id.properties) {
        if (p.type === "RestElement") bind(p.argument, via, exported);
        else bind(p.value, { from: via.from, name: keyOf(p.key, p.computed) }, exported);
      }
    }
  };
  // Declarations run in order, so a local may hold what an earlier one holds.
  for (const node of body) {
    const exported = node.type === "ExportNamedDeclaration";
    const decl = exported ? node.declaration : node;
    if (decl?.type !== "VariableDeclaration") continue;
    for (const d of decl.declarations) bind(d.id, held(d.init), exported);
  }
  for (const node of body) {
    if (node.exportKind === "type") continue;
    if (node.type === "ExportAllDeclaration") {
      const from = moduleOf(node.source.value, file, src);
      links.push({ as: node.exported ? nameOf(node.exported) : ALL, from, name: ALL });
    } else if (node.type === "ExportNamedDeclaration") {
      for (const s of node.specifiers) {
        if (s.exportKind === "type") continue;
        const via = node.source
          ? { from: moduleOf(node.source.value, file, src), name: nameOf(s.local) }
          : imported.get(s.local.name);
        if (via) links.push({ as: nameOf(s.exported), ...via });
      }
    } else if (node.type === "ExportDefaultDeclaration") {
      const via = held(node.declaration);
      if (via) links.push({ as: "default", ...via });
    }
  }
  return links;
}

/** The guarded names ({module, name}) that taking `name` (or ALL) of `module` takes, re-exports followed. */
function originsOf(module, name, src, seen = new Set()) {
  const key = `${module}\0${name}`;
  if (!module || seen.has(key)) return [];
  seen.add(key);
  const out = [];
  const own = GUARDED[module];
  for (const n of Object.keys(own ?? {})) {
    // A default or namespace import of a guarded module takes all its names.
    if (name === ALL || name === "default" || n === name) out.push({ module, name: n });
    else if (n === "*") out.push({ module, name });
  }
  for (const link of linksOf(module, src)) {
    if (link.as === ALL) {
      if (name !== "default") out.push(...originsOf(link.from, name, src, seen));
    } else if (name === ALL || link.as === name) {
      out.push(...originsOf(link.from, link.name, src, seen));
    }
  }
  return out;
}

function staticSpecifier(source) {
  if (source?.type === "Literal" && typeof source.value === "string") return source.value;
  if (source?.type === "TemplateLiteral" && source.expressions.length === 0) return source.quasis[0].value.cooked;
  return null;
}

/** The TypeScript nodes that hold values, not types: the wrappers, enums, namespaces. */
const VALUE_TS =
  /^TS(AsExpression|SatisfiesExpression|NonNullExpression|TypeAssertion|InstantiationExpression|Enum\w*|Module\w*|ExportAssignment|ParameterProperty)$/;

/** Whether a name is read in a type (`typeof x`, `Channel<T>`, an interface's `extends`): no value there. */
function inType(node) {
  for (let n = node.parent; n; n = n.parent) if (n.type.startsWith("TS") && !VALUE_TS.test(n.type)) return true;
  return false;
}

/** The outermost node whose value is `node`'s: `node` with its type-only wrappers. */
function outermost(node) {
  while (WRAPPER.test(node.parent.type) && node.parent.expression === node) node = node.parent;
  return node;
}

const called = (node) => /^(CallExpression|NewExpression)$/.test(node.parent.type) && node.parent.callee === node;

/**
 * Whether a reference to a guarded import only uses it: calls it, names a JSX element, or calls a
 * member of it (never `.bind`: that hands out a copy). For a namespace, `guarded(member)` tells
 * which members are guarded names; the namespace itself is only ever a member's object.
 */
function usedOnly(id, guarded) {
  if (id.parent.type.startsWith("JSX")) return true;
  const value = outermost(id);
  if (!guarded && called(value)) return true;
  const member = value.parent;
  if (member.type !== "MemberExpression" || member.object !== value || member.computed) return false;
  const name = nameOf(member.property);
  if (guarded && !guarded(name)) return true;
  return name !== "bind" && called(outermost(member));
}

/**
 * What a call through a reference that only uses a guarded name (`usedOnly`) calls and with what:
 * {name, args}, `name` the member of a namespace (null for the name itself) and `args` as the
 * name takes them (`.call` drops its `this`, `.apply` spreads its list); null when it is no call.
 */
function callOf(id, namespace) {
  if (id.parent.type.startsWith("JSX")) return null;
  let callee = outermost(id);
  let name = null;
  if (namespace) {
    name = nameOf(callee.parent.property);
    callee = outermost(callee.parent);
  }
  if (called(callee)) return { name, args: callee.parent.arguments };
  const member = callee.parent;
  if (member.type !== "MemberExpression" || member.object !== callee || member.computed) return null;
  const how = nameOf(member.property);
  if (!called(outermost(member))) return null;
  const [, ...args] = outermost(member).parent.arguments;
  if (how === "call") return { name, args };
  if (how === "apply")
    return { name, args: args.slice(0, 1).map((list) => ({ type: "SpreadElement", argument: list })) };
  return null;
}

/**
 * The expression a list of arguments (or an array's elements) takes its first from: the first
 * argument, or the value a spread takes it from; null for a hole, undefined for none.
 */
function firstOf(list) {
  for (const item of list) {
    if (item?.type !== "SpreadElement") return item;
    const spread = bare(item.argument);
    if (spread.type !== "ArrayExpression") return item.argument;
    const first = firstOf(spread.elements);
    if (first !== undefined) return first;
  }
  return undefined;
}

const rule = {
  meta: {
    type: "problem",
    docs: { description: "Session code asks and notifies only through its session's client." },
    schema: [],
    messages: {
      raw: "{{name}} from {{module}} is not for {{file}}: ask, stream and notify through the session's client (useSessionClient).",
      family:
        "{{file}} wraps an account's commands: they take the session's client (s.call), not the raw command client, invoke or Channel.",
      passed:
        "{{name}} may only be called in {{file}}, not passed on: what holds it would take it past the files allowed it.",
      forwards:
        "{{name}} may only be called in {{file}} with a command it names itself: a function whose caller chooses the command is {{name}} under another name.",
    },
  },
  create(context) {
    // Where src/ is; a test lints a tree of its own.
    const src = context.settings?.["session-bound"]?.src ?? SRC;
    const file = fromSrc(context.filename, src);
    if (!file || /\.test\.tsx?$/.test(file)) return {};
    const family = SESSION_FAMILIES.includes(file);

    const allows = (o) => !(family && RAW_ROAD.includes(o.module)) && listed(GUARDED, o).includes(file);
    const opens = (o) => listed(DOORS, o).includes(file);

    /** Reports the names of `origins` this file may not take; true when it may take them all. */
    const judge = (node, origins) => {
      const byModule = new Map();
      for (const o of origins) {
        if (allows(o)) continue;
        byModule.set(o.module, [...new Set([...(byModule.get(o.module) ?? []), o.name ?? "anything"])]);
      }
      for (const [module, names] of byModule) {
        if (family && RAW_ROAD.includes(module)) context.report({ node, messageId: "family", data: { file } });
        else context.report({ node, messageId: "raw", data: { name: names.join(", "), module, file } });
      }
      return byModule.size === 0;
    };
    /** Whether a variable is a function's parameter (or its `arguments`), or may hold what one does. */
    const fromCallerVar = (variable, seen) => {
      if (!variable || seen.has(variable)) return false;
      seen.add(variable);
      if (variable.defs.length === 0) return variable.name === "arguments" && variable.scope.type === "function";
      if (variable.defs.some((d) => d.type === "Parameter")) return true;
      return variable.references.some((r) => r.isWrite() && r.writeExpr && fromCaller(r.writeExpr, seen));
    };
    /** Whether an expression's value may be, or be built on, what the caller of a function gave it. */
    const fromCaller = (expr, seen = new Set()) => {
      const e = bare(expr);
      switch (e?.type) {
        case "Identifier":
          for (let scope = context.sourceCode.getScope(e); scope; scope = scope.upper) {
            const variable = scope.set.get(e.name);
            if (variable) return fromCallerVar(variable, seen);
          }
          return false;
        // `a[0]`, `o.cmd`, `a.shift()`, `a.at(0)`: a part of the caller's value.
        case "MemberExpression":
          return fromCaller(e.object, seen);
        case "CallExpression":
          return e.callee.type === "MemberExpression" && fromCaller(e.callee.object, seen);
        case "ConditionalExpression":
          return fromCaller(e.consequent, seen) || fromCaller(e.alternate, seen);
        case "LogicalExpression":
        case "BinaryExpression":
          return fromCaller(e.left, seen) || fromCaller(e.right, seen);
        case "AssignmentExpression":
          return fromCaller(e.right, seen);
        case "SequenceExpression":
          return fromCaller(e.expressions.at(-1), seen);
        case "AwaitExpression":
          return fromCaller(e.argument, seen);
        case "TemplateLiteral":
          return e.expressions.some((x) => fromCaller(x, seen));
        // Held in a list or a record: `[cmd, args]` spread into the call, `{ cmd }.cmd`.
        case "ArrayExpression":
          return fromCaller(firstOf(e.elements), seen);
        case "ObjectExpression":
          return e.properties.some((p) => fromCaller(p.type === "SpreadElement" ? p.argument : p.value, seen));
        default:
          return false;
      }
    };
    /** Reports a call through `id` of a command client that takes its command from a caller. */
    const forwarded = (id, module, origins, namespace) => {
      const call = callOf(id, namespace);
      if (!call) return;
      const clients = (call.name === null ? origins : originsOf(module, call.name, src)).filter(
        (o) => COMMANDS[o.module]?.[o.name] && !COMMANDS[o.module][o.name].includes(file),
      );
      if (clients.length === 0 || !fromCaller(firstOf(call.args))) return;
      const name = call.name ?? id.name;
      context.report({ node: id, messageId: "forwards", data: { name, file } });
    };
    /** A re-export or a dynamic import hands on what it takes: only a door may, of what it may take. */
    const handsOn = (node, origins) => {
      const names = [...new Set(origins.filter((o) => !opens(o)).map((o) => o.name))];
      if (judge(node, origins) && names.length > 0)
        context.report({ node, messageId: "passed", data: { name: names.join(", "), file } });
    };
    /** Each reference to an import of guarded names (the file may take) only uses them, save in a door. */
    const used = (s, module, origins) => {
      if (!judge(s, origins) || origins.every(opens)) return;
      const guarded = s.type === "ImportNamespaceSpecifier" && ((name) => originsOf(module, name, src).length > 0);
      for (const variable of context.sourceCode.getDeclaredVariables(s)) {
        for (const { identifier } of variable.references) {
          if (inType(identifier)) continue;
          if (usedOnly(identifier, guarded)) forwarded(identifier, module, origins, !!guarded);
          else context.report({ node: identifier, messageId: "passed", data: { name: identifier.name, file } });
        }
      }
    };
    /** `take(spec)` -> the name a specifier takes from the module; a node without specifiers takes all. */
    const check = (node, source, take) => {
      const spec = staticSpecifier(source);
      if (spec === null || node.importKind === "type" || node.exportKind === "type") return;
      const module = moduleOf(spec, context.filename, src);
      if (!take) return handsOn(node, originsOf(module, ALL, src));
      for (const s of node.specifiers) {
        if (s.importKind === "type" || s.exportKind === "type") continue;
        const origins = originsOf(module, take(s), src);
        if (node.type === "ImportDeclaration") used(s, module, origins);
        else handsOn(s, origins);
      }
    };
    return {
      ImportDeclaration: (node) => check(node, node.source, importedName),
      ExportNamedDeclaration: (node) => check(node, node.source, (s) => nameOf(s.local)),
      ExportAllDeclaration: (node) => check(node, node.source),
      ImportExpression: (node) => check(node, node.source),
    };
  },
};

export default { rules: { "session-bound": rule } };
