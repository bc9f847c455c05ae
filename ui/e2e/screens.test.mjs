// Screenshots of the main screens in both themes, kept under artifacts/ for review.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { FakeBridge, launch, openApp, screenshot, session } from "./harness.mjs";

let env;
before(async () => {
  env = await launch();
});
after(async () => {
  await env?.close();
});

const SCREENS = [
  {
    name: "connect",
    handlers: {
      box_current: () => null,
      mdns_browse: () => [
        { name: "Studio box", host: "tavro-studio.local", port: 443, public_host: "box.example.org" },
        { name: null, host: "tavro-attic.local", port: 8443, public_host: null },
      ],
      box_recents: () => [
        {
          name: "Office",
          host: "office.lan",
          port: 443,
          scheme: "https",
          pinned: true,
          lan_host: null,
          public_host: null,
        },
      ],
      box_probe_recents: () => [{ host: "office.lan", port: 443, reachable: true }],
    },
    ready: (page) => page.getByRole("button", { name: /Studio box/ }).waitFor(),
  },
  {
    name: "sign-in",
    handlers: { auth_capabilities: () => ({ password: true, otp: true, totp: true, password_min_length: 8 }) },
    ready: async (page) => {
      await page.getByLabel("Email").fill("ada@example.com");
      await page.getByLabel("Password", { exact: true }).waitFor();
    },
  },
  {
    name: "two-factor-setup",
    handlers: {
      auth_ensure_fresh: () => session(),
      totp_enroll: () => ({
        secret: "JBSWY3DPEHPK3PXP",
        otpauth_uri: "otpauth://totp/Tavro:ada@example.com?secret=JBSWY3DPEHPK3PXP",
      }),
    },
    ready: (page) => page.getByRole("heading", { name: "Set up two-factor authentication" }).waitFor(),
  },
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
    ready: (page) => page.getByRole("heading", { name: "Signed in to Tavro" }).waitFor(),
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
