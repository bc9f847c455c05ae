import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { RuleTester } from "eslint";
import babelParser from "@babel/eslint-parser";
import { afterAll, describe, it } from "vitest";
import plugin from "./session-bound.js";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

// A src/ of the cases' own, holding the files their imports pass through.
const root = fs.mkdtempSync(path.join(os.tmpdir(), "session-bound-"));
afterAll(() => fs.rmSync(root, { recursive: true, force: true }));
const through: Record<string, string> = {
  "lib/everything.ts": 'export * from "./commands/call";\nexport const other = 1;',
  "lib/again.ts": 'export * from "./everything";',
  "lib/commands/rawCall.ts": 'export { call as rawCall } from "./call";',
  "lib/handed.ts": 'import { invoke as ask } from "./ipc";\nexport { ask };',
  "lib/channelType.ts": 'export type { Channel } from "./ipc";',
  // Files that may take `call` and hand it on under names of their own.
  "lib/commands/box.ts": [
    'import { call } from "./call";',
    "export const boxRaw = call;",
    'export const ping = () => call("ping");',
  ].join("\n"),
  "lib/commands/auth.ts": [
    'import * as raw from "./call";',
    'import { callOr } from "./call";',
    'const held = raw["call"];',
    "const again = held;",
    "const { callOr: heldOr, ...rest } = raw;",
    "export { again as authRaw, heldOr as authOr, rest as authRest };",
    "export const authCast = (callOr as typeof callOr)!;",
    "export default held satisfies unknown;",
  ].join("\n"),
};
for (const [file, code] of Object.entries(through)) {
  fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
  fs.writeFileSync(path.join(root, file), code);
}

const src = (f: string) => path.join(root, f);
/** The imports of a file that may take the command client, before each case's line. */
const box = 'import { call } from "./call";\nimport * as ns from "./call";\n';
const tester = new RuleTester({
  settings: { "session-bound": { src: root } },
  languageOptions: {
    ecmaVersion: 2022,
    sourceType: "module",
    parser: babelParser,
    parserOptions: {
      requireConfigFile: false,
      babelOptions: { babelrc: false, configFile: false, presets: ["@babel/preset-typescript"] },
    },
  },
});

/** Rows of a file's own: [name, file, code]. */
type Row = [string, string, string];
const rows = (list: Row[]) => list.map(([name, file, code]) => ({ name, filename: src(file), code }));
/** Rows of a file that may take the command client: [name, code after its imports]. */
const inBox = (list: [string, string][]) =>
  list.map(([name, code]) => ({ name, filename: src("lib/commands/box.ts"), code: `${box}${code}` }));

tester.run("session-bound", plugin.rules["session-bound"], {
  valid: [
    ...rows([
      ["a listed file takes the command client", "lib/commands/box.ts", 'import { call } from "./call";'],
      [
        "the session takes the command client and Channel",
        "lib/session.ts",
        'import { call } from "./commands/call"; import { Channel } from "./ipc";',
      ],
      [
        "the shell takes invoke through an alias",
        "app/shell/AppShell.tsx",
        'import { invoke, listen } from "@/lib/ipc";',
      ],
      ["the gate takes the page's notices", "app/gate/AppGate.tsx", 'import { toast } from "@/components/ui/toaster";'],
      ["the toaster takes the notice package", "components/ui/toaster.tsx", 'import { Toaster, toast } from "sonner";'],
      [
        "the auth provider follows sessions",
        "providers/AuthProvider.tsx",
        'import { followSessions } from "@/lib/session";',
      ],
      // Types carry no road to the native side.
      ["a type import", "providers/chat/streamBatch.ts", 'import type { Channel } from "@/lib/ipc";'],
      ["an inline type specifier", "features/chat/A.ts", 'import { type Channel, listen } from "@/lib/ipc";'],
      ["a family's type import", "lib/commands/chat.ts", 'import type { Channel } from "../ipc";'],
      ["a type re-exported", "features/chat/A.ts", 'import type { Channel } from "@/lib/channelType";'],
      ["a type of the notice package", "lib/session.ts", 'import type { toast } from "sonner";'],
      ["the session's client", "features/skills/A.ts", 'import { useSessionClient } from "@/providers/SessionHome";'],
      // A module that passes a guarded name on still gives its other names freely.
      ["a free name beside an export *", "features/chat/A.ts", 'import { other } from "@/lib/everything";'],
      // A wrapper that asks through the command client hands on its answer, not the client.
      ["a wrapper's answer", "features/chat/A.ts", 'import { ping } from "@/lib/commands/box";'],
      ["a dynamic import of a free module", "app/router.tsx", 'const Page = () => import("@/features/chat/ChatPage");'],
    ]),
    // A file that may take a name calls it, or a member of it (a namespace's other names are free);
    // a type of it is no value.
    ...inBox([
      ["a call", 'call("x");'],
      ["a call with type arguments", 'await call<string>("x", args).then(show);'],
      ["a call through a cast", '(call as typeof call)!("x");'],
      ["a namespace's member called", 'ns.call("x");'],
      ["a namespace's free member bound", "ns.other.bind(null);"],
      ["types of it", "let c: typeof call; let d: typeof ns.callOr; type K = { [call]: string };"],
    ]),
    ...rows([
      [
        "Channel constructed and typed",
        "lib/session.ts",
        'import { Channel } from "./ipc";\nconst open = new Set<Channel<unknown>>([new Channel<string>(f) as Channel<unknown>]);',
      ],
      [
        "Channel as an element",
        "features/update/UpdateProvider.tsx",
        'import { Channel } from "@/lib/ipc";\n<Channel />;',
      ],
      [
        "toast and its members called",
        "app/gate/AppGate.tsx",
        'import { toast } from "@/components/ui/toaster";\ntoast.success("x"); toast("y"); toast.error?.("z");',
      ],
      // The door wraps the notice package for the rest, and so passes it on.
      [
        "the door passes the notice package on",
        "components/ui/toaster.tsx",
        'import { toast as sonner } from "sonner";\nexport const toast = new Proxy(sonner, {});\nexport { sonner };\nexport * from "sonner";',
      ],
    ]),
    // A wrapper names its command; what its caller gives is the command's arguments, or a choice
    // among commands of its own.
    ...inBox([
      ["forward: a fixed command", 'export const ping = () => call("ping");'],
      ["forward: a template without expressions", "export const version = () => call(`plugin:app|version`);"],
      [
        "forward: a fixed command, the caller's arguments",
        'export const get = (id) => call("chat_get_thread", { id });',
      ],
      ["forward: a fixed command, the caller's spread", 'export const get = (...a) => call("chat_get_thread", ...a);'],
      ["forward: a fixed command through .call", 'export const get = (args) => call.call(null, "x", args);'],
      ["forward: a fixed command through .apply", 'export const get = (args) => call.apply(null, ["x", args]);'],
      ["forward: the caller picks between fixed commands", 'export const get = (old) => call(old ? "a" : "b");'],
      ["forward: a fixed local command", 'export function get(kind) { const cmd = "x"; return call(cmd, { kind }); }'],
      [
        "forward: a fixed local command handed on beside the caller's value",
        'export const get = (id) => { const cmd = "x"; log(cmd, id); return call(cmd, { id }); };',
      ],
      ["forward: the caller's fallback", 'export const get = (fallback) => ns.callOr("x", fallback);'],
      [
        "forward: the file's own table read by its key",
        'const COMMANDS = { thread: "chat_get_thread" } as const;\nexport const get = () => [call(COMMANDS.thread), call(COMMANDS["thread"])];',
      ],
      [
        "forward: a command picked from the file's own table by the caller",
        'const COMMANDS = { thread: "chat_get_thread", list: "chat_list_threads" };\nexport const get = (kind) => call(COMMANDS[kind]);',
      ],
      [
        "forward: a local holding the file's own table's pick",
        'const COMMANDS = ["a", "b"];\nexport const get = (i) => { const cmd = COMMANDS[i]; return call(cmd); };',
      ],
      [
        "forward: a class naming its command, its caller giving the id",
        'const PING = "ping";\nexport class Box { constructor(id) { this.id = id; } go() { return call(PING, { id: this.id }); } }',
      ],
    ]),
    // Each of a fixed list's commands, by a loop or a callback over each element.
    ...inBox([
      ["each: a loop over a list", 'export const all = () => { for (const c of ["a", "b"]) call(c); };'],
      ["each: a callback over a list", 'export const all = () => ["a", "b"].map((c) => call(c));'],
      [
        "each: a callback over a record's values",
        'const CMDS = { a: "x", b: "y" } as const;\nexport const all = () => Object.values(CMDS).forEach((c) => call(c));',
      ],
      [
        "each: a loop over a record's values",
        'const CMDS = { a: "x", b: "y" };\nexport const all = () => { for (const c of Object.values(CMDS)) call(c); };',
      ],
      [
        "each: a callback over a record's keys",
        'const CMDS = { ping: "a", "plugin:app|version": "b" };\nexport const all = () => Object.keys(CMDS).some((c) => call(c));',
      ],
      [
        "each: a named list, by a callback with the index and by a loop",
        'const CMDS = ["a", "b"];\nexport const all = () => { CMDS.forEach((c: string, i) => call(c, { i })); for (const c of CMDS) call(c); };',
      ],
    ]),
    ...rows([
      // The clients built on a command client forward their callers' commands.
      [
        "forward: the command client on invoke",
        "lib/commands/call.ts",
        'import { invoke } from "../ipc";\nexport async function call(cmd, args) { return await invoke(cmd, args); }',
      ],
      [
        "forward: the session's client on the command client",
        "lib/session.ts",
        'import { call as rawCall } from "./commands/call";\nconst client = { call: (cmd, args) => ask(() => rawCall(cmd, args)) };',
      ],
      // Notices and channels take no command.
      [
        "forward: notices",
        "lib/work.ts",
        'import { toast } from "@/components/ui/toaster";\nconst raise = (...a) => toast.error(...a);',
      ],
      ["forward: a channel", "lib/session.ts", 'import { Channel } from "./ipc";\nconst open = (f) => new Channel(f);'],
    ]),
  ],
  invalid: [
    ...[
      ["Channel outside its files", "features/chat/A.ts", 'import { Channel } from "@/lib/ipc";'],
      ["invoke by a relative path", "providers/chat/useChatSession.ts", 'import { invoke } from "../../lib/ipc";'],
      [
        "the command client outside its files",
        "features/connections/askToAdd.ts",
        'import { call } from "@/lib/commands/call";',
      ],
      [
        "the page's notices outside their files",
        "features/skills/useSkillChange.ts",
        'import { toast } from "@/components/ui/toaster";',
      ],
      [
        "a namespace of the notices",
        "components/uploads/saveUpload.tsx",
        'import * as t from "@/components/ui/toaster";',
      ],
      ["beginSession, listed for none", "providers/SessionHome.tsx", 'import { beginSession } from "@/lib/session";'],
      // Each way around of the review: a dynamic import, re-exports and their chains, the
      // notice package itself.
      [
        "a dynamic import called",
        "features/chat/A.ts",
        'export const ask = async () => (await import("@/lib/commands/call")).call("x");',
      ],
      ["a dynamic import by a template", "features/chat/A.ts", "export const ask = () => import(`@/lib/ipc`);"],
      ["an export * outside the files", "lib/everything.ts", 'export * from "./commands/call";'],
      ["a name through an export *", "features/chat/A.ts", 'import { call } from "@/lib/everything";'],
      ["a namespace of an export *", "features/chat/A.ts", 'import * as all from "@/lib/everything";'],
      ["a dynamic import of an export *", "features/chat/A.ts", 'const all = import("@/lib/everything");'],
      ["a chain of export *", "features/chat/A.ts", 'import { callOr } from "@/lib/again";'],
      ["a renamed re-export outside the files", "lib/commands/rawCall.ts", 'export { call as rawCall } from "./call";'],
      ["a name through a renamed re-export", "features/chat/A.ts", 'import { rawCall } from "@/lib/commands/rawCall";'],
      ["an import exported again", "features/chat/A.ts", 'import { ask } from "@/lib/handed";'],
      ["the notice package itself", "features/chat/A.ts", 'import { toast } from "sonner";'],
      ["the notice package re-exported", "lib/notices.ts", 'export { toast as notify } from "sonner";'],
      // A name declared to hold a guarded one, in a file that may take it, is that name.
      ["a const that holds it", "features/chat/A.ts", 'import { boxRaw } from "@/lib/commands/box";'],
      ["a namespace member held, then again", "features/chat/A.ts", 'import { authRaw } from "@/lib/commands/auth";'],
      ["a destructured member held", "features/chat/A.ts", 'import { authOr } from "@/lib/commands/auth";'],
      ["a destructured rest held", "features/chat/A.ts", 'import { authRest } from "@/lib/commands/auth";'],
      ["a cast held", "features/chat/A.ts", 'import { authCast } from "@/lib/commands/auth";'],
      ["a default export held", "features/chat/A.ts", 'import raw from "@/lib/commands/auth";'],
      ["a dynamic import of a holder", "features/chat/A.ts", 'const box = import("@/lib/commands/box");'],
      // Only the files that need a name may take it.
      ["the gate takes invoke", "app/gate/AppGate.tsx", 'import { invoke } from "@/lib/ipc";'],
      ["box.ts takes invoke", "lib/commands/box.ts", 'import { invoke } from "../ipc";'],
      ["an unlisted command file", "lib/commands/mine.ts", 'import { call } from "./call";'],
      [
        "the update provider takes the notices",
        "features/update/UpdateProvider.tsx",
        'import { toast } from "@/components/ui/toaster";',
      ],
    ].map(([name, file, code]) => ({ name, filename: src(file), code, errors: [{ messageId: "raw" }] })),
    ...[
      ["family: the command client", 'import { call } from "./call";'],
      ["family: invoke", 'import { invoke } from "../ipc";'],
      ["family: Channel", 'import { Channel } from "../ipc";'],
      ["family: a re-export of the command client", 'import { rawCall } from "./rawCall";'],
      ["family: a const that holds it", 'import { boxRaw } from "./box";'],
    ].map(([name, code]) => ({ name, filename: src("lib/commands/chat.ts"), code, errors: [{ messageId: "family" }] })),
    // A file that may take a name hands it on in no other way: not through an expression that
    // holds it (none is followed to where its value goes), nor a re-export or a dynamic import.
    ...inBox([
      ["passed: a fallback", "export const boxRaw = override ?? call;"],
      ["passed: a conditional", "export const boxRaw = cond ? call : null;"],
      ["passed: an array", "export const boxRaw = [call];"],
      ["passed: bound", "export const boxRaw = call.bind(null);"],
      ["passed: returned by a function", "export const boxRaw = () => call;"],
      ["passed: an object", "export const boxRaw = { call };"],
      ["passed: a default export", "export default call;"],
      ["passed: an export", "export { call };"],
      ["passed: a local", "const held = call;"],
      ["passed: a local through a cast", "const held = (call as typeof call)!;"],
      ["passed: a namespace destructured", "const { call: held } = ns;"],
      ["passed: a namespace's computed member", 'const held = ns["call"];'],
      ["passed: a namespace's member", "const held = ns.call;"],
      ["passed: a namespace's computed member called", 'ns["call"]("x");'],
      ["passed: a namespace's member bound", "ns.call.bind(null);"],
      ["passed: an argument", "f(call);"],
      ["passed: Reflect.apply", "export const boxCall = (...a) => Reflect.apply(call, null, a);"],
      ["passed: a re-export", 'export { call as boxRaw } from "./call";'],
      ["passed: an export *", 'export * from "./call";'],
      ["passed: a dynamic import", 'const all = import("./call");'],
    ]).map((row) => ({ ...row, errors: [{ messageId: "passed" }] })),
    ...[
      [
        "passed: notices as an argument",
        "lib/work.ts",
        'import { toast } from "@/components/ui/toaster";\nnoticeIn(toast, "Could not save");',
      ],
      [
        "passed: a notice's member held",
        "app/gate/AppGate.tsx",
        'import { toast } from "@/components/ui/toaster";\nconst raise = toast.error;',
      ],
      [
        "passed: Channel exported under a name",
        "lib/session.ts",
        'import { Channel } from "./ipc";\nexport const Stream = Channel;',
      ],
    ].map(([name, file, code]) => ({ name, filename: src(file), code, errors: [{ messageId: "passed" }] })),
    // A function whose caller chooses the command is the command client under another name.
    ...inBox([
      ["forwards: a spread of the parameters", "export const boxCall = (...a) => call(...a);"],
      ["forwards: the parameters", "export const boxCall = (cmd, args) => call(cmd, args);"],
      ["forwards: a function declaration", "export function boxCall(cmd, args) { return call(cmd, args); }"],
      ["forwards: a method", "export const box = { ask(cmd) { return call(cmd); } };"],
      ["forwards: a local function", 'const go = (cmd) => call(cmd);\nexport const ping = () => go("ping");'],
      ["forwards: a spread of arguments", "export function boxCall() { return call(...arguments); }"],
      ["forwards: a member of arguments", "export function boxCall() { return call(arguments[0]); }"],
      ["forwards: .apply of arguments", "export function boxCall() { return call.apply(this, arguments); }"],
      ["forwards: .apply of a list", "export const boxCall = (cmd, args) => call.apply(null, [cmd, args]);"],
      ["forwards: .call", "export const boxCall = (cmd) => call.call(null, cmd);"],
      ["forwards: a namespace's member", "export const boxCall = (cmd) => ns.call(cmd);"],
      ["forwards: callOr", "export const boxOr = (cmd) => ns.callOr(cmd, null);"],
      ["forwards: from an inner function", "export const boxCall = (cmd) => later(() => call(cmd));"],
      [
        "forwards: a local holding the parameters",
        "export const boxCall = (...a) => { const [cmd, args] = a; return call(cmd, args); };",
      ],
      ["forwards: a parameter's member", "export const boxCall = (o) => call(o.cmd, o.args);"],
      ["forwards: taken off the parameters", "export const boxCall = (...a) => call(a.shift(), ...a);"],
      ["forwards: a spread list of a parameter", "export const boxCall = (cmd) => call(...[cmd]);"],
      ["forwards: a record of a parameter", "export const boxCall = (cmd) => call({ cmd }.cmd);"],
      ["forwards: a fallback", 'export const boxCall = (cmd) => call(cmd ?? "ping");'],
      ["forwards: a branch", 'export const boxCall = (cmd) => call(old ? cmd : "ping");'],
      ["forwards: composed from a parameter", "export const plugin = (name) => call(`plugin:${name}|version`);"],
      ["forwards: through a cast", 'export const boxCall = (cmd: string) => call<string>(cmd as "ping");'],
      ["forwards: a list read by index", 'export const boxCall = (cmd) => call(["ping", cmd][1]);'],
      ["forwards: an optional chain", "export const boxCall = (o) => call(o?.cmd);"],
      ["forwards: what a generator is sent", "export function* boxCall() { return call(yield); }"],
    ]).map((row) => ({ ...row, errors: [{ messageId: "forwards" }] })),
    // A value computed from the caller's by any call is still the caller's.
    ...inBox([
      ["forwards: a call given a parameter", "export const boxCall = (cmd) => call(String(cmd));"],
      ["forwards: a function of another file's given a parameter", "export const boxCall = (cmd) => call(pick(cmd));"],
      ["forwards: a method given a parameter", 'export const plugin = (name) => call("plugin:".concat(name));'],
      ["forwards: new given a parameter", "export const boxCall = (cmd) => call(new String(cmd));"],
      ["forwards: a tagged template", "export const boxCall = (cmd) => call(String.raw`${cmd}`);"],
      ["forwards: a parameter called", "export const boxCall = (make) => call(make());"],
      [
        "forwards: the file's own function handing it back",
        "const pick = (c) => c.trim();\nexport const boxCall = (cmd) => call(pick(cmd));",
      ],
      [
        "forwards: the file's own function, by its arguments",
        "function pick() { return arguments[0]; }\nexport const boxCall = (cmd) => call(pick(cmd));",
      ],
      [
        "forwards: the file's own function, by a rest parameter",
        'const pick = (_, ...rest) => rest[0];\nexport const boxCall = (cmd) => call(pick("x", cmd));',
      ],
      [
        "forwards: the file's own function, given a spread",
        "const pick = (c) => c;\nexport const boxCall = (...a) => call(pick(...a));",
      ],
      [
        "forwards: a closure of the parameter, called",
        "export const boxCall = (cmd) => { const get = () => cmd; return call(get()); };",
      ],
      [
        "forwards: a default taken from the parameter",
        "export const boxCall = (cmd) => { const pick = (c = cmd) => c; return call(pick()); };",
      ],
      [
        "forwards: a closure handed to another file's function",
        "export const boxCall = async (cmd) => call(await new Promise((done) => { done(cmd); }));",
      ],
      ["forwards: a function called at once", "export const boxCall = (cmd) => call(((c) => c)(cmd));"],
      [
        "forwards: the file's own recursive function",
        "const pick = (c, n) => (n ? pick(c, n - 1) : c);\nexport const boxCall = (cmd) => call(pick(cmd, 3));",
      ],
      [
        "forwards: names that hold each other",
        'const named = (c) => "x";\nexport const boxCall = (cmd) => { let x, y; y = x; x = y; x = cmd; return call(named(x) || y); };',
      ],
    ]).map((row) => ({ ...row, errors: [{ messageId: "forwards" }] })),
    // A record's field the file stores the caller's value in.
    ...inBox([
      [
        "forwards: stored in a record",
        "const box = {};\nexport const boxCall = (cmd) => { box.cmd = cmd; return call(box.cmd); };",
      ],
      [
        "forwards: stored by Object.assign",
        "const box = {};\nexport const boxCall = (o) => { Object.assign(box, o); return call(box.cmd); };",
      ],
      [
        "forwards: stored by the file's own function",
        "const put = (o, v) => { o.cmd = v; };\nconst box = {};\nexport const boxCall = (cmd) => { put(box, cmd); return call(box.cmd); };",
      ],
      [
        "forwards: stored through another name",
        "const box = {};\nexport const boxCall = (cmd) => { const same = box; same.cmd = cmd; return call(box.cmd); };",
      ],
      [
        "forwards: set in the file's own Map",
        'const table = new Map();\nexport const boxCall = (cmd) => { table.set("k", cmd); return call(table.get("k")); };',
      ],
      [
        "forwards: pushed on the file's own list",
        "const queue = [];\nexport const boxCall = (cmd) => { queue.push(cmd); return call(queue.at(-1)); };",
      ],
      [
        "forwards: kept in the page's storage",
        'export const boxCall = (cmd) => { sessionStorage.setItem("cmd", cmd); return call(sessionStorage.getItem("cmd")); };',
      ],
      [
        "forwards: kept on the global object",
        "export const boxCall = (cmd) => { window.boxCmd = cmd; return call(globalThis.boxCmd); };",
      ],
      [
        "forwards: a record's field its name is given",
        'const box = { cmd: "ping", go() { return call(this.cmd); } };\nexport const use = (cmd) => { box.cmd = cmd; };',
      ],
    ]).map((row) => ({ ...row, errors: [{ messageId: "forwards" }] })),
    // A class's field that a constructor, a method or a setter sets from its caller's value.
    ...inBox([
      [
        "forwards: a field the constructor sets",
        "export class Box { constructor(cmd) { this.cmd = cmd; } go() { return call(this.cmd); } }",
      ],
      [
        "forwards: a private field the constructor sets",
        "export class Box { #cmd; constructor(cmd) { this.#cmd = cmd; } go() { return call(this.#cmd); } }",
      ],
      [
        "forwards: a parameter property",
        "export class Box { constructor(private cmd: string) {} go() { return call(this.cmd); } }",
      ],
      [
        "forwards: a field set by Object.assign",
        "export class Box { constructor(o) { Object.assign(this, o); } go() { return call(this.cmd); } }",
      ],
      [
        "forwards: a field set through another name for this",
        "export class Box { constructor(cmd) { const self = this; self.cmd = cmd; } go() { return call(this.cmd); } }",
      ],
      [
        "forwards: a field a method sets",
        "export class Box { use(cmd) { this.cmd = cmd; } go() { return call(this.cmd); } }",
      ],
      [
        "forwards: a field read by a getter",
        "export class Box { constructor(c) { this.c = c; } get cmd() { return this.c; } go() { return call(this.cmd); } }",
      ],
      [
        "forwards: a method returning a field the constructor sets",
        "export class Box { constructor(cmd) { this.cmd = cmd; } command() { return this.cmd; } go() { return call(this.command()); } }",
      ],
      [
        "forwards: a subclass's method that returns the caller's field",
        'class Base { command() { return "ping"; } go() { return call(this.command()); } }\nexport class Box extends Base { constructor(cmd) { super(); this.cmd = cmd; } command() { return this.cmd; } }',
      ],
      [
        "forwards: a record's method given a parameter",
        "const box = { name(c) { return c; } };\nexport const boxCall = (cmd) => call(box.name(cmd));",
      ],
      [
        "forwards: a record's method assigned anew",
        'const box = { name() { return "ping"; } };\nexport const boxCall = (cmd) => { box.name = (c) => c; return call(box.name(cmd)); };',
      ],
      [
        "forwards: a field destructured from a parameter",
        "export class Box { constructor(args) { [this.cmd] = args; } go() { return call(this.cmd); } }",
      ],
      [
        "forwards: a field a pattern's default sets",
        "export class Box { constructor(cmd) { ({ c: this.c = cmd } = {}); } go() { return call(this.c); } }",
      ],
      [
        "forwards: a field an arrow hands on",
        "export class Box { constructor(cmd) { this.cmd = cmd; } async go() { return call(await new Promise((done) => done(this.cmd))); } }",
      ],
      [
        "forwards: a field read in an arrow",
        "export class Box { constructor(cmd) { this.cmd = cmd; } go() { return later(() => call(this.cmd)); } }",
      ],
      [
        "forwards: a field initialised from a parameter",
        "export const make = (cmd) => class { c = cmd; go() { return call(this.c); } };",
      ],
      [
        "forwards: a field a subclass sets",
        "class Base { go() { return call(this.cmd); } }\nexport class Box extends Base { constructor(cmd) { super(); this.cmd = cmd; } }",
      ],
      [
        "forwards: a field a base class sets",
        "class Base { constructor(cmd) { this.cmd = cmd; } }\nexport class Box extends Base { go() { return call(this.cmd); } }",
      ],
      [
        "forwards: a base the caller gives",
        "export const make = (Base) => class extends Base { go() { return call(this.cmd); } };",
      ],
      ["forwards: this of a function that is no method", "export function boxCall() { return call(this.cmd); }"],
      [
        "forwards: a prototype's method",
        "function Box(cmd) { this.cmd = cmd; }\nBox.prototype.go = function () { return call(this.cmd); };",
      ],
    ]).map((row) => ({ ...row, errors: [{ messageId: "forwards" }] })),
    // A setter's value is its caller's, and so is the field it stores.
    ...inBox([
      [
        "forwards: a record's setter",
        "export const box = { set cmd(v) { this._c = v; }, go() { return call(this._c); } };",
      ],
      [
        "forwards: a record's setter through its name",
        "export const box = { set cmd(v) { box._c = v; }, go() { return call(box._c); } };",
      ],
      ["forwards: a class's setter", "export class Box { set cmd(v) { this._c = v; } go() { return call(this._c); } }"],
      [
        "forwards: a static setter",
        "export class Box { static set cmd(v) { this._c = v; } static go() { return call(this._c); } }",
      ],
    ]).map((row) => ({ ...row, errors: [{ messageId: "forwards" }] })),
    // A loop or a callback names its commands only over a list the file writes out and only reads.
    ...inBox([
      ["forwards: a loop over the caller's list", "export const all = (cmds) => { for (const c of cmds) call(c); };"],
      ["forwards: a callback over the caller's list", "export const all = (cmds) => cmds.map((c) => call(c));"],
      ["forwards: a list holding a parameter", 'export const all = (cmd) => ["a", cmd].forEach((c) => call(c));'],
      [
        "forwards: a record's value from a parameter",
        'export const all = (cmd) => Object.values({ a: "x", b: cmd }).forEach((c) => call(c));',
      ],
      [
        "forwards: a record's key from a parameter",
        'export const all = (cmd) => Object.keys({ [cmd]: "x" }).forEach((c) => call(c));',
      ],
      [
        "forwards: a callback handed the list",
        'export const all = (cmd) => ["a", "b"].forEach((c, i, list) => { list[1] = cmd; call(c); });',
      ],
      [
        "forwards: the element of a loop written",
        'export const all = (cmd) => { for (let c of ["a"]) { c = cmd; call(c); } };',
      ],
      [
        "forwards: the element of a callback written",
        'export const all = (cmd) => ["a"].map((c) => { c = cmd; return call(c); });',
      ],
      [
        "forwards: a name written after its declaration",
        'let cmd = "ping";\nexport const use = (c) => { cmd = c; };\nexport const ping = () => call(cmd);',
      ],
      [
        "forwards: a named list pushed on",
        'const CMDS = ["a"];\nexport const all = (cmd) => { CMDS.push(cmd); CMDS.forEach((c) => call(c)); };',
      ],
      [
        "forwards: a named record written",
        'const CMDS = { a: "x" };\nexport const get = (cmd) => { CMDS.a = cmd; return call(CMDS.a); };',
      ],
      [
        "forwards: a named list handed on",
        'const CMDS = ["a"];\nexport const all = () => { fill(CMDS); for (const c of CMDS) call(c); };',
      ],
      [
        "forwards: an exported list, another file may write",
        'export const CMDS = ["a"];\nexport const all = () => { for (const c of CMDS) call(c); };',
      ],
      [
        "forwards: a list that holds itself",
        "const CMDS = [CMDS[0]];\nexport const all = () => CMDS.map((c) => call(c));",
      ],
    ]).map((row) => ({ ...row, errors: [{ messageId: "forwards" }] })),
    // A command is named where it is written: one computed, kept in a field or taken from another
    // file is reported, though the file may have chosen it.
    ...inBox([
      ["unnamed: a fixed command through a call", 'export const ping = () => call(String("ping"));'],
      ["unnamed: a fixed command through a method", 'export const ping = () => call("ping".trim());'],
      [
        "unnamed: the file's own function handed a fixed command",
        'const named = (c) => c;\nexport const ping = () => call(named("ping"));',
      ],
      [
        "unnamed: a command the file's own map picks",
        'const COMMANDS = new Map([["thread", "chat_get_thread"]]);\nexport const get = (kind) => call(COMMANDS.get(kind));',
      ],
      ["unnamed: a class's field named in it", 'export class Box { cmd = "ping"; go() { return call(this.cmd); } }'],
      ["unnamed: another file's command", 'import { PING } from "./names";\nexport const ping = () => call(PING);'],
      ["unnamed: no command", "export const ping = () => call();"],
    ]).map((row) => ({ ...row, errors: [{ messageId: "forwards" }] })),
    ...[
      [
        "forwards: invoke outside the command client",
        "lib/window.ts",
        'import { invoke } from "./ipc";\nexport const ask = (cmd) => invoke(cmd);',
      ],
      [
        "forwards: callOr in the command client's own family",
        "lib/commands/auth.ts",
        'import { callOr } from "./call";\nexport const authOr = (cmd, fallback) => callOr(cmd, fallback);',
      ],
    ].map(([name, file, code]) => ({ name, filename: src(file), code, errors: [{ messageId: "forwards" }] })),
  ],
});
