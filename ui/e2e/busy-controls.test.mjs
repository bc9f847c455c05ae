// A press acts once. Every control that starts work for the box is pressed with Enter while the
// box takes a second to answer, and a fast typist goes on at once ("ab c" and Enter, a key every
// 50 ms): the box gets the work once, no other control is pressed, and the characters land in
// the field the person was moving to, or nowhere. Meanwhile a busy control keeps the focus.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { FakeBridge, USER, drawn, openApp, session, useBrowser, waitFor } from "./harness.mjs";
import { AccountFake, apiKey, mcpServer, skill, upload } from "./account-bridge.mjs";
import { ChatFake } from "./chat-bridge.mjs";
import { openSignedIn } from "./pages.mjs";

const env = useBrowser();
const SLOW_MS = 1000;
const KEY_GAP_MS = 50;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
/** Ends when the test has typed on and looked at the focus: a loaded machine types slowly. */
let typedOn = Promise.resolve();
/** `answer` given by a box that takes a second (and not before the typing is done). */
const slow =
  (answer) =>
  async (...args) => {
    const start = Date.now();
    await typedOn;
    await pause(Math.max(0, SLOW_MS - (Date.now() - start)));
    return answer(...args);
  };

// Calls that only read: loading and reloading what a page shows. Everything else is work.
const READS =
  /(^|_)(list|get|current|recents|capabilities|version|ensure|fresh|locked|snapshot|preview|models|browse|probe)(_|$)|^plugin:(app|event|window)\||^protected_store_get$/;
const works = (bridge, from) =>
  bridge.calls
    .slice(from)
    .map((c) => c.cmd)
    .filter((cmd) => !READS.test(cmd));

const dialog = (page) => page.getByRole("dialog");
const button = (scope, name) => scope.getByRole("button", { name, exact: true });
const composer = (page) => page.getByRole("textbox", { name: "Message" });

/** Every text field's value, by its id, label or placeholder. */
const fieldValues = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll("input:not([type=hidden]):not([type=checkbox]):not([type=file]), textarea")].map(
        (f) => [f.id || f.getAttribute("aria-label") || f.placeholder || f.name, f.value],
      ),
    ),
  );

/** What has the focus, for messages. */
const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return "the page body";
    return `<${a.tagName.toLowerCase()}> ${a.getAttribute("aria-label") || a.id || a.textContent?.trim().slice(0, 40)}`;
  });

/** A signed-in page; the commands `slowed` answer as the fakes do (or `answer`, or null), slowly. */
const signedIn = (path, { account, chat = new ChatFake(), slowed = [], answer } = {}) => {
  const overrides = {};
  const all = { ...chat.handlers(), ...(account ? account.handlers() : {}) };
  for (const cmd of slowed) overrides[cmd] = slow(answer ?? all[cmd] ?? (() => null));
  return openSignedIn(env, path, { account, chat, overrides, lockSidebar: true });
};
const password = (page) => page.getByPlaceholder("Enter your password");

/** A row on a signed-in page whose control's work is the one command `cmd`, slowed. */
const onPage = (path, account, cmd, row, answer) => ({
  open: () => signedIn(path, { account: account(), slowed: [cmd], answer }),
  works: [cmd],
  ...row,
});
/** A dialog's confirm button, in the dialog `opener` opens; its work ends as the dialog closes. */
const confirmRow = (name, path, account, cmd, opener, confirm) =>
  onPage(path, account, cmd, {
    name,
    control: async (page) => {
      await button(page, opener).click();
      return button(dialog(page), confirm);
    },
    done: (page) => dialog(page).waitFor({ state: "detached" }),
  });

const keys = () => new AccountFake({ keys: [apiKey("k1", "First"), apiKey("k2", "Second")] });
const skills = () =>
  new AccountFake({
    skills: [
      skill("alpha", { resources: [{ id: "res-1", filename: "notes.md", size_bytes: 120 }], resource_count: 1 }),
      skill("beta"),
    ],
  });

const plans = () => ChatFake.savedThread("Plans", "What next?", "Old answer");
async function openPlans(page) {
  await button(page, "Plans").click();
  await page.getByText("Old answer").waitFor();
}
async function sendHello(page) {
  await composer(page).fill("hello");
  return page.getByRole("button", { name: "Send" });
}
/** A send's end (its answer streams) and where the keys typed meanwhile go. */
const TYPED_INTO_THE_MESSAGE_FIELD = {
  done: async (page, { chat }) => {
    await chat.nextStream();
    await page.getByRole("button", { name: "Stop" }).waitFor();
  },
  keeps: composer,
  lands: "Message",
  landed: "ab c",
};

/** Opens the account's settings on `tab`. */
async function settingsTab(page, tab) {
  await button(page, "Account").click();
  await page.getByRole("tab", { name: tab }).click();
  await page.getByRole("tab", { name: tab, selected: true }).waitFor();
}

/** The sign-in screen with the password form; `remembered` lists remembered addresses. */
async function signInScreen(overrides, remembered = []) {
  const bridge = new FakeBridge({ auth_password_login: () => ({ kind: "session", ...session() }), ...overrides });
  const { page, context } = await openApp(env, bridge, {
    beforeGoto: (p) =>
      p.addInitScript(
        (list) =>
          list.length > 0 &&
          localStorage.setItem(
            "tavro.rememberedAccounts.v1",
            JSON.stringify({ "tavro-studio.local:443": list.map((email) => ({ email, lastUsedAt: 1 })) }),
          ),
        remembered,
      ),
  });
  await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
  return { page, context, bridge };
}

/**
 * Each row: `open` gives the page, `control` the control to press (after any steps to reach
 * it), `works` the work the box must get from the press, in order, `done` waits until that work
 * has ended, `keeps` the element that must hold the focus while it runs (the control itself when
 * not given), `sets` the fields the press itself fills, `lands` the field the person was moving to
 * (keys may go there, whole, or nowhere), and `landed` the exact text that field must end with,
 * when it is known.
 */
const ROWS = [
  {
    name: "sign-in: Sign in",
    open: () => signInScreen({ auth_password_login: slow(() => ({ kind: "session", ...session() })) }),
    control: async (page) => {
      await page.getByLabel("Email").fill(USER.email);
      await password(page).fill("correct horse");
      return button(page, "Sign in");
    },
    // The gate then looks whether the account still has to set up an authenticator.
    works: ["auth_password_login", "totp_enroll"],
    done: (page) => composer(page).waitFor(),
  },
  {
    name: "sign-in: a remembered account",
    open: () => signInScreen({ auth_identify: slow(() => ({ next: "password" })) }, [USER.email]),
    control: (page) => button(page, USER.email),
    works: ["auth_identify"],
    done: (page) => password(page).waitFor(),
    keeps: null,
    sets: { email: USER.email },
    lands: "password",
  },
  {
    // The greeting gives way to the conversation, composer and all: the new message field takes
    // the focus and what is typed, and Enter there sends nothing while the first send runs.
    name: "chat: Send in a new chat",
    open: () => signedIn("/chat", { slowed: ["chat_create_thread"] }),
    control: sendHello,
    works: ["chat_create_thread", "chat_stream_start"],
    ...TYPED_INTO_THE_MESSAGE_FIELD,
  },
  {
    // Stop takes Send's place at once, and the message field the focus.
    name: "chat: Send in an open chat",
    open: () => signedIn("/chat", { chat: plans(), slowed: ["chat_stream_start"] }),
    control: async (page) => {
      await openPlans(page);
      return sendHello(page);
    },
    works: ["chat_stream_start"],
    ...TYPED_INTO_THE_MESSAGE_FIELD,
  },
  {
    name: "chat: Regenerate",
    open: () => signedIn("/chat", { chat: plans(), slowed: ["chat_rewind"] }),
    control: async (page) => {
      await openPlans(page);
      return page.getByRole("button", { name: "Regenerate" });
    },
    works: ["chat_rewind", "chat_stream_start"],
    done: (_page, { chat }) => chat.nextStream(),
    keeps: composer,
    lands: "Message",
    landed: "ab c",
  },
  {
    // The answer ends at once; the message field is ready again, and Enter there sends what was
    // typed as the next message (the field's own Enter, whole).
    name: "chat: Stop",
    open: () => signedIn("/chat", { slowed: ["chat_stream_stop"] }),
    control: async (page, { chat }) => {
      await composer(page).fill("hello");
      await composer(page).press("Enter");
      const s = await chat.nextStream();
      await s.send({ type: "start", message_id: "a1" }, { type: "stream", message_id: "a1", content: "Partial" });
      await page.getByText("Partial").waitFor();
      return page.getByRole("button", { name: "Stop" });
    },
    works: ["chat_stream_stop", "chat_stream_start"],
    done: async (_page, { bridge, chat }) => {
      await waitFor(() => bridge.calls.some((c) => c.cmd === "chat_stream_stop"));
      const next = await chat.nextStream();
      assert.equal(next.args.content, "ab c", "the message typed after Stop, whole");
    },
    keeps: composer,
    lands: "Message",
  },
  {
    name: "files: Delete",
    open: () =>
      signedIn("/files", {
        account: new AccountFake({
          uploads: {
            data: [upload("u1", "first.txt"), upload("u2", "second.txt")],
            quota: { used_bytes: 4096, quota_bytes: 1 << 30, max_upload_bytes: 1 << 26 },
          },
        }),
        slowed: ["chat_uploads_delete"],
      }),
    control: (page) => button(page, "Delete first.txt"),
    works: ["chat_uploads_delete"],
    done: (page) => page.getByText("first.txt").waitFor({ state: "detached" }),
  },
  confirmRow(
    "API keys: the revoke dialog's Revoke",
    "/me/api-keys",
    keys,
    "account_revoke_api_key",
    "Revoke First",
    "Revoke",
  ),
  onPage("/me/api-keys", keys, "account_create_api_key", {
    name: "API keys: Create",
    control: async (page) => {
      await button(page, "Create API key").click();
      await dialog(page).getByLabel("Name").fill("Bot");
      return button(dialog(page), "Create");
    },
    done: (page) => page.getByRole("heading", { name: "API key created" }).waitFor(),
  }),
  confirmRow("skills: the delete dialog's Delete", "/me/skills", skills, "skills_delete_own", "Delete alpha", "Delete"),
  onPage("/me/skills", skills, "skills_update_own", {
    name: "skills: Save in the editor",
    control: async (page) => {
      await button(page, "Edit alpha").click();
      await dialog(page).getByLabel("Description").waitFor();
      return button(dialog(page), "Save");
    },
    done: (page) => dialog(page).waitFor({ state: "detached" }),
  }),
  onPage("/me/skills", skills, "skills_update_own", {
    name: "skills: the Enable switch",
    control: (page) => page.getByRole("switch", { name: "Enable alpha" }),
    done: (page) => page.getByRole("switch", { name: "Enable alpha", checked: false }).waitFor(),
  }),
  onPage("/me/skills", skills, "skills_delete_own_resource", {
    name: "skills: a file's Remove",
    control: async (page) => {
      await button(page, "Files of alpha").click();
      return button(dialog(page), "Remove notes.md");
    },
    done: (page) => dialog(page).getByText("No files attached.").waitFor(),
  }),
  {
    name: "connections: the Use switch (turns on, then tests the server)",
    open: () =>
      signedIn("/me/connections", {
        account: new AccountFake({ servers: [mcpServer("wiki", { has_my_token: true })] }),
        slowed: ["mcp_set_enabled", "mcp_test_own_server"],
      }),
    control: (page) => page.getByRole("switch", { name: "Use wiki" }),
    works: ["mcp_set_enabled", "mcp_test_own_server"],
    done: (page) =>
      waitFor(() =>
        page
          .getByRole("switch", { name: "Use wiki" })
          .evaluate((el) => el.getAttribute("aria-checked") === "true" && !el.hasAttribute("aria-disabled")),
      ),
  },
  {
    name: "profile: Change password",
    open: () => signedIn("/me/profile", { account: new AccountFake(), slowed: ["auth_change_password"] }),
    control: async (page) => {
      await button(page, "Change").click();
      await page.getByLabel("Current password").fill("old one");
      await page.getByLabel("New password", { exact: true }).fill("a much longer one");
      await page.getByLabel("Confirm new password").fill("a much longer one");
      return button(page, "Change password");
    },
    works: ["auth_change_password"],
    done: (page) => page.getByText("Changing…").waitFor({ state: "detached" }),
  },
  onPage("/me/api-keys", keys, "plugin:updater|check", {
    name: "settings: Check for updates",
    control: async (page) => {
      await settingsTab(page, "About");
      return button(dialog(page), "Check");
    },
    done: (page) => waitFor(() => button(dialog(page), "Check").evaluate((el) => !el.hasAttribute("aria-disabled"))),
  }),
  onPage("/me/api-keys", keys, "auth_logout", {
    name: "settings: Sign out",
    control: async (page) => {
      await settingsTab(page, "Account");
      return button(dialog(page), "Sign out");
    },
    // Signing out also forgets the box (the screen after it is the connection screen).
    works: ["auth_logout", "box_clear"],
    done: (page) => page.getByText("Signing out…").waitFor({ state: "detached" }),
  }),
  onPage(
    "/settings/box",
    keys,
    "box_manual_add",
    {
      name: "box settings: Connect",
      control: async (page) => {
        await page.getByLabel("Address").fill("http://192.168.1.20:3000");
        return button(page, "Connect");
      },
      done: (page) => page.getByText("Connecting…").waitFor({ state: "detached" }),
    },
    () => ({ name: "Lab", host: "192.168.1.20", port: 3000, scheme: "http", pinned: false }),
  ),
];

describe("a press acts once, and keys typed on never press anything", () => {
  for (const row of ROWS) {
    it(row.name, async () => {
      const opened = await row.open();
      const { page, context, bridge } = opened;
      const control = await row.control(page, opened);
      await control.focus();
      // The pressed control is known by a mark (its name changes to its busy label); another
      // element that is to hold the focus by its locator (it may be drawn anew meanwhile).
      await control.evaluate((el) => el.setAttribute("data-pressed", ""));
      const holdsFocus =
        row.keeps === undefined
          ? () => page.evaluate(() => document.activeElement?.hasAttribute("data-pressed") === true)
          : row.keeps &&
            (() =>
              row
                .keeps(page)
                .evaluate((el) => el === document.activeElement, null, { timeout: 2000 })
                .catch(() => false));
      await drawn(page);
      const before = await fieldValues(page);
      const from = bridge.calls.length;

      let typed;
      typedOn = new Promise((r) => (typed = r));
      try {
        await page.keyboard.press("Enter");
        for (const key of ["a", "b", " ", "c", "Enter"]) {
          await pause(KEY_GAP_MS);
          await page.keyboard.press(key === " " ? "Space" : key);
        }
        if (holdsFocus)
          assert.ok(await holdsFocus(), `${row.name}: while the work runs the focus is on ${await focused(page)}`);
      } finally {
        typed();
      }

      await row.done(page, opened);
      await drawn(page);
      assert.deepEqual(works(bridge, from), row.works, `${row.name}: the box's work from one press`);

      const after = await fieldValues(page);
      for (const [field, value] of Object.entries(after)) {
        if (field === row.lands) {
          if (row.landed !== undefined) assert.equal(value, row.landed, `${row.name}: what ${field} holds`);
          else assert.ok(["", "ab c", before[field]].includes(value), `${row.name}: ${field} holds ${value}`);
        } else if (row.sets && field in row.sets) {
          assert.equal(value, row.sets[field], `${row.name}: what the press put in ${field}`);
        } else if (field in before) {
          assert.equal(value, before[field], `${row.name}: keys typed on changed ${field}`);
        } else {
          assert.doesNotMatch(value, /ab|b c|^[abc ]+$/, `${row.name}: keys typed on went into ${field}`);
        }
      }
      await context.close();
    });
  }
});
