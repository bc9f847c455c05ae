// Small windows: the pages that had to be fitted to 800x600, screenshots of them in both themes
// (for review, on request), and the behaviour that the fitting rests on.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { BOX, cmdError, screenshot } from "./harness.mjs";
import { AccountFake, apiKey, skill } from "./account-bridge.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages({ viewport: { width: 800, height: 600 } });

const keys = () => [
  apiKey("a1b2", "Laptop scripts", { last_used_at: "2026-11-30T10:00:00Z" }),
  apiKey("c3d4", "Old integration", { is_active: false, expires_at: "2026-09-10T00:00:00Z" }),
];

const PAGES = [
  { name: "api-keys", path: "/me/api-keys", account: () => new AccountFake({ keys: keys() }), ready: "Laptop scripts" },
  {
    name: "skills",
    path: "/me/skills",
    account: () => new AccountFake({ skills: [skill("meeting-notes")] }),
    ready: "meeting-notes",
  },
  { name: "playground", path: "/me/api-playground", ready: "Send a request to see the result." },
  { name: "profile", path: "/me/profile", ready: "Account details and security" },
  {
    name: "box-settings",
    path: "/settings/box",
    overrides: {
      box_recents: () => [BOX],
      mdns_browse: () => cmdError("unknown_error", "Failed to create mDNS daemon: Daemon not running"),
    },
    ready: "Could not scan for boxes on this network.",
  },
];

// The wide layout has room to spare; the screenshots are of the smallest window.
describe("pages at 800x600", () => {
  const viewport = { width: 800, height: 600 };
  for (const scheme of ["light", "dark"])
    for (const p of PAGES)
      it(`${p.name} (${scheme}, ${viewport.width}x${viewport.height})`, async () => {
        const { page, context } = await open(p.path, {
          account: p.account?.() ?? new AccountFake(),
          overrides: p.overrides ?? {},
          viewport,
          colorScheme: scheme,
        });
        await page.getByText(p.ready).first().waitFor();
        await screenshot(page, `layout-${p.name}-${scheme}-${viewport.width}x${viewport.height}`);
        await context.close();
      });
});

describe("fitting the window", () => {
  it("keeps Revoke on screen and the key table within its card", async () => {
    const { page, context } = await open("/me/api-keys", { account: new AccountFake({ keys: keys() }) });
    const revoke = page.getByRole("button", { name: "Revoke Laptop scripts" });
    await revoke.waitFor();
    const box = await revoke.boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 800, `Revoke at ${box.x}..${box.x + box.width}`);
    const overflow = await page
      .locator("table")
      .evaluate((t) => t.parentElement.scrollWidth - t.parentElement.clientWidth);
    assert.equal(overflow, 0, "the table scrolls sideways");
    await context.close();
  });

  it("keeps the playground's Send in view below a form taller than the window", async () => {
    const { page, context } = await open("/me/api-playground", { viewport: { width: 1280, height: 720 } });
    const send = page.getByRole("button", { name: "Send", exact: true });
    await send.waitFor();
    // Measured against the page's own scroll area, which clips what lies below it.
    const [sendBottom, viewBottom] = await send.evaluate((b) => {
      let area = b.parentElement;
      while (area && getComputedStyle(area).overflowY !== "auto") area = area.parentElement;
      return [b.getBoundingClientRect().bottom, area.getBoundingClientRect().bottom];
    });
    assert.ok(sendBottom <= viewBottom, `Send ends at ${sendBottom}, the view at ${viewBottom}`);
    await context.close();
  });

  it("closes the sidebar drawer when the settings dialog opens from it", async () => {
    const { page, context } = await open("/chat");
    await page.getByRole("button", { name: "Open sidebar" }).click();
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.waitFor();
    await sidebar.getByRole("button", { name: "Account" }).click();
    await page.getByRole("dialog").waitFor();
    await sidebar.waitFor({ state: "detached" });
    await screenshot(page, "layout-settings-over-drawer-800x600");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Open sidebar" }).waitFor();
    assert.equal(await sidebar.count(), 0, "the drawer stays closed after the dialog");
    await context.close();
  });
});
