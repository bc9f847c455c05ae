// Screenshots of the signed-in frame in both themes, taken for review on request.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { FakeBridge, openApp, screenshot, session, useBrowser } from "./harness.mjs";

const env = useBrowser();

// The pre-app screens have their own suite (pregate.test.mjs), at both window sizes.
const SCREENS = [
  {
    name: "signed-in",
    handlers: {
      auth_ensure_fresh: () => session(),
      box_meta_version: () => ({
        backend_version: "2.3.1",
        os_version: "x",
        min_app_version: "0.6.0",
        enforcement: "warn",
      }),
    },
    ready: (page) => page.getByRole("textbox", { name: "Message" }).waitFor(),
  },
];

describe("main screens in light and dark", () => {
  for (const screen of SCREENS) {
    for (const scheme of ["light", "dark"]) {
      it(`${screen.name} (${scheme})`, async () => {
        const { page, context } = await openApp(env, new FakeBridge(screen.handlers), { colorScheme: scheme });
        await screen.ready(page);
        const dark = await page.evaluate(() => document.documentElement.classList.contains("dark"));
        assert.equal(dark, scheme === "dark");
        await screenshot(page, `${screen.name}-${scheme}`);
        await context.close();
      });
    }
  }
});
