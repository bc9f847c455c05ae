// Where the focus goes when a dialog closes, by keyboard: back to the control that opened it, or,
// when that control is gone, to the one beside it or the page's own place; a refusal that keeps
// the dialog open puts it on the field the error is about. Never the page body.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { cmdError, emitEvent, waitFor } from "./harness.mjs";
import { AccountFake, apiKey, mcpServer, skill } from "./account-bridge.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages();

const dialog = (page) => page.getByRole("dialog");
const button = (scope, name) => scope.getByRole("button", { name, exact: true });
const composer = (page) => page.getByRole("textbox", { name: "Message" });

/** What has the focus, for messages. */
const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return "the page body";
    const label = a.getAttribute("aria-label") || a.id || a.textContent?.trim().slice(0, 40);
    return `<${a.tagName.toLowerCase()}> ${label}`;
  });

async function expectFocus(page, target, what) {
  try {
    await waitFor(() => target.evaluate((el) => el === document.activeElement).catch(() => false), { timeout: 3000 });
  } catch {
    assert.fail(`${what}: the focus is on ${await focused(page)}`);
  }
}

/** Focuses `target` and presses `key` on it, as a person on the keyboard does. */
async function press(target, key = "Enter") {
  await target.focus();
  await target.press(key);
}

async function typeInto(page, target, text) {
  await target.focus();
  await page.keyboard.type(text);
}

const keys = () => new AccountFake({ keys: [apiKey("k1", "First"), apiKey("k2", "Second")] });
const skills = () => new AccountFake({ skills: [skill("alpha"), skill("beta")] });
const PASTE = JSON.stringify({ mcpServers: { wiki: { url: "https://wiki.example/mcp" } } });

/**
 * Each case opens a page, opens the dialog from `opener` by keyboard, closes it by `close`, and
 * expects the focus on `back` (the opener when not given).
 */
const CASES = [
  {
    name: "Create API key, Escape",
    path: "/me/api-keys",
    account: keys,
    opener: (page) => button(page, "Create API key"),
    close: (page) => page.keyboard.press("Escape"),
  },
  {
    name: "Create API key, Cancel",
    path: "/me/api-keys",
    account: keys,
    opener: (page) => button(page, "Create API key"),
    close: (page) => press(button(dialog(page), "Cancel")),
  },
  {
    name: "Create API key, Create then Done",
    path: "/me/api-keys",
    account: keys,
    opener: (page) => button(page, "Create API key"),
    close: async (page) => {
      await expectFocus(page, dialog(page).getByLabel("Name"), "the form opens on its first field");
      await page.keyboard.type("Bot");
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "API key created" }).waitFor();
      await expectFocus(page, dialog(page).getByLabel("Your API key"), "the created key replaces the form");
      await press(button(dialog(page), "Done"));
    },
  },
  {
    name: "Revoke, Cancel",
    path: "/me/api-keys",
    account: keys,
    opener: (page) => button(page, "Revoke First"),
    close: (page) => press(button(dialog(page), "Cancel")),
  },
  {
    name: "Revoke, Revoke (the button goes with the key)",
    path: "/me/api-keys",
    account: keys,
    opener: (page) => button(page, "Revoke First"),
    close: async (page) => {
      await press(button(dialog(page), "Revoke"));
      await page.getByRole("row", { name: /First/ }).getByText("Revoked").waitFor();
    },
    back: (page) => button(page, "Revoke Second"),
  },
  {
    name: "New skill, Escape",
    path: "/me/skills",
    account: skills,
    opener: (page) => button(page, "New skill"),
    close: (page) => page.keyboard.press("Escape"),
  },
  {
    name: "New skill, Create",
    path: "/me/skills",
    account: skills,
    opener: (page) => button(page, "New skill"),
    close: async (page) => {
      await typeInto(page, dialog(page).getByLabel("Name"), "gamma");
      await typeInto(page, dialog(page).getByLabel("Description"), "Third");
      await press(button(dialog(page), "Create"));
      await page.getByRole("cell", { name: "gamma", exact: true }).waitFor();
    },
  },
  {
    name: "Edit skill, Save (opens with the caret after the description)",
    path: "/me/skills",
    account: skills,
    opener: (page) => button(page, "Edit alpha"),
    close: async (page) => {
      const description = dialog(page).getByLabel("Description");
      await expectFocus(page, description, "the editor opens on the description");
      const caret = await description.evaluate((el) => [el.selectionStart, el.selectionEnd, el.value.length]);
      assert.deepEqual(caret, [caret[2], caret[2], caret[2]], "the caret at the end, nothing selected");
      await page.keyboard.type(" more");
      await press(button(dialog(page), "Save"));
      await page.getByText("Skill updated").waitFor();
    },
  },
  {
    name: "Delete skill, Cancel",
    path: "/me/skills",
    account: skills,
    opener: (page) => button(page, "Delete alpha"),
    close: (page) => press(button(dialog(page), "Cancel")),
  },
  {
    name: "Delete skill, Delete (the row goes)",
    path: "/me/skills",
    account: skills,
    opener: (page) => button(page, "Delete alpha"),
    close: async (page) => {
      await press(button(dialog(page), "Delete"));
      await waitFor(async () => (await page.getByRole("cell", { name: "alpha", exact: true }).count()) === 0);
    },
    back: (page) => page.getByRole("switch", { name: "Enable beta" }),
  },
  {
    name: "Ask to add, Escape",
    path: "/me/connections",
    opener: (page) => button(page, "Ask to add"),
    close: (page) => page.keyboard.press("Escape"),
  },
  {
    name: "Ask to add, Ask administrator",
    path: "/me/connections",
    opener: (page) => button(page, "Ask to add"),
    close: async (page) => {
      await dialog(page).getByLabel("mcp.json").fill(PASTE);
      await press(button(dialog(page), "Ask administrator"));
      await page.getByText("Waiting for approval").waitFor();
    },
  },
  {
    name: "Ask to add, a paste that does not read (the dialog stays)",
    path: "/me/connections",
    opener: (page) => button(page, "Ask to add"),
    close: async (page) => {
      await dialog(page).getByLabel("mcp.json").fill("{ nope");
      await press(button(dialog(page), "Ask administrator"));
      await page.getByText("Not valid JSON.").waitFor();
    },
    back: (page) => dialog(page).getByLabel("mcp.json"),
  },
  {
    name: "Values dialog, Cancel",
    path: "/me/connections",
    account: () => new AccountFake({ servers: [mcpServer("notes", { has_my_token: true, enabled_for_me: true })] }),
    opener: (page) => page.getByRole("button", { name: "Values saved" }),
    close: (page) => press(button(dialog(page), "Cancel")),
  },
  {
    name: "Values dialog, Turn on (the switch is busy meanwhile)",
    path: "/me/connections",
    account: () => new AccountFake({ servers: [mcpServer("wiki")] }),
    opener: (page) => page.getByRole("switch", { name: "Use wiki" }),
    close: async (page) => {
      await typeInto(page, dialog(page).getByLabel("Token"), "t0ken");
      await press(button(dialog(page), "Turn on"));
      await page.getByText("wiki is on").waitFor();
    },
  },
  {
    name: "Sign out everywhere, Cancel",
    path: "/me/profile",
    opener: (page) => button(page, "Sign out everywhere"),
    close: (page) => press(button(dialog(page), "Cancel")),
  },
  {
    name: "Sign out everywhere, refused (the dialog stays)",
    path: "/me/profile",
    overrides: { auth_logout_all: () => cmdError("server_error", "The box could not do that") },
    opener: (page) => button(page, "Sign out everywhere"),
    close: async (page) => {
      await press(button(dialog(page), "Sign out everywhere"));
      await dialog(page).getByText("The box could not do that", { exact: false }).waitFor();
    },
    back: (page) => button(dialog(page), "Sign out everywhere"),
  },
  {
    name: "Settings from the account button, Escape",
    path: "/me/profile",
    opener: (page) => page.getByRole("button", { name: "Account", exact: true }),
    close: (page) => page.keyboard.press("Escape"),
  },
  {
    name: "Settings from Check for Updates, Escape",
    path: "/chat",
    opener: async (page) => {
      await composer(page).focus();
      await emitEvent(page, "check-for-updates");
    },
    close: (page) => page.keyboard.press("Escape"),
    back: composer,
  },
  {
    name: "Settings from Check for Updates with nothing focused, Escape",
    path: "/me/api-keys",
    account: keys,
    opener: async (page) => {
      await page.evaluate(() => document.activeElement?.blur());
      await emitEvent(page, "check-for-updates");
    },
    close: (page) => page.keyboard.press("Escape"),
    back: (page) => page.getByRole("heading", { name: "API keys", level: 1 }),
  },
  {
    name: "Settings, a refused password change (the dialog stays)",
    path: "/me/api-keys",
    account: keys,
    overrides: { auth_change_password: () => cmdError("invalid_credentials", "Wrong password") },
    opener: (page) => page.getByRole("button", { name: "Account", exact: true }),
    close: async (page) => {
      await press(button(dialog(page), "Change"));
      await typeInto(page, dialog(page).getByLabel("Current password"), "wrong");
      await typeInto(page, dialog(page).getByLabel("New password", { exact: true }), "a much longer one");
      await typeInto(page, dialog(page).getByLabel("Confirm new password"), "a much longer one");
      await page.keyboard.press("Enter");
      await dialog(page).getByText("Current password is incorrect.").waitFor();
    },
    back: (page) => dialog(page).getByLabel("Current password"),
  },
  {
    name: "Profile, a refused password change",
    inPage: true,
    path: "/me/profile",
    overrides: { auth_change_password: () => cmdError("password_policy", "Too weak") },
    opener: (page) => button(page, "Change"),
    close: async (page) => {
      await typeInto(page, page.getByLabel("Current password"), "old one");
      await typeInto(page, page.getByLabel("New password", { exact: true }), "a much longer one");
      await typeInto(page, page.getByLabel("Confirm new password"), "a much longer one");
      await page.keyboard.press("Enter");
      await page.getByText("does not meet this box", { exact: false }).waitFor();
    },
    back: (page) => page.getByLabel("New password", { exact: true }),
  },
];

/** An incognito chat with one answer: the Leave and Quit questions ask before discarding it. */
async function incognitoWithAnswer(page, chat) {
  await press(button(page, "Start an incognito chat"));
  await page.getByText("Incognito - this chat is not saved").waitFor();
  await composer(page).fill("hello");
  await composer(page).press("Enter");
  const s = await chat.nextStream();
  await s.send({ type: "stream", content: "Hi there" }, { type: "done" });
  await page.getByText("Hi there").waitFor();
  await waitFor(async () => !(await button(page, "Leave").isDisabled()));
}

const INCOGNITO = [
  {
    name: "Leave incognito, Stay",
    opener: (page) => button(page, "Leave"),
    close: (page) => press(button(dialog(page), "Stay")),
  },
  {
    name: "Leave incognito, Discard and leave",
    opener: (page) => button(page, "Leave"),
    close: async (page) => {
      await press(button(dialog(page), "Discard and leave"));
      await button(page, "Start an incognito chat").waitFor();
    },
    back: composer,
  },
  {
    name: "Quit incognito, Keep it open",
    opener: async (page) => {
      await composer(page).focus();
      await emitEvent(page, "close-requested");
    },
    close: (page) => press(button(dialog(page), "Keep it open")),
    back: composer,
  },
];

async function run(page, c) {
  const opener = typeof c.opener === "function" ? await c.opener(page) : null;
  if (opener) await press(opener);
  if (!c.inPage) await dialog(page).waitFor();
  await c.close(page);
  await expectFocus(page, c.back ? c.back(page) : opener, c.name);
}

describe("focus after a dialog", () => {
  for (const c of CASES)
    it(c.name, async () => {
      const { page, context } = await open(c.path, { account: c.account?.(), overrides: c.overrides });
      await page.getByRole("heading", { level: 1 }).or(composer(page)).first().waitFor();
      await run(page, c);
      await context.close();
    });

  for (const c of INCOGNITO)
    it(c.name, async () => {
      const { page, context, chat } = await open("/chat", { account: null });
      await composer(page).waitFor();
      await incognitoWithAnswer(page, chat);
      await run(page, c);
      await context.close();
    });
});

/** The dialog's tab backgrounds, composited over the dialog: [selected, ...others] as luminances. */
const tabLuminances = (page) =>
  page.evaluate(() => {
    const ctx = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
    const rgba = (color) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = color;
      ctx.fillRect(0, 0, 1, 1);
      return Array.from(ctx.getImageData(0, 0, 1, 1).data);
    };
    const backdrop = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const c = rgba(getComputedStyle(e).backgroundColor);
        if (c[3] === 255) return c;
      }
      return [255, 255, 255, 255];
    };
    const lum = ([r, g, b]) => {
      const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const tabs = [...document.querySelectorAll("[role=dialog] [role=tab]")];
    const selected = tabs.find((t) => t.getAttribute("aria-selected") === "true");
    return [selected, ...tabs.filter((t) => t !== selected)].map((t) => lum(backdrop(t)));
  });

describe("settings dialog", () => {
  for (const colorScheme of ["light", "dark"])
    it(`marks the selected tab at 3:1 and gives the focus ring room (${colorScheme})`, async () => {
      const { page, context } = await open("/me/profile", { colorScheme });
      await press(page.getByRole("button", { name: "Account", exact: true }));
      // The focus away from the tabs, on the tab's first control.
      await press(dialog(page).getByRole("tab", { name: "Account" }), "Tab");
      await press(dialog(page).getByRole("button", { name: "Change" }), "Shift+Tab");
      const [selected, ...others] = await tabLuminances(page);
      for (const other of others) {
        const ratio = (Math.max(selected, other) + 0.05) / (Math.min(selected, other) + 0.05);
        assert.ok(ratio >= 3, `the selected tab stands out ${ratio.toFixed(2)}:1`);
      }

      // Appearance: three plain buttons, the current one pressed.
      await press(dialog(page).getByRole("tab", { name: "Account" }), "ArrowDown");
      const themes = dialog(page).getByRole("group", { name: "Theme" }).getByRole("button");
      await themes.first().waitFor();
      assert.equal(await themes.count(), 3);
      assert.equal(await dialog(page).getByRole("radio").count(), 0);
      await press(button(dialog(page), "Dark"));
      assert.deepEqual(await themes.evaluateAll((b) => b.map((x) => x.getAttribute("aria-pressed"))), [
        "false",
        "false",
        "true",
      ]);

      // About: the panel's ring (4 pixels around it) lies inside its scroll area.
      await press(dialog(page).getByRole("tab", { name: "Appearance" }), "End");
      const panel = dialog(page).getByRole("tabpanel", { name: "About" });
      await panel.getByRole("heading", { name: "Updates" }).waitFor();
      await page.keyboard.press("Tab");
      await expectFocus(page, panel, "Tab from the tabs goes to the panel");
      const room = await panel.evaluate((el) => {
        const p = el.getBoundingClientRect();
        const b = el.parentElement.getBoundingClientRect();
        return Math.min(p.top - b.top, p.left - b.left, b.right - p.right);
      });
      assert.ok(room >= 4, `the ring has ${room} pixels`);
      await context.close();
    });
});

describe("focus ring room", () => {
  for (const viewport of [
    { width: 1280, height: 720 },
    { width: 800, height: 600 },
  ])
    it(`leaves "Create API key" its whole ring at the top of the page's scroll area (${viewport.width}x${viewport.height})`, async () => {
      const { page, context } = await open("/me/api-keys", { account: keys(), viewport });
      const create = button(page, "Create API key");
      await create.waitFor();
      const room = await create.evaluate((el) => {
        const area = el.closest(".page-scroll").getBoundingClientRect();
        const r = el.getBoundingClientRect();
        return Math.min(r.top - area.top, r.left - area.left, area.right - r.right);
      });
      assert.ok(room >= 4, `the ring has ${room} pixels`);
      await context.close();
    });
});
