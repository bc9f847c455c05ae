import path from "node:path";
import { RuleTester } from "eslint";
import babelParser from "@babel/eslint-parser";
import { describe, it } from "vitest";
import plugin from "./session-bound.js";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = (f: string) => path.resolve(import.meta.dirname, "..", "src", f);
const tester = new RuleTester({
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
    { filename: src("providers/AuthProvider.tsx"), code: 'import { followSessions } from "@/lib/session";' },
    // Types carry no road to the native side.
    { filename: src("providers/chat/streamBatch.ts"), code: 'import type { Channel } from "@/lib/ipc";' },
    { filename: src("features/chat/A.ts"), code: 'import { type Channel, listen } from "@/lib/ipc";' },
    { filename: src("features/skills/A.ts"), code: 'import { useSessionClient } from "@/providers/SessionHome";' },
  ],
  invalid: [
    ...[
      ["features/chat/A.ts", 'import { Channel } from "@/lib/ipc";'],
      ["providers/chat/useChatSession.ts", 'import { invoke } from "../../lib/ipc";'],
      ["features/connections/askToAdd.ts", 'import { call } from "@/lib/commands/call";'],
      ["features/skills/useSkillChange.ts", 'import { toast } from "@/components/ui/toaster";'],
      ["components/uploads/saveUpload.tsx", 'import * as t from "@/components/ui/toaster";'],
      ["providers/SessionHome.tsx", 'import { beginSession } from "@/lib/session";'],
    ].map(([file, code]) => ({ filename: src(file), code, errors: [{ messageId: "raw" }] })),
    {
      filename: src("lib/commands/chat.ts"),
      code: 'import { call } from "./call";',
      errors: [{ messageId: "family" }],
    },
  ],
});
