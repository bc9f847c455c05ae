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
// call("chat_get_thread", { id })`, `() => call(String("ping"))`); one whose command comes from its
// caller is the raw client under another name. Only the clients built on one (the command client on
// `invoke`, the session's client on `call`) forward their callers' commands.
//
// The caller chooses a parameter, a spread of them, `arguments`, what a generator's `yield` is
// sent, and `this` in a function that is no method; and with them what holds one or is computed
// from one by any expression or call (`(...a) => call(...a)`, `(c) => call.apply(null, [c])`,
// `call(String(c))`, `call(pick(c))`, `call(c())`, a template of one, a closure over one). The
// file's own functions and its classes' and records' methods are followed into, each parameter
// holding what it is given, so `call(commandFor(kind))` may pick among the file's own commands, as
// a read by the caller's key may (`COMMANDS[kind]`, `.get(kind)` of the file's own Map). A field of
// a class or record is the caller's when the file stores a caller's value there: in a constructor
// (`this.cmd = cmd`, `[this.cmd] = args`, a parameter property, `Object.assign(this, o)`), a method,
// a setter (`set cmd(v) { this._c = v; }`), an initialiser, a class it extends or that extends it,
// or through the record's name, another name for it, a function it is handed to, a method of it
// (`m.set(k, c)`, `list.push(c)`); the page's globals and storage are one record per name. Fields
// are told apart by name, so a class that names its command and takes an id from its caller passes.
//
// It leaves these, as each would flag the classes and records that name their own commands:
// - a field set from outside the file, or on an instance from outside its class (`box.cmd = c` in
//   a file importing `box`, `new Box().cmd = c`): catching it takes every field as settable and
//   flags every command read from one (a command field kept `#private` or `readonly` is its own);
// - what a base class of another file stores, or its methods return: its code is not read here,
//   and taking its fields as the caller's would flag every class that extends Error or a component;
// - a method called on another `this` (`box.go.call({ cmd })`): every method can be, so every
//   field would be the caller's;
// - a record reached other than through a name for it (returned by a function, kept in another
//   value: `get().cmd = c`) and stored into there: that store could be any record the file hands
//   out, its own tables among them.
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

const FUNCTION = /^(FunctionDeclaration|FunctionExpression|ArrowFunctionExpression)$/;
/** The global object's names. */
const GLOBAL_OBJECT = ["globalThis", "window", "self"];
/** The nodes of a pattern that takes a value apart on an assignment's left. */
const PATTERN = /^(ArrayPattern|ObjectPattern|Property|RestElement|AssignmentPattern)$/;

/** The methods of the file's own Map or list whose value is one of its entries (or a test of one), not their argument. */
const PICKS = { map: new Set(["get", "has"]), list: new Set(["at", "find", "findLast", "includes", "indexOf"]) };

/** Whether a read of field `read` may take what a store to field `wrote` put (ALL: any field). */
const meets = (read, wrote) => read === ALL || wrote === ALL || read === wrote;

/** The field a record's property or a class's member names; ALL for a computed one, or the prototype. */
const fieldOf = (p) => {
  const key = keyOf(p.key, p.computed);
  return key === "__proto__" ? ALL : key;
};

/**
 * Whether an expression's value may be, or be built on, what the caller of a function chose: a
 * parameter, `arguments`, a generator's `yield`, a plain function's `this`, and what holds or is
 * computed from one of them. `key` narrows a record's value to the field read from it.
 * `isClient(def, member)` tells whether an import (`def`), or its namespace's `member`, is a command
 * client: it stores nothing in what it is given.
 */
function callerTaint(sourceCode, isClient) {
  const { scopeManager, visitorKeys } = sourceCode;

  const walk = (node, visit) => {
    if (visit(node) === false) return;
    for (const key of visitorKeys[node.type] ?? []) {
      for (const child of [node[key]].flat()) if (typeof child?.type === "string") walk(child, visit);
    }
  };
  /** Caches what `of(node)` finds about the file's syntax, which no taint changes. */
  const cached = (of) => {
    const found = new WeakMap();
    return (node) => {
      if (!found.has(node)) found.set(node, of(node));
      return found.get(node);
    };
  };
  const globals = new Map();
  /** A name the file does not declare, as one variable of all its references (the global object's names are one). */
  const globalNamed = (name) => {
    const key = GLOBAL_OBJECT.includes(name) ? GLOBAL_OBJECT[0] : name;
    if (!globals.has(key)) {
      const { globalScope } = scopeManager;
      const references = (key === GLOBAL_OBJECT[0] ? GLOBAL_OBJECT : [key]).flatMap((n) => [
        ...(globalScope.set.get(n)?.references ?? []),
        ...globalScope.through.filter((r) => r.identifier.name === n),
      ]);
      globals.set(key, { name: key, defs: [], references, scope: globalScope });
    }
    return globals.get(key);
  };
  const variableOf = (id) => {
    for (let scope = sourceCode.getScope(id); scope; scope = scope.upper) {
      const variable = scope.set.get(id.name);
      if (variable) return variable.defs.length === 0 && scope.type === "global" ? globalNamed(id.name) : variable;
    }
    return globalNamed(id.name);
  };
  /** Whether a write gives its name the value it writes as it is (`x = v`, `const x = v`, `(x = v) =>`). */
  const whole = (r) => {
    const p = r.identifier.parent;
    return (p.id ?? p.left) === r.identifier && (p.init ?? p.right) === r.writeExpr;
  };
  /** What a name is always written with, when all its writes are that (its definitions of one kind). */
  const writtenAs = (variable, test) => {
    if (!variable?.defs.length || !variable.defs.every((d) => d.type === "Variable")) return false;
    const writes = variable.references.filter((r) => r.isWrite());
    return writes.length > 0 && writes.every((r) => whole(r) && test(bare(r.writeExpr)));
  };
  const isRecord = (e) => e.type === "ObjectExpression";
  /** A value with no fields to store in: a string, a number, a truth (a pattern's literal is an object). */
  const isPrimitive = (e) =>
    /^(Literal|TemplateLiteral|BinaryExpression|UnaryExpression|UpdateExpression)$/.test(e.type) && !e.regex;
  const isMap = (e) => e.type === "NewExpression" && e.callee.type === "Identifier" && e.callee.name === "Map";
  const isList = (e) => e.type === "ArrayExpression";
  /** Whether `callee` is a method that only picks among the entries of the file's own Map or list. */
  const picks = (callee) => {
    const object = callee.type === "MemberExpression" && bare(callee.object);
    if (object?.type !== "Identifier") return false;
    const variable = variableOf(object);
    const kind = writtenAs(variable, isMap) ? "map" : writtenAs(variable, isList) ? "list" : null;
    return !!kind && PICKS[kind].has(keyOf(callee.property, callee.computed));
  };

  /**
   * What `this` is where `node` reads it: the class or record whose method (or field) holds it; a
   * function that is no method, whose caller gives it; null at the module's top, where it is undefined.
   */
  const thisOwner = (node) => {
    for (let child = node, n = node.parent; n; child = n, n = n.parent) {
      if (n.type === "FunctionExpression" || n.type === "FunctionDeclaration") {
        const p = n.parent;
        if (p.type === "MethodDefinition") return p.parent.parent;
        if (p.type === "Property" && p.value === n && p.parent.type === "ObjectExpression") return p.parent;
        return n;
      }
      if ((n.type === "PropertyDefinition" && n.value === child) || n.type === "StaticBlock") return n.parent.parent;
    }
    return null;
  };
  /** The reads of `this` in a class or record that are its own. */
  const thisIn = cached((owner) => {
    const found = [];
    walk(owner, (n) => {
      if (n.type === "ThisExpression" && thisOwner(n) === owner) found.push(n);
    });
    return found;
  });
  /** The reads of `this` in an arrow function, which are its surroundings'. */
  const thisAround = cached((arrow) => {
    const found = [];
    walk(arrow.body, (n) => {
      if (n.type === "FunctionExpression" || n.type === "FunctionDeclaration" || n.type === "ClassBody") return false;
      if (n.type === "ThisExpression") found.push(n);
    });
    return found;
  });
  /** The classes in the file, each with those that extend it here. */
  const subclassesIn = cached((program) => {
    const classes = [];
    walk(program, (n) => {
      if (n.type === "ClassDeclaration" || n.type === "ClassExpression") classes.push(n);
    });
    const of = new Map(classes.map((c) => [c, []]));
    for (const c of classes) {
      const base = c.superClass && bare(c.superClass);
      const variable = base?.type === "Identifier" && variableOf(base);
      if (!variable) continue;
      const bases = [
        ...variable.defs.filter((d) => d.type === "ClassName").map((d) => d.node),
        ...variable.references.filter((r) => r.isWrite() && whole(r)).map((r) => bare(r.writeExpr)),
      ];
      for (const b of bases) of.get(b)?.push(c);
    }
    return of;
  });
  /** The values a function returns (an arrow's body). */
  const returnsOf = cached((fn) => {
    if (fn.body.type !== "BlockStatement") return [fn.body];
    const found = [];
    walk(fn.body, (n) => {
      if (FUNCTION.test(n.type)) return false;
      if (n.type === "ReturnStatement" && n.argument) found.push(n.argument);
    });
    return found;
  });
  /** The functions a callee is, when the file defines every one it may be (no generator); else null. */
  const ownFunctions = (callee) => {
    if (FUNCTION.test(callee.type)) return callee.generator ? null : [callee];
    const variable = callee.type === "Identifier" ? variableOf(callee) : null;
    if (!variable?.defs.length || !variable.defs.every((d) => d.type === "FunctionName" || d.type === "Variable"))
      return null;
    const fns = [
      ...variable.defs.filter((d) => d.type === "FunctionName").map((d) => d.node),
      ...variable.references.filter((r) => r.isWrite()).map((r) => whole(r) && bare(r.writeExpr)),
    ];
    return fns.length > 0 && fns.every((f) => f && FUNCTION.test(f.type) && !f.generator) ? fns : null;
  };
  /** The classes `this` in class `c` may be an instance of: those linked to it by extending, here. */
  const relatives = (c) => {
    const subs = subclassesIn(sourceCode.ast);
    const found = new Set([c]);
    for (const k of found) {
      for (const sub of subs.get(k) ?? []) found.add(sub);
      for (const [base, of] of subs) if (of.includes(k)) found.add(base);
    }
    return [...found];
  };
  /** Whether the file assigns field `key` of what `n` (a name or `this`) holds: `n.key = f`. */
  const assigns = (n, key) => {
    const member = outermost(n).parent;
    return (
      member.type === "MemberExpression" &&
      meets(key, keyOf(member.property, member.computed)) &&
      outermost(member).parent.type === "AssignmentExpression" &&
      outermost(member).parent.left === outermost(member)
    );
  };
  /**
   * The methods `this.m` or `record.m` calls, when its class (with those it extends or that extend it)
   * or the file's own record defines every one and the file assigns none of them anew; else null.
   */
  const methodsOf = (callee) => {
    const key = callee.type === "MemberExpression" && keyOf(callee.property, callee.computed);
    if (!key) return null;
    const object = bare(callee.object);
    const owner = object.type === "ThisExpression" && thisOwner(object);
    let records;
    if (owner?.type === "ObjectExpression") records = [owner];
    else if (object.type === "Identifier" && writtenAs(variableOf(object), isRecord)) {
      const variable = variableOf(object);
      if (variable.references.some((r) => assigns(r.identifier, key))) return null;
      records = variable.references.filter((r) => r.isWrite()).map((r) => bare(r.writeExpr));
    }
    const owners = records ?? (owner?.type?.startsWith("Class") ? relatives(owner) : null);
    if (!owners || owners.some((o) => thisIn(o).some((t) => assigns(t, key)))) return null;
    const fns = owners.flatMap((o) =>
      (o.type === "ObjectExpression" ? o.properties : o.body.body)
        .filter((m) => m.key && m.kind !== "get" && m.kind !== "set" && meets(key, fieldOf(m)))
        .map((m) => m.value && bare(m.value)),
    );
    return fns.length > 0 && fns.every((f) => f && FUNCTION.test(f.type) && !f.generator) ? fns : null;
  };
  /** A function's parameters, without TypeScript's `this`. */
  const paramsOf = (fn) => fn.params.filter((p) => !(p.type === "Identifier" && p.name === "this"));
  /** The name a function's `i`th parameter binds whole (`x`, `x = d`, `private x`), if it is one. */
  const paramAt = (fn, i) => {
    let p = paramsOf(fn)[i];
    if (p?.type === "TSParameterProperty") p = p.parameter;
    if (p?.type === "AssignmentPattern") p = p.left;
    const scope = scopeManager.acquire(fn);
    if (p?.type !== "Identifier" || scope.set.get("arguments")?.references.length) return null;
    return scope.set.get(p.name) ?? null;
  };

  /** `compute()`, kept per thing and key; a thing asked after while it is computed adds nothing. */
  const remember = (table, thing, key, compute) => {
    let byKey = table.get(thing);
    if (!byKey) table.set(thing, (byKey = new Map()));
    if (byKey.has(key)) return byKey.get(key);
    byKey.set(key, false);
    const found = compute();
    // Only a finding stays: one found empty inside a cycle may hold once the cycle closes.
    if (found) byKey.set(key, true);
    else byKey.delete(key);
    return found;
  };
  const fresh = () => ({ memo: new Map(), stores: new Map(), bound: new Map(), entered: new Set() });
  const argument = (a) => (a.type === "SpreadElement" ? a.argument : a);

  /**
   * Asks `ask` inside a call of the file's own function `fn` with `args`: each of its parameters
   * (and `arguments`) holds a caller's value only when the arguments it takes may.
   */
  const inside = (fn, args, ctx, ask) => {
    const taints = args.map((a) => fromCaller(argument(a), ctx));
    const spread = args.findIndex((a) => a.type === "SpreadElement");
    const from = (i) => taints.slice(i).some(Boolean);
    const params = paramsOf(fn);
    const bound = new Map(ctx.bound);
    const own = [];
    for (const variable of scopeManager.acquire(fn).variables) {
      const def = variable.defs.find((d) => d.type === "Parameter");
      let taint;
      if (variable.name === "arguments" && variable.defs.length === 0) taint = from(0);
      else if (!def) continue;
      else {
        const i = params.findIndex((p) => p.range[0] <= def.name.range[0] && def.name.range[1] <= p.range[1]);
        if (spread >= 0 && spread <= i) taint = from(spread);
        else taint = params[i]?.type === "RestElement" ? from(i) : !!taints[i];
      }
      bound.set(variable, taint);
      own.push(taint);
    }
    const entry = `${fn.range}:${own}`;
    if (ctx.entered.has(entry)) return false;
    ctx.entered.add(entry);
    try {
      return ask({ memo: new Map(), stores: new Map(), bound, entered: ctx.entered });
    } finally {
      ctx.entered.delete(entry);
    }
  };

  const fromCaller = (expr, ctx, key = ALL) => {
    const e = bare(expr);
    switch (e?.type) {
      case "Identifier":
        return fromCallerVar(variableOf(e), ctx, key);
      case "ThisExpression": {
        const owner = thisOwner(e);
        return !!owner && (FUNCTION.test(owner.type) || holds(owner, ctx, key));
      }
      // `a[0]`, `o.cmd`, `this.cmd`: a part of the value; a key the caller gives picks among its parts.
      case "MemberExpression":
        return fromCaller(e.object, ctx, keyOf(e.property, e.computed));
      case "ChainExpression":
        return fromCaller(e.expression, ctx, key);
      case "CallExpression":
      case "NewExpression":
        return callFromCaller(e, ctx);
      case "TaggedTemplateExpression":
        return fromCaller(e.tag, ctx) || e.quasi.expressions.some((x) => fromCaller(x, ctx));
      case "ConditionalExpression":
        return fromCaller(e.consequent, ctx, key) || fromCaller(e.alternate, ctx, key);
      case "LogicalExpression":
        return fromCaller(e.left, ctx, key) || fromCaller(e.right, ctx, key);
      case "BinaryExpression":
        return fromCaller(e.left, ctx) || fromCaller(e.right, ctx);
      case "AssignmentExpression":
        return (e.operator !== "=" && fromCaller(e.left, ctx)) || fromCaller(e.right, ctx, key);
      case "UnaryExpression":
      case "UpdateExpression":
        return fromCaller(e.argument, ctx);
      case "SequenceExpression":
        return fromCaller(e.expressions.at(-1), ctx, key);
      case "AwaitExpression":
        return fromCaller(e.argument, ctx, key);
      case "TemplateLiteral":
        return e.expressions.some((x) => fromCaller(x, ctx));
      // A list holds all its elements (only one spread straight into the call is judged by its first).
      case "ArrayExpression":
        return e.elements.some((x) => x && fromCaller(argument(x), ctx));
      case "ObjectExpression":
      case "ClassExpression":
        return holds(e, ctx, key);
      case "ArrowFunctionExpression":
      case "FunctionExpression":
        return captures(e, ctx);
      // What a generator's `yield` gives is what its driver passes to `next()`.
      case "YieldExpression":
        return true;
      default:
        return false;
    }
  };
  /** Whether a variable is a function's parameter (or its `arguments`), or may hold what one does. */
  const fromCallerVar = (variable, ctx, key) => {
    if (!variable) return false;
    return remember(ctx.memo, variable, key, () => {
      const bound = ctx.bound.get(variable);
      if (variable.defs.length === 0 && variable.scope.type === "function") return bound !== false;
      if (bound !== false && variable.defs.some((d) => d.type === "Parameter")) return true;
      return (
        variable.defs.some((d) =>
          d.type === "ClassName" ? holds(d.node, ctx, key) : d.type === "FunctionName" && captures(d.node, ctx),
        ) ||
        variable.references.some(
          (r) => r.isWrite() && r.writeExpr && fromCaller(r.writeExpr, ctx, whole(r) ? key : ALL),
        ) ||
        storedInto(variable, ctx, key)
      );
    });
  };
  /**
   * A call's value is built on what it is given, and on what it calls: a caller's function, or a
   * method of a caller's value. The file's own function is followed into, its parameters bound to
   * what it is given; a method of the file's own Map or list that picks an entry gives no argument back.
   */
  const callFromCaller = (e, ctx) => {
    const callee = bare(e.callee);
    const fns = e.type === "CallExpression" && (ownFunctions(callee) ?? methodsOf(callee));
    if (fns)
      return (
        (callee.type === "MemberExpression" && fromCaller(callee, ctx)) ||
        fns.some((fn) => inside(fn, e.arguments, ctx, (inner) => returnsOf(fn).some((r) => fromCaller(r, inner))))
      );
    if (fromCaller(callee, ctx)) return true;
    return e.arguments.some((a) => fromCaller(argument(a), ctx)) && !picks(callee);
  };
  /** Whether a function holds a caller's value: a name it closes over holds one, or (an arrow) `this` does. */
  const captures = (fn, ctx) =>
    remember(
      ctx.memo,
      fn,
      ALL,
      () =>
        scopeManager.acquire(fn).through.some((r) => fromCallerVar(variableOf(r.identifier), ctx, ALL)) ||
        (fn.type === "ArrowFunctionExpression" && thisAround(fn).some((t) => fromCaller(t, ctx))),
    );
  /**
   * Whether a record or a class may hold a caller's value in field `key`: as the value it is written
   * with (a getter's return, a constructor's parameter property), or stored there by its own methods
   * through `this`, by the file through the record's name, or from the classes it extends or that extend it.
   */
  const holds = (owner, ctx, key) =>
    remember(ctx.memo, owner, key, () => {
      const stored = thisIn(owner).some((t) => storedThrough(t, ctx, key));
      if (owner.type === "ObjectExpression") {
        const declarator = outermost(owner).parent;
        return (
          stored ||
          owner.properties.some((p) =>
            p.type === "SpreadElement"
              ? fromCaller(p.argument, ctx, key)
              : meets(key, fieldOf(p)) &&
                (p.kind === "get" ? returnsFromCaller(p.value, ctx) : fromCaller(p.value, ctx)),
          ) ||
          (declarator.type === "VariableDeclarator" &&
            declarator.id.type === "Identifier" &&
            storedInto(variableOf(declarator.id), ctx, key))
        );
      }
      return (
        stored ||
        owner.body.body.some((m) => {
          if (m.type === "MethodDefinition" && m.kind === "constructor")
            return m.value.params.some(
              (p) => p.type === "TSParameterProperty" && meets(key, (p.parameter.left ?? p.parameter).name),
            );
          if (!m.key || !meets(key, fieldOf(m))) return false;
          if (m.type === "PropertyDefinition") return !!m.value && fromCaller(m.value, ctx);
          if (m.type !== "MethodDefinition") return false;
          return m.kind === "get" ? returnsFromCaller(m.value, ctx) : captures(m.value, ctx);
        }) ||
        (!!owner.superClass && fromCaller(owner.superClass, ctx, key)) ||
        (subclassesIn(sourceCode.ast).get(owner) ?? []).some((c) => holds(c, ctx, key))
      );
    });
  const returnsFromCaller = (fn, ctx) => returnsOf(fn).some((r) => fromCaller(r, ctx));
  /** Whether the file stores a caller's value in field `key` of what a variable holds, through any of its references. */
  const storedInto = (variable, ctx, key) =>
    !!variable &&
    !writtenAs(variable, isPrimitive) &&
    remember(ctx.stores, variable, key, () => variable.references.some((r) => storedThrough(r.identifier, ctx, key)));
  /**
   * Whether what the reference `n` (a name or `this`) holds takes a caller's value in field `key`
   * there: assigned to a member (`n.x = v`, `n.x.y = v`), given to a method (`n.items.push(v)`),
   * handed to a call with it (`Object.assign(n, o)`), or stored through another name for it.
   */
  const storedThrough = (n, ctx, key) => {
    let top = outermost(n);
    let field = null;
    while (top.parent.type === "MemberExpression" && top.parent.object === top) {
      field ??= top.parent;
      top = outermost(top.parent);
    }
    const into = field ? keyOf(field.property, field.computed) : ALL;
    const p = top.parent;
    const given = () => p.arguments.some((a) => a !== top && fromCaller(argument(a), ctx));
    if (field) {
      // `n.x = v`, or a part of `v` or a default: `[n.x = d] = v`, `({ a: n.x } = v)`, `for (n.x of v)`.
      const defaults = [];
      let target = top;
      for (let q = top.parent; PATTERN.test(q.type); target = q, q = q.parent) {
        if (q.type === "AssignmentPattern" && q.left !== target) break;
        if (q.type === "AssignmentPattern") defaults.push(q.right);
        if (q.type === "Property" && q.value !== target) break;
      }
      const to = target.parent;
      const taken = /^(AssignmentExpression|ForOfStatement|ForInStatement)$/.test(to.type) && to.left === target;
      if (taken) return meets(key, into) && [to.right, ...defaults].some((v) => fromCaller(v, ctx));
    }
    if (field && called(top)) {
      if (outermost(field) !== top) return meets(key, into) && given();
      // `n.m(v)` may store anywhere in `n`, save where n's methods are the file's own, followed where
      // they store through `this`, or only pick an entry.
      return !ownMethods(n, field) && given();
    }
    if (/^(CallExpression|NewExpression)$/.test(p.type) && p.arguments.includes(top))
      return meets(key, into) && handed(p, top, ctx, given);
    const alias =
      p.type === "VariableDeclarator" && p.init === top
        ? p.id
        : p.type === "AssignmentExpression" && p.right === top && p.left;
    if (alias?.type === "Identifier") return meets(key, into) && storedInto(variableOf(alias), ctx, field ? ALL : key);
    return false;
  };
  const ownMethods = (n, method) =>
    n.type === "ThisExpression" || (n.type === "Identifier" && writtenAs(variableOf(n), isRecord)) || picks(method);
  /** Whether `callee` (or what its `.call`/`.apply` calls) is a command client. */
  const client = (callee) => {
    const e = bare(callee);
    const member = e.type === "MemberExpression" && !e.computed ? nameOf(e.property) : null;
    const name = bare(member === null ? e : e.object);
    const def = name.type === "Identifier" && variableOf(name)?.defs[0];
    if (def?.type === "ImportBinding" && isClient(def, member)) return true;
    return (member === "call" || member === "apply") && client(e.object);
  };
  /**
   * Whether a call may store a caller's value in `top`, one of its arguments: the file's own function
   * is followed; a command client stores nothing.
   */
  const handed = (call, top, ctx, given) => {
    if (client(call.callee)) return false;
    const fns = call.type === "CallExpression" && (ownFunctions(bare(call.callee)) ?? methodsOf(bare(call.callee)));
    const at = call.arguments.indexOf(top);
    if (!fns || call.arguments.slice(0, at).some((a) => a.type === "SpreadElement")) return given();
    return fns.some((fn) => {
      const param = paramAt(fn, at);
      return param ? inside(fn, call.arguments, ctx, (inner) => storedInto(param, inner, ALL)) : given();
    });
  };

  return (expr) => fromCaller(expr, fresh());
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
    /** Whether an expression's value may be, or be built on, what the caller of a function gave it. */
    const fromCaller = callerTaint(context.sourceCode, (def, member) => {
      const taken = importedName(def.node);
      if (taken === ALL && member === null) return false;
      const module = moduleOf(def.parent.source.value, context.filename, src);
      return originsOf(module, taken === ALL ? member : taken, src).some((o) => COMMANDS[o.module]?.[o.name]);
    });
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
