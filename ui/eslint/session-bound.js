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
// forwards its caller's command: that function would be the raw client under another name. So each
// call of one names its command where it is written: the command (the first argument, through
// `.call`, `.apply` and a spread list too) is a string, a template without expressions, a choice
// between two such (`old ? "a" : "b"`), or a name the file binds once to one and never writes
// again: a const (`const cmd = "ping"`), a read of a table of them by any key (`COMMANDS.thread`,
// `COMMANDS[kind]`: a caller's key picks among the file's own commands), or the element a loop or
// a callback takes from such a table (`for (const c of ["a", "b"])`, `["a", "b"].map((c) =>
// call(c))`, `Object.values(COMMANDS).forEach((c) => call(c))`). A table is a list or a record
// written out of such commands (its keys too), or a name bound once to one that the file keeps (no
// export) and only reads: by a key, with `Object.values` or `Object.keys`, in a `for...of`, or
// with an arrow over each element (`forEach`, `map`, `some`, ...) that takes no third parameter,
// the list itself. Anything else is reported, whatever it holds: a parameter, `arguments`, `this`,
// a field, a call's value (`String("ping")`, the file's own function), another file's name. Only
// the clients built on one (the command client on `invoke`, the session's client on `call`)
// forward their callers' commands.
//
// No value is followed into functions, fields or stores: a command computed there may be a
// caller's, and telling one the file chose from one it was given takes following every way a
// value travels. The files that may call a command client (the sign-in, box, version and updater
// wrappers, the window's operations, the app shell) write each command as a string where they call
// it, so none needs more; a file that would pick its command by a computation keeps a table of
// them instead.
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
/** The name a member, a pattern's or a record's property takes: `.x`, `.#x`, `["x"]`, `x:`; ALL, when computed. */
const keyOf = (key, computed) =>
  computed
    ? typeof key.value === "string"
      ? key.value
      : ALL
    : key.type === "PrivateIdentifier"
      ? `#${key.name}`
      : nameOf(key);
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

/** The array methods whose callback takes each element in turn as its first parameter. */
const EACH = /^(forEach|map|flatMap|filter|some|every|find|findLast|findIndex|findLastIndex)$/;

/**
 * Whether an expression is a command the file names itself: a string, a template without
 * expressions, a choice between two such, or a name bound once to one and never written after
 * (`const cmd = "x"`, a read of a table of them, the element a loop or a callback takes from one).
 */
function commandsOf(sourceCode) {
  const variableOf = (id) => {
    for (let scope = sourceCode.getScope(id); scope; scope = scope.upper) {
      const variable = scope.set.get(id.name);
      if (variable) return variable;
    }
    return null;
  };
  /** `Object.values(t)` or `Object.keys(t)`, with `Object` the global one. */
  const entriesOf = (e) =>
    e.type === "CallExpression" &&
    e.arguments.length === 1 &&
    e.arguments[0].type !== "SpreadElement" &&
    e.callee.type === "MemberExpression" &&
    !e.callee.computed &&
    /^(values|keys)$/.test(nameOf(e.callee.property)) &&
    e.callee.object.type === "Identifier" &&
    e.callee.object.name === "Object" &&
    !variableOf(e.callee.object)?.defs.length;
  /** `list.map((c, i) => …)` and the like: a callback over each element that is not handed the list. */
  const overEach = (call) => {
    const callee = bare(call.callee);
    const fn = call.arguments[0];
    return (
      callee.type === "MemberExpression" &&
      !callee.computed &&
      EACH.test(nameOf(callee.property)) &&
      fn?.type === "ArrowFunctionExpression" &&
      fn.params.length <= 2
    );
  };
  /** Whether a member of a table is written (`t.x = v`, `t.x++`, `delete t.x`, `[t.x] = v`). */
  const written = (m) => {
    const p = m.parent;
    return (
      (/^(AssignmentExpression|AssignmentPattern|ForOfStatement|ForInStatement)$/.test(p.type) && p.left === m) ||
      /^(UpdateExpression|ArrayPattern|RestElement)$/.test(p.type) ||
      (p.type === "UnaryExpression" && p.operator === "delete") ||
      (p.type === "Property" && p.value === m && p.parent.type === "ObjectPattern")
    );
  };
  /**
   * Whether the file keeps a table's name to itself (no export) and only reads it: a member read
   * (no method called but a callback over each element), `Object.values`/`Object.keys` of it, or a
   * `for...of` over it.
   */
  const onlyRead = (variable, def) =>
    def.parent.parent.type !== "ExportNamedDeclaration" &&
    variable.references.every((r) => {
      if (r.identifier === def.name || inType(r.identifier)) return true;
      const n = outermost(r.identifier);
      const p = n.parent;
      if ((p.type === "ForOfStatement" && p.right === n) || (entriesOf(p) && p.arguments[0] === n)) return true;
      if (p.type !== "MemberExpression" || p.object !== n) return false;
      const m = outermost(p);
      return called(m) ? overEach(m.parent) : !written(m);
    });
  /**
   * Asks `ask(variable, def)` of a name the file binds once, by `def`, and never writes after;
   * false for any other. A name is not followed into itself (`const t = [t[0]]`).
   */
  const following = (id, seen, ask) => {
    const variable = variableOf(id);
    const def = variable?.defs.length === 1 ? variable.defs[0] : null;
    if (!def || seen.has(def) || variable.references.some((r) => r.isWrite() && r.identifier !== def.name))
      return false;
    seen.add(def);
    try {
      return ask(variable, def);
    } finally {
      seen.delete(def);
    }
  };
  /** Whether a definition declares its name whole (`const x = v`, `for (const x of v)`), not in a pattern. */
  const declared = (def) => def.type === "Variable" && def.node.id === def.name;

  const named = (expr, seen) => {
    const e = bare(expr);
    switch (e?.type) {
      case "Literal":
        return typeof e.value === "string";
      case "TemplateLiteral":
        return e.expressions.length === 0;
      case "ConditionalExpression":
        return named(e.consequent, seen) && named(e.alternate, seen);
      // By any key: a caller's picks only among the table's own commands (what else it may reach,
      // on the prototype, is no string).
      case "MemberExpression":
        return table(e.object, seen);
      // A const holding one; the element a loop over a table, or a callback over each of its
      // elements, takes.
      case "Identifier":
        return following(e, seen, (_, def) => {
          if (declared(def)) {
            const loop = def.parent.parent;
            if (def.node.init) return named(def.node.init, seen);
            return loop.type === "ForOfStatement" && loop.left === def.parent && table(loop.right, seen);
          }
          const fn = def.node;
          return (
            def.type === "Parameter" &&
            fn.params[0] === def.name &&
            fn.parent.type === "CallExpression" &&
            fn.parent.arguments[0] === fn &&
            overEach(fn.parent) &&
            table(bare(fn.parent.callee).object, seen)
          );
        });
      default:
        return false;
    }
  };
  /** Whether an expression is a list or record of commands the file names (keys and values). */
  const table = (expr, seen) => {
    const e = bare(expr);
    switch (e?.type) {
      case "ArrayExpression":
        return e.elements.every((x) => x && named(x, seen));
      case "ObjectExpression":
        return e.properties.every(
          (p) => p.type === "Property" && (!p.computed || named(p.key, seen)) && named(p.value, seen),
        );
      case "CallExpression":
        return entriesOf(e) && table(e.arguments[0], seen);
      case "Identifier":
        return following(
          e,
          seen,
          (variable, def) => declared(def) && !!def.node.init && table(def.node.init, seen) && onlyRead(variable, def),
        );
      default:
        return false;
    }
  };
  return (expr) => named(expr, new Set());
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
        "{{name}} may only be called in {{file}} with a command the file names itself (a string, a const or table of strings, an element of one): a command from elsewhere may be a caller's, and a function that forwards it is {{name}} under another name.",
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
    /** Whether an expression is a command this file names itself. */
    const named = commandsOf(context.sourceCode);
    /** Reports a call through `id` of a command client whose command the file does not name itself. */
    const forwarded = (id, module, origins, namespace) => {
      const call = callOf(id, namespace);
      if (!call) return;
      const clients = (call.name === null ? origins : originsOf(module, call.name, src)).filter(
        (o) => COMMANDS[o.module]?.[o.name] && !COMMANDS[o.module][o.name].includes(file),
      );
      if (clients.length === 0 || named(firstOf(call.args))) return;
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
