// Where the focus is after each action of the shell and its pages (never the document body),
// the narrow window's sidebar drawer, the banners fitting the window, and the page fittings
// that go with them (all key columns, box settings in the page frame, clickable badges).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answeredAndDrawn, BOX, cmdError, drawn, screenshot, session, USER, waitFor } from "./harness.mjs";
import { AccountFake, apiKey, mcpServer, skill, upload } from "./account-bridge.mjs";
import { ChatFake, thread } from "./chat-bridge.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages();
const WIDE = { width: 1280, height: 720 };
const NARROW = { width: 800, height: 600 };

/** The focused element, read back: its accessible name (or text) and tag; "body" when lost. */
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return "body";
    const name = (el.getAttribute("aria-label") || el.innerText || el.placeholder || "").trim().replace(/\s+/g, " ");
    return `${el.tagName.toLowerCase()}:${name}`;
  });
}

/** Waits until the focus is on `want` (a "tag:name" text or a pattern); fails with where it is. */
async function focusLandsOn(page, want, what) {
  const ok = (f) => (want instanceof RegExp ? want.test(f) : f === want);
  let last = "";
  try {
    await waitFor(async () => ok((last = await focused(page))), { timeout: 3000 });
  } catch {
    assert.fail(`${what}: the focus is on ${last}, expected ${want}`);
  }
  // And it stays there (nothing moves it on to the body a moment later).
  await drawn(page);
  last = await focused(page);
  assert.ok(ok(last), `${what}: the focus moved on to ${last}`);
}

const uploads = (...names) => ({
  data: names.map((n, i) => ({
    id: `up-${i}`,
    filename: n,
    mime: "text/plain",
    size_bytes: 100,
    created_at: "2026-11-02T09:00:00Z",
    source: "upload",
    extraction_status: "ok",
  })),
  quota: { used_bytes: 300, quota_bytes: 1000, max_upload_bytes: 500 },
});

describe("focus after a page replaces another", () => {
  const CASES = [
    {
      what: 'the Dashboard\'s "Manage"',
      path: "/dashboard",
      act: (page) => page.getByRole("link", { name: "Manage" }).press("Enter"),
      lands: "h1:API keys",
    },
    {
      what: 'the Dashboard\'s "Playground"',
      path: "/dashboard",
      act: (page) => page.locator("main").getByRole("link", { name: "Playground", exact: true }).press("Enter"),
      lands: "h1:Playground",
    },
    {
      what: 'the Dashboard\'s "Open Playground"',
      path: "/dashboard",
      act: (page) => page.getByRole("link", { name: "Open Playground" }).press("Enter"),
      lands: "h1:Playground",
    },
    {
      what: "Files picked in the drawer",
      path: "/chat",
      viewport: NARROW,
      act: async (page) => {
        await page.getByRole("button", { name: "Open sidebar" }).press("Enter");
        await page.getByRole("link", { name: "Files" }).press("Enter");
      },
      lands: "h1:Files",
    },
    {
      what: "a chat picked in the drawer on the chat page",
      path: "/chat",
      viewport: NARROW,
      chat: () => new ChatFake({ threads: [thread("t1", "Alpha plans")] }),
      act: async (page) => {
        await page.getByRole("button", { name: "Open sidebar" }).press("Enter");
        await page.getByRole("button", { name: "Alpha plans" }).press("Enter");
      },
      lands: "textarea:Message",
    },
    {
      what: "Sign out in the settings",
      path: "/chat",
      act: async (page) => {
        await page.getByRole("button", { name: "Account" }).press("Enter");
        await page.getByRole("button", { name: "Sign out" }).press("Enter");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      },
      lands: /^(?!body)/,
    },
  ];
  for (const c of CASES)
    it(c.what, async () => {
      const { page, context } = await open(c.path, {
        viewport: c.viewport ?? WIDE,
        account: new AccountFake({ keys: [apiKey("a1b2", "Laptop")] }),
        ...(c.chat ? { chat: c.chat() } : {}),
      });
      await page.locator("main").waitFor();
      await drawn(page);
      await c.act(page);
      await focusLandsOn(page, c.lands, c.what);
      await context.close();
    });
});

describe("a person who clicked into the text of a page that just arrived", () => {
  it("keeps the body's focus and the selected word", async () => {
    const { page, context } = await open("/dashboard", { viewport: WIDE });
    await page.locator("main").waitFor();
    await drawn(page);
    await page.getByRole("link", { name: "Open Playground" }).press("Enter");
    await focusLandsOn(page, "h1:Playground", "the page arrived");
    await page.getByText("Send one request to your Tavro One").dblclick();
    const word = await page.evaluate(() => String(getSelection()));
    assert.ok(word.trim() !== "", "a word is selected");
    // The new page has settled: its models, loaded meanwhile, and all else it asked have come
    // back and been drawn.
    await page.getByRole("combobox", { name: "Model" }).waitFor();
    await answeredAndDrawn(page);
    assert.equal(await focused(page), "body");
    assert.equal(await page.evaluate(() => String(getSelection())), word);
    await context.close();
  });
});

describe("a person who selected text while a row's removal ran", () => {
  it("keeps the selected word when the row goes", async () => {
    const account = new AccountFake({
      uploads: {
        data: [upload("u1", "first.txt"), upload("u2", "second.txt")],
        quota: { used_bytes: 4096, quota_bytes: 1 << 30, max_upload_bytes: 1 << 26 },
      },
    });
    let answer;
    const answered = new Promise((r) => (answer = r));
    const remove = account.handlers().chat_uploads_delete;
    const { page, context } = await open("/files", {
      viewport: WIDE,
      account,
      overrides: { chat_uploads_delete: async (args) => (await answered, remove(args)) },
    });
    await page.getByRole("button", { name: "Delete first.txt" }).press("Enter");
    await page.getByText("Files attached in chat and exports from the assistant", { exact: false }).dblclick();
    const word = await page.evaluate(() => String(getSelection()));
    assert.ok(word.trim() !== "", "a word is selected");
    answer();
    await page.getByText("first.txt").waitFor({ state: "detached" });
    // The list's reread after the removal has come back and been drawn too.
    await answeredAndDrawn(page);
    assert.equal(await focused(page), "body");
    assert.equal(await page.evaluate(() => String(getSelection())), word);
    await context.close();
  });
});

describe("focus when a control disables or removes itself", () => {
  it("deleting a file hands the focus to the next row, then the one before, then the heading", async () => {
    const account = new AccountFake({ uploads: uploads("a.txt", "b.txt", "c.txt") });
    let release = () => {};
    const { page, context, bridge } = await open("/files", {
      account,
      overrides: {
        chat_uploads_delete: async (args, n) => {
          if (n === 1) await new Promise((r) => (release = r));
          return account.handlers().chat_uploads_delete(args);
        },
      },
    });
    const steps = [
      ["Delete b.txt", "button:Delete c.txt"],
      ["Delete c.txt", "button:Delete a.txt"],
      ["Delete a.txt", "h1:Files"],
    ];
    for (const [i, [button, lands]] of steps.entries()) {
      await page.getByRole("button", { name: button }).press("Enter");
      if (i === 0) {
        // While it deletes, the busy button keeps the focus.
        await waitFor(() => bridge.callsOf("chat_uploads_delete").length === 1);
        await drawn(page);
        assert.equal(await focused(page), "button:Delete b.txt");
        assert.equal(await page.getByRole("button", { name: "Delete b.txt" }).getAttribute("aria-disabled"), "true");
        release();
      }
      await focusLandsOn(page, lands, `after ${button}`);
    }
    await page.getByText("No files yet").waitFor();
    await context.close();
  });

  for (const c of [
    {
      what: "a skill's switch while its change saves",
      path: "/me/skills",
      account: () => new AccountFake({ skills: [skill("notes"), skill("letters")] }),
      command: "skills_update_own",
      name: "Enable notes",
      other: "Enable letters",
    },
    {
      what: "a connection's switch while it turns on",
      path: "/me/connections",
      account: () =>
        new AccountFake({
          servers: [mcpServer("search", { has_my_token: true }), mcpServer("files", { has_my_token: true })],
        }),
      command: "mcp_set_enabled",
      name: "Use search",
      other: "Use files",
    },
  ])
    it(`keeps the focus on ${c.what}`, async () => {
      const account = c.account();
      let release = () => {};
      const { page, context, bridge } = await open(c.path, {
        account,
        overrides: {
          [c.command]: async (args) => {
            await new Promise((r) => (release = r));
            return account.handlers()[c.command](args);
          },
        },
      });
      const sw = page.getByRole("switch", { name: c.name });
      const before = await sw.getAttribute("aria-checked");
      await sw.focus();
      await page.keyboard.press("Space");
      await waitFor(() => bridge.callsOf(c.command).length === 1);
      await drawn(page);
      assert.equal(await focused(page), `button:${c.name}`, "saving");
      // Every switch is unavailable meanwhile, and pressing one again starts nothing.
      assert.equal(await page.getByRole("switch", { name: c.other }).getAttribute("aria-disabled"), "true");
      await page.keyboard.press("Space");
      await drawn(page);
      assert.equal(bridge.callsOf(c.command).length, 1);
      release();
      await waitFor(async () => (await sw.getAttribute("aria-checked")) !== before);
      await waitFor(async () => (await sw.getAttribute("aria-disabled")) === null);
      await focusLandsOn(page, `button:${c.name}`, "saved");
      await context.close();
    });
});

describe("the narrow window's sidebar drawer", () => {
  it("takes the focus, keeps it inside, closes on Escape and gives it back to its button", async () => {
    const { page, context } = await open("/files", { viewport: NARROW });
    const opener = page.getByRole("button", { name: "Open sidebar" });
    for (const [how, close] of [
      ["Escape", () => page.keyboard.press("Escape")],
      ['"Close sidebar"', () => page.getByRole("button", { name: "Close sidebar" }).press("Enter")],
      ["a click beside it", () => page.mouse.click(700, 300)],
    ]) {
      await opener.press("Enter");
      const drawer = page.getByRole("complementary", { name: "Sidebar" });
      await drawer.waitFor();
      await focusLandsOn(page, "button:Close sidebar", `opened (${how})`);
      // The page behind is inert: Tab and Shift+Tab go round the drawer's own controls.
      const seen = new Set();
      for (const key of [...Array(14).fill("Tab"), ...Array(14).fill("Shift+Tab")]) {
        await page.keyboard.press(key);
        const inside = await page.evaluate(() =>
          document.querySelector("aside[aria-label=Sidebar]").contains(document.activeElement),
        );
        assert.ok(inside, `${key} left the drawer for ${await focused(page)}`);
        seen.add(await focused(page));
      }
      assert.ok(seen.has("button:Account") && seen.has("button:Close sidebar"), [...seen].join(", "));
      assert.equal(await page.locator("main").evaluate((m) => m.closest("[inert]") !== null), true);
      await close();
      await drawer.waitFor({ state: "detached" });
      await focusLandsOn(page, "button:Open sidebar", `closed by ${how}`);
    }
    await context.close();
  });
});

describe("the narrow window's sidebar drawer and the settings", () => {
  it("leaves the focus on a control when the settings opened from the drawer close", async () => {
    const { page, context } = await open("/files", { viewport: NARROW });
    await page.getByRole("button", { name: "Open sidebar" }).press("Enter");
    await page.getByRole("button", { name: "Account" }).press("Enter");
    await page.getByRole("dialog").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    // The account button that opened it went with the drawer.
    await focusLandsOn(page, /^(?!body)/, "settings closed");
    await context.close();
  });
});

describe("the settings dialog by keyboard", () => {
  // Opened from the account button and from the connection badge: it opens on the shown tab, and
  // Tab and Shift+Tab go round its controls as in every other dialog.
  for (const [opener, tab] of [
    ["Account", "Account"],
    ["Connected", "Connection"],
  ])
    it(`opens on the ${tab} tab and wraps both ways`, async () => {
      const { page, context } = await open("/files", { viewport: WIDE });
      await page.getByRole("button", { name: opener, exact: true }).press("Enter");
      await page.getByRole("dialog").waitFor();
      await focusLandsOn(page, `button:${tab}`, "opened");
      await page.keyboard.press("Shift+Tab");
      await focusLandsOn(page, "button:Close", "Shift+Tab from the tab");
      await page.keyboard.press("Tab");
      await focusLandsOn(page, `button:${tab}`, "Tab from Close");
      await page.keyboard.press("Tab");
      const role = await page.evaluate(() => document.activeElement.getAttribute("role"));
      assert.equal(role, "tabpanel", "Tab from the tab goes to its panel");
      // Round the whole dialog and back, never leaving it.
      for (const key of ["Tab", "Shift+Tab"]) {
        const seen = [];
        for (let i = 0; i < 12; i++) {
          await page.keyboard.press(key);
          assert.equal(await page.getByRole("dialog").evaluate((d) => d.contains(document.activeElement)), true);
          seen.push(await focused(page));
        }
        assert.ok(seen.includes(`button:${tab}`) && seen.includes("button:Close"), `${key}: ${seen.join(", ")}`);
      }
      await context.close();
    });
});

describe("changing the password by keyboard", () => {
  // While the change runs, the field or button that sent it keeps the focus: the fields are
  // read-only (what was sent stays what is shown), and a second Enter sends nothing. A refusal
  // then puts the focus on the current password, and typing goes on there.
  for (const c of [
    {
      what: "the forced change, sent by its button",
      path: "/",
      overrides: {
        auth_ensure_fresh: () => null,
        auth_password_login: () => ({ kind: "session", ...session({ must_set_password: true }) }),
      },
      async reach(page) {
        await page.getByLabel("Email").fill(USER.email);
        await page.keyboard.press("Enter");
        await page.getByLabel("Password", { exact: true }).fill("temp-pass");
        await page.keyboard.press("Enter");
        await page.getByRole("heading", { name: "Change password" }).waitFor();
      },
      current: "Current (temporary) password",
      currentId: "current-password",
      send: "Save new password",
      byButton: true,
    },
    {
      what: "the profile's card, sent by Enter",
      path: "/me/profile",
      overrides: {},
      async reach(page) {
        await page.getByRole("button", { name: "Change", exact: true }).press("Enter");
      },
      current: "Current password",
      currentId: "card-current-password",
      send: "Change password",
      byButton: false,
    },
  ])
    it(c.what, async () => {
      let release = () => {};
      const { page, context, bridge } = await open(c.path, {
        viewport: NARROW,
        overrides: {
          ...c.overrides,
          auth_change_password: async () => {
            await new Promise((r) => (release = r));
            return cmdError("invalid_credentials", "Invalid email or password.");
          },
        },
      });
      await c.reach(page);
      await page.getByLabel(c.current).fill("temp-pass");
      await page.getByLabel("New password", { exact: true }).fill("Abcdefghijk1");
      const confirm = page.getByLabel("Confirm new password");
      await confirm.fill("Abcdefghijk1");
      const sent = c.byButton ? page.getByRole("button", { name: c.send }) : confirm;
      await sent.press("Enter");
      await waitFor(() => bridge.callsOf("auth_change_password").length === 1);
      await drawn(page);
      const holder = c.byButton ? "button:Saving…" : "input:Enter the password again";
      await focusLandsOn(page, holder, "while it changes");
      const button = page.getByRole("button", { name: /^(Save new password|Saving…|Change password|Changing…)$/ });
      assert.equal(await button.getAttribute("aria-disabled"), "true");
      assert.equal(await button.evaluate((b) => b.disabled), false, "focusable, not disabled");
      await page.keyboard.type("xy");
      await page.keyboard.press("Enter");
      await drawn(page);
      await focusLandsOn(page, holder, "typing while it changes");
      assert.equal(bridge.callsOf("auth_change_password").length, 1, "no second change");
      assert.equal(await confirm.inputValue(), "Abcdefghijk1");
      for (const label of [c.current, "New password", "Confirm new password"])
        assert.equal(await page.getByLabel(label, { exact: true }).getAttribute("readonly"), "");
      await screenshot(page, `password-busy-${c.path === "/" ? "forced" : "profile"}`, { fullPage: false });
      release();
      await page.getByText("Current password is incorrect.").waitFor();
      await waitFor(() => page.evaluate((id) => document.activeElement?.id === id, c.currentId));
      // In view, not scrolled off under the page's heading.
      const inView = await page.evaluate(() => {
        const r = document.activeElement.getBoundingClientRect();
        return r.top >= 0 && r.bottom <= innerHeight;
      });
      assert.ok(inView, "the current password is in view");
      await page.keyboard.press("End");
      await page.keyboard.type("2");
      assert.equal(await page.getByLabel(c.current).inputValue(), "temp-pass2");
      await context.close();
    });
});

describe("the wide window's collapsed sidebar", () => {
  it('is entered by Tab at "Lock sidebar open", shown in full at once', async () => {
    const { page, context } = await open("/files", { viewport: WIDE });
    await page.getByRole("heading", { name: "Files", exact: true }).waitFor();
    await page.getByRole("button", { name: "Connected" }).focus();
    await page.keyboard.press("Tab");
    await focusLandsOn(page, "button:Lock sidebar open", "Tab into the sidebar");
    const [right, edge] = await page.evaluate(() => [
      document.activeElement.getBoundingClientRect().right,
      document.querySelector("aside[aria-label=Sidebar]").getBoundingClientRect().right,
    ]);
    assert.ok(right <= edge && edge > 200, `the button ends at ${right}, the sidebar at ${edge}`);
    await page.keyboard.press("Tab");
    await focusLandsOn(page, "button:Chat", "on to the mode switch");
    await context.close();
  });
});

describe("banners fit the window", () => {
  const older = { box_meta_version: () => ({ min_app_version: "0.6.0", enforcement: "warn" }) };
  const lost = { box_current: (_a, n) => (n === 1 ? BOX : cmdError("network_error", "The box went away")) };
  for (const [banner, overrides, text] of [
    ["the version warning", older, "is older than the version your Tavro One expects"],
    ["the lost connection", lost, "lost - reconnecting"],
    ["both", { ...older, ...lost }, "lost - reconnecting"],
  ])
    for (const viewport of [WIDE, NARROW])
      it(`${banner} at ${viewport.width}x${viewport.height}`, async () => {
        const { page, context } = await open("/chat", { viewport, overrides });
        await page.getByText(text, { exact: false }).waitFor({ timeout: 10000 });
        await page.getByRole("button", { name: "Send" }).waitFor();
        await drawn(page);
        const m = await page.evaluate(() => {
          const bottom = (sel) => document.querySelector(sel)?.getBoundingClientRect().bottom ?? 0;
          return {
            scroll: document.scrollingElement.scrollHeight - innerHeight,
            send: bottom("button[aria-label=Send]"),
            account: bottom("button[aria-label=Account]"),
            main: bottom("main"),
            height: innerHeight,
          };
        });
        assert.equal(m.scroll, 0, "the window scrolls");
        for (const k of ["send", "account", "main"]) assert.ok(m[k] <= m.height, `${k} ends at ${m[k]} of ${m.height}`);
        await context.close();
      });
});

describe("page fittings", () => {
  it("shows every key column at both sizes without sideways scroll", async () => {
    const keys = [
      apiKey("a1b2", "Laptop scripts for the nightly build", { last_used_at: "2026-11-30T10:00:00Z" }),
      apiKey("c3d4", "Old integration", { is_active: false, expires_at: "2026-09-10T00:00:00Z" }),
      apiKey("e5f6", "Reports", { expires_at: "2027-09-10T00:00:00Z" }),
    ];
    for (const viewport of [WIDE, NARROW]) {
      const { page, context } = await open("/me/api-keys", { viewport, account: new AccountFake({ keys }) });
      const revoke = page.getByRole("button", { name: "Revoke Reports" });
      await revoke.waitFor();
      const heads = await page
        .locator("th")
        .evaluateAll((ths) => ths.filter((t) => t.getBoundingClientRect().width > 0).map((t) => t.innerText.trim()));
      assert.deepEqual(heads, ["Name", "Key", "Created", "Last used", "Expires", "Status", "Actions"]);
      const overflow = await page
        .locator("table")
        .evaluate((t) => t.parentElement.scrollWidth - t.parentElement.clientWidth);
      assert.equal(overflow, 0, `the table scrolls sideways at ${viewport.width}`);
      const box = await revoke.boundingBox();
      assert.ok(box.x + box.width <= viewport.width, `Revoke ends at ${box.x + box.width}`);
      await context.close();
    }
  });

  it("puts box settings in the common page frame", async () => {
    const columnOf = async (path, heading) => {
      const { page, context } = await open(path, { viewport: WIDE, overrides: { mdns_browse: () => [] } });
      const h = page.getByRole("heading", { name: heading, level: 1 });
      await h.waitFor();
      const box = await h.boundingBox();
      const width = await page
        .locator("main .max-w-\\[64rem\\]")
        .first()
        .evaluate((c) => c.getBoundingClientRect().width);
      await context.close();
      return { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(width) };
    };
    assert.deepEqual(await columnOf("/settings/box", "Which box this app talks to"), await columnOf("/files", "Files"));
  });

  for (const colorScheme of ["light", "dark"])
    it(`draws the clickable connection badges as buttons, unlike the static ones (${colorScheme})`, async () => {
      const { page, context } = await open("/me/connections", {
        colorScheme,
        account: new AccountFake({
          servers: [
            mcpServer("shared", { auth_mode: "organisation" }),
            mcpServer("search"),
            mcpServer("files", { has_my_token: true }),
          ],
        }),
      });
      await page.getByText("Shared", { exact: true }).waitFor();
      const look = (locator) =>
        locator.evaluate((el) => {
          const ctx = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
          const rgb = (c) => {
            ctx.clearRect(0, 0, 1, 1);
            ctx.fillStyle = "#000";
            ctx.fillStyle = c;
            ctx.fillRect(0, 0, 1, 1);
            return [...ctx.getImageData(0, 0, 1, 1).data];
          };
          const lum = ([r, g, b]) =>
            [r, g, b]
              .map((v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
              .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
          const cs = getComputedStyle(el);
          let bg = [255, 255, 255, 255];
          for (let e = el.parentElement; e; e = e.parentElement) {
            const c = rgb(getComputedStyle(e).backgroundColor);
            if (c[3] === 255) {
              bg = c;
              break;
            }
          }
          const [a, b] = [lum(rgb(cs.borderTopColor)), lum(bg)].sort((x, y) => y - x);
          return {
            tag: el.tagName.toLowerCase(),
            border: parseFloat(cs.borderTopWidth) > 0 ? (a + 0.05) / (b + 0.05) : 0,
            icon: el.querySelector("svg") !== null,
            background: cs.backgroundColor,
          };
        });
      const shared = await look(page.getByText("Shared", { exact: true }));
      for (const name of ["Needs a token", "Values saved"]) {
        const badge = await look(page.getByRole("button", { name }));
        assert.equal(badge.tag, "button");
        assert.ok(badge.border >= 3, `${name}: border ${badge.border.toFixed(2)}:1`);
        assert.ok(badge.icon, `${name} has an icon`);
        assert.notEqual(badge.background, shared.background, `${name} is not drawn like "Shared"`);
      }
      assert.equal(shared.tag, "span");
      await context.close();
    });
});
