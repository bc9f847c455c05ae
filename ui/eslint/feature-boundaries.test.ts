import path from "node:path";
import { RuleTester } from "eslint";
import { describe, it } from "vitest";
import plugin from "./feature-boundaries.js";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = (f: string) => path.resolve(import.meta.dirname, "..", "src", f);
const tester = new RuleTester({ languageOptions: { ecmaVersion: 2022, sourceType: "module" } });

tester.run("feature-boundaries", plugin.rules["feature-boundaries"], {
  valid: [
    { filename: src("features/signin/A.tsx"), code: 'import { x } from "@/components/onboarding/BrandHeading";' },
    { filename: src("features/signin/A.tsx"), code: 'import { x } from "./parts";' },
    { filename: src("features/signin/steps/A.tsx"), code: 'import { x } from "../useSignInFlow";' },
    { filename: src("features/signin/A.tsx"), code: 'import { x } from "@/providers/AuthProvider";' },
    { filename: src("app/gate/AppGate.tsx"), code: 'import { x } from "@/features/connect/BoxConnectScreen";' },
    { filename: src("main.tsx"), code: 'import { x } from "@/app/router";' },
    { filename: src("components/ui/a.tsx"), code: 'import { x } from "react";' },
  ],
  invalid: [
    {
      filename: src("features/signin/A.tsx"),
      code: 'import { x } from "@/features/connect/BoxConnectScreen";',
      errors: [{ messageId: "crossFeature" }],
    },
    {
      filename: src("features/signin/A.tsx"),
      code: 'export { x } from "../connect/BoxConnectScreen";',
      errors: [{ messageId: "crossFeature" }],
    },
    {
      filename: src("features/signin/A.tsx"),
      code: 'const m = import("../password/ForcedPasswordChange");',
      errors: [{ messageId: "crossFeature" }],
    },
    {
      filename: src("components/onboarding/A.tsx"),
      code: 'import { x } from "@/features/update/UpdateProvider";',
      errors: [{ messageId: "sharedImportsFeature" }],
    },
    {
      filename: src("features/signin/A.tsx"),
      code: 'import { x } from "@/app/gate/AppGate";',
      errors: [{ messageId: "featureImportsApp" }],
    },
  ],
});
