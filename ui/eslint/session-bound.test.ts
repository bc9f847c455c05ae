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

tester.run("session-bound", plugin.rules["session-bound"], {
  valid: [
    { filename: src("lib/commands/box.ts"), code: 'import { call } from "./call";' },
    {
      filename: src("lib/session.ts"),
      code: 'import { call } from "./commands/call"; import { Channel } from "./ipc";',
    },
    { filename: src("app/shell/AppShell.tsx"), code: 'import { invoke, listen } from "@/lib/ipc";' },
    { filename: src("app/gate/AppGate.tsx"), code: 'import { toast } from "@/components/ui/toaster";' },
    { filename: src("components/ui/toaster.tsx"), code: 'import { Toaster, toast } from "sonner";' },
    { filename: src("providers/AuthProvider.tsx"), code: 'import { followSessions } from "@/lib/session";' },
    // Types carry no road to the native side.
    { filename: src("providers/chat/streamBatch.ts"), code: 'import type { Channel } from "@/lib/ipc";' },
    { filename: src("features/chat/A.ts"), code: 'import { type Channel, listen } from "@/lib/ipc";' },
    { filename: src("lib/commands/chat.ts"), code: 'import type { Channel } from "../ipc";' },
    { filename: src("features/chat/A.ts"), code: 'import type { Channel } from "@/lib/channelType";' },
    { filename: src("lib/session.ts"), code: 'import type { toast } from "sonner";' },
    { filename: src("features/skills/A.ts"), code: 'import { useSessionClient } from "@/providers/SessionHome";' },
    // A module that passes a guarded name on still gives its other names freely.
    { filename: src("features/chat/A.ts"), code: 'import { other } from "@/lib/everything";' },
    // A wrapper that asks through the command client hands on its answer, not the client.
    { filename: src("features/chat/A.ts"), code: 'import { ping } from "@/lib/commands/box";' },
    { filename: src("app/router.tsx"), code: 'const Page = () => import("@/features/chat/ChatPage");' },
    // A file that may take a name calls it, or a member of it (a namespace's other names are free);
    // a type of it is no value.
    ...[
      'call("x");',
      "await call<string>(cmd, args).then(show);",
      "(call as typeof call)!(cmd);",
      'ns.call("x");',
      "ns.other.bind(null);",
      "let c: typeof call; let d: typeof ns.callOr; type K = { [call]: string };",
    ].map((code) => ({ filename: src("lib/commands/box.ts"), code: `${box}${code}` })),
    {
      filename: src("lib/session.ts"),
      code: 'import { Channel } from "./ipc";\nconst open = new Set<Channel<unknown>>([new Channel<string>(f) as Channel<unknown>]);',
    },
    { filename: src("features/update/UpdateProvider.tsx"), code: 'import { Channel } from "@/lib/ipc";\n<Channel />;' },
    {
      filename: src("app/gate/AppGate.tsx"),
      code: 'import { toast } from "@/components/ui/toaster";\ntoast.success("x"); toast("y"); toast.error?.("z");',
    },
    // The door wraps the notice package for the rest, and so passes it on.
    {
      filename: src("components/ui/toaster.tsx"),
      code: 'import { toast as sonner } from "sonner";\nexport const toast = new Proxy(sonner, {});\nexport { sonner };\nexport * from "sonner";',
    },
  ],
  invalid: [
    ...[
      ["features/chat/A.ts", 'import { Channel } from "@/lib/ipc";'],
      ["providers/chat/useChatSession.ts", 'import { invoke } from "../../lib/ipc";'],
      ["features/connections/askToAdd.ts", 'import { call } from "@/lib/commands/call";'],
      ["features/skills/useSkillChange.ts", 'import { toast } from "@/components/ui/toaster";'],
      ["components/uploads/saveUpload.tsx", 'import * as t from "@/components/ui/toaster";'],
      ["providers/SessionHome.tsx", 'import { beginSession } from "@/lib/session";'],
      // Each way around of the review: a dynamic import, re-exports and their chains, the
      // notice package itself.
      ["features/chat/A.ts", 'export const ask = async () => (await import("@/lib/commands/call")).call("x");'],
      ["features/chat/A.ts", "export const ask = () => import(`@/lib/ipc`);"],
      ["lib/everything.ts", 'export * from "./commands/call";'],
      ["features/chat/A.ts", 'import { call } from "@/lib/everything";'],
      ["features/chat/A.ts", 'import * as all from "@/lib/everything";'],
      ["features/chat/A.ts", 'const all = import("@/lib/everything");'],
      ["features/chat/A.ts", 'import { callOr } from "@/lib/again";'],
      ["lib/commands/rawCall.ts", 'export { call as rawCall } from "./call";'],
      ["features/chat/A.ts", 'import { rawCall } from "@/lib/commands/rawCall";'],
      ["features/chat/A.ts", 'import { ask } from "@/lib/handed";'],
      ["features/chat/A.ts", 'import { toast } from "sonner";'],
      ["lib/notices.ts", 'export { toast as notify } from "sonner";'],
      // A name declared to hold a guarded one, in a file that may take it, is that name.
      ["features/chat/A.ts", 'import { boxRaw } from "@/lib/commands/box";'],
      ["features/chat/A.ts", 'import { authRaw } from "@/lib/commands/auth";'],
      ["features/chat/A.ts", 'import { authOr } from "@/lib/commands/auth";'],
      ["features/chat/A.ts", 'import { authRest } from "@/lib/commands/auth";'],
      ["features/chat/A.ts", 'import { authCast } from "@/lib/commands/auth";'],
      ["features/chat/A.ts", 'import raw from "@/lib/commands/auth";'],
      ["features/chat/A.ts", 'const box = import("@/lib/commands/box");'],
      // Only the files that need a name may take it.
      ["app/gate/AppGate.tsx", 'import { invoke } from "@/lib/ipc";'],
      ["lib/commands/box.ts", 'import { invoke } from "../ipc";'],
      ["lib/commands/mine.ts", 'import { call } from "./call";'],
      ["features/update/UpdateProvider.tsx", 'import { toast } from "@/components/ui/toaster";'],
    ].map(([file, code]) => ({ filename: src(file), code, errors: [{ messageId: "raw" }] })),
    ...[
      'import { call } from "./call";',
      'import { invoke } from "../ipc";',
      'import { Channel } from "../ipc";',
      'import { rawCall } from "./rawCall";',
      'import { boxRaw } from "./box";',
    ].map((code) => ({ filename: src("lib/commands/chat.ts"), code, errors: [{ messageId: "family" }] })),
    // A file that may take a name hands it on in no other way: not through an expression that
    // holds it (none is followed to where its value goes), nor a re-export or a dynamic import.
    ...[
      "export const boxRaw = override ?? call;",
      "export const boxRaw = cond ? call : null;",
      "export const boxRaw = [call];",
      "export const boxRaw = call.bind(null);",
      "export const boxRaw = () => call;",
      "export const boxRaw = { call };",
      "export default call;",
      "export { call };",
      "const held = call;",
      "const held = (call as typeof call)!;",
      "const { call: held } = ns;",
      'const held = ns["call"];',
      "const held = ns.call;",
      'ns["call"]("x");',
      "ns.call.bind(null);",
      "f(call);",
      'export { call as boxRaw } from "./call";',
      'export * from "./call";',
      'const all = import("./call");',
    ].map((code) => ({
      filename: src("lib/commands/box.ts"),
      code: `${box}${code}`,
      errors: [{ messageId: "passed" }],
    })),
    ...[
      ["lib/work.ts", 'import { toast } from "@/components/ui/toaster";\nnoticeIn(toast, "Could not save");'],
      ["app/gate/AppGate.tsx", 'import { toast } from "@/components/ui/toaster";\nconst raise = toast.error;'],
      ["lib/session.ts", 'import { Channel } from "./ipc";\nexport const Stream = Channel;'],
    ].map(([file, code]) => ({ filename: src(file), code, errors: [{ messageId: "passed" }] })),
  ],
});
