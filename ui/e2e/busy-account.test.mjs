// The table "a press acts once" (busy-table.mjs): the account pages' controls. Then what the table
// does not reach: two rows of Files at once, a download pressed twice (and its chip in the chat,
// busy with the row), Skills' Edit pressed twice, and a form's fields while it is sent.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { cmdError, drawn, held, useBrowser, waitFor } from "./harness.mjs";
import { AccountFake, apiKey, mcpServer, skill, upload } from "./account-bridge.mjs";
import { ChatFake, message, thread } from "./chat-bridge.mjs";
import { openSignedIn } from "./pages.mjs";
import { back, inDialog, button, confirmRow, dialog, onPage, pause, pressOnceTable, signedIn } from "./busy-table.mjs";

const env = useBrowser();

const FAILED = () => cmdError("upstream_error", "HTTP 500");
const files = (...names) =>
  new AccountFake({
    uploads: {
      data: names.map((n, i) => upload(`u${i + 1}`, n)),
      quota: { used_bytes: 4096, quota_bytes: 1 << 30, max_upload_bytes: 1 << 26 },
    },
  });
const keys = () => new AccountFake({ keys: [apiKey("k1", "First"), apiKey("k2", "Second")] });
const skills = () =>
  new AccountFake({
    skills: [
      skill("alpha", { resources: [{ id: "res-1", filename: "notes.md", size_bytes: 120 }], resource_count: 1 }),
      skill("beta"),
    ],
  });
const servers = () => new AccountFake({ servers: [mcpServer("wiki", { has_my_token: true })] });

/** The work has ended: the busy label the control wore meanwhile has gone. */
const busyLabelGone = (text) => (page) => page.getByText(text).waitFor({ state: "detached" });
async function openEditor(page, name) {
  await button(page, `Edit ${name}`).click();
  await dialog(page).getByLabel("Description").waitFor();
}
const tokenField = (page) => dialog(page).getByLabel("Token");
const openValues = async (page) => {
  await button(page, "Values saved").click();
  await tokenField(page).fill("new-token");
};
const PASTE = JSON.stringify({ mcpServers: { docs: { url: "https://docs.example/mcp" } } });

const ROWS = [
  onPage(env, "/files", () => files("first.txt", "second.txt"), "chat_uploads_delete", {
    name: "files: Delete",
    control: (page) => button(page, "Delete first.txt"),
    done: (page) => page.getByText("first.txt").waitFor({ state: "detached" }),
    leave: back((page) => button(page, "Delete first.txt")),
  }),
  onPage(env, "/files", () => files("first.txt", "second.txt"), "chat_uploads_save", {
    name: "files: Download",
    control: (page) => button(page, "Download first.txt"),
    done: (page) => page.getByText("Saved to Downloads").first().waitFor(),
    leave: back((page) => button(page, "Download first.txt")),
  }),
  confirmRow(
    env,
    "API keys: the revoke dialog's Revoke",
    "/me/api-keys",
    keys,
    "account_revoke_api_key",
    "Revoke First",
    "Revoke",
    "Revoking…",
  ),
  onPage(env, "/me/api-keys", keys, "account_create_api_key", {
    name: "API keys: Create",
    control: async (page) => {
      await button(page, "Create API key").click();
      await dialog(page).getByLabel("Name").fill("Bot");
      return button(dialog(page), "Create");
    },
    done: busyLabelGone("Creating…"),
    leave: back(inDialog("Create API key", "Creating…")),
  }),
  onPage(
    env,
    "/me/api-keys",
    keys,
    "account_create_api_key",
    {
      // Refused, so that the form stays with what it sent.
      name: "API keys: Enter in the name field (refused)",
      control: async (page) => {
        await button(page, "Create API key").click();
        await dialog(page).getByLabel("Name").fill("Bot");
        return dialog(page).getByLabel("Name");
      },
      done: busyLabelGone("Creating…"),
      leave: back(async (page) => {
        await button(page, "Create API key").click();
        return dialog(page).getByLabel("Name");
      }),
    },
    FAILED,
  ),
  confirmRow(
    env,
    "skills: the delete dialog's Delete",
    "/me/skills",
    skills,
    "skills_delete_own",
    "Delete alpha",
    "Delete",
    "Deleting…",
  ),
  onPage(env, "/me/skills", skills, "skills_update_own", {
    name: "skills: Save in the editor",
    control: async (page) => {
      await openEditor(page, "alpha");
      return button(dialog(page), "Save");
    },
    done: (page) => dialog(page).waitFor({ state: "detached" }),
    leave: back(async (page) => {
      await openEditor(page, "alpha");
      return button(dialog(page), "Saving…");
    }),
  }),
  onPage(
    env,
    "/me/skills",
    skills,
    "skills_update_own",
    {
      name: "skills: Enter in the editor's description (refused)",
      control: async (page) => {
        await openEditor(page, "alpha");
        return dialog(page).getByLabel("Description");
      },
      done: busyLabelGone("Saving…"),
      leave: back(async (page) => {
        await openEditor(page, "alpha");
        return dialog(page).getByLabel("Description");
      }),
    },
    FAILED,
  ),
  onPage(env, "/me/skills", skills, "skills_create_own", {
    name: "skills: Create in a new skill's editor",
    control: async (page) => {
      await button(page, "New skill").click();
      await dialog(page).getByLabel("Name").fill("gamma");
      await dialog(page).getByLabel("Description").fill("Helps with gamma");
      return button(dialog(page), "Create");
    },
    done: (page) => dialog(page).waitFor({ state: "detached" }),
    leave: back(inDialog("New skill", "Saving…")),
  }),
  onPage(env, "/me/skills", skills, "skills_update_own", {
    name: "skills: the Enable switch",
    control: (page) => page.getByRole("switch", { name: "Enable alpha" }),
    done: (page) => page.getByRole("switch", { name: "Enable alpha", checked: false }).waitFor(),
    leave: back((page) => page.getByRole("switch", { name: "Enable alpha" })),
  }),
  onPage(env, "/me/skills", skills, "skills_delete_own_resource", {
    name: "skills: a file's Remove",
    control: inDialog("Files of alpha", "Remove notes.md"),
    done: (page) => dialog(page).getByText("No files attached.").waitFor(),
    leave: back(inDialog("Files of alpha", "Remove notes.md")),
  }),
  onPage(env, "/me/skills", skills, "skills_get_own", {
    // Reading the skill is no work for the box: the row counts the reads itself. The editor
    // opens once, with the one answer, on the page drawn again too.
    name: "skills: Edit",
    control: (page) => button(page, "Edit alpha"),
    works: [],
    done: async (page, { bridge }) => {
      await dialog(page).getByLabel("Description").waitFor();
      await drawn(page);
      assert.equal(bridge.callsOf("skills_get_own").length, 1, "the skill is read once");
    },
    leave: back((page) => button(page, "Edit alpha")),
  }),
  {
    name: "connections: the Use switch (turns on, then tests the server)",
    open: () =>
      signedIn(env, "/me/connections", {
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
    leave: back((page) => page.getByRole("switch", { name: "Use wiki" })),
  },
  onPage(env, "/me/connections", servers, "mcp_set_my_token", {
    name: "connections: Save in the values dialog",
    control: async (page) => {
      await openValues(page);
      return button(dialog(page), "Save");
    },
    done: (page) => dialog(page).waitFor({ state: "detached" }),
    leave: back(inDialog("Values saved", "Working…")),
  }),
  onPage(
    env,
    "/me/connections",
    servers,
    "mcp_set_my_token",
    {
      name: "connections: Enter in the token field (refused)",
      control: async (page) => {
        await openValues(page);
        return tokenField(page);
      },
      done: busyLabelGone("Working…"),
      leave: back(async (page) => {
        await button(page, "Values saved").click();
        return tokenField(page);
      }),
    },
    FAILED,
  ),
  onPage(env, "/me/connections", servers, "mcp_set_my_token", {
    name: "connections: Remove mine",
    control: inDialog("Values saved", "Remove mine"),
    done: (page) => dialog(page).waitFor({ state: "detached" }),
    leave: back(inDialog("Values saved", "Remove mine")),
  }),
  onPage(env, "/me/connections", servers, "mcp_create_request", {
    name: "connections: Ask administrator",
    control: async (page) => {
      await button(page, "Ask to add").click();
      await dialog(page).getByLabel("mcp.json").fill(PASTE);
      return button(dialog(page), "Ask administrator");
    },
    done: (page) => dialog(page).waitFor({ state: "detached" }),
    leave: back(inDialog("Ask to add", "Sending…")),
  }),
  onPage(env, "/me/profile", () => new AccountFake(), "auth_change_password", {
    name: "profile: Change password",
    control: async (page) => {
      await button(page, "Change").click();
      await page.getByLabel("Current password").fill("old one");
      await page.getByLabel("New password", { exact: true }).fill("a much longer one");
      await page.getByLabel("Confirm new password").fill("a much longer one");
      return button(page, "Change password");
    },
    done: busyLabelGone("Changing…"),
    leave: back(async (page) => {
      await button(page, "Change").click();
      return button(page, "Changing…");
    }),
  }),
  onPage(env, "/me/profile", () => new AccountFake(), "auth_logout_all", {
    name: "profile: Sign out everywhere",
    control: inDialog("Sign out everywhere", "Sign out everywhere"),
    done: busyLabelGone("Signing out…"),
    leave: back(inDialog("Sign out everywhere", "Signing out…")),
  }),
];

pressOnceTable(ROWS);

/** The ways a person presses a control twice: two clicks at once or 120 ms apart, Enter twice. */
const TWICE = [
  ["two clicks at once", (control) => control.click({ clickCount: 2 })],
  [
    "two clicks 120 ms apart",
    async (control) => {
      await control.click();
      await pause(120);
      await control.click({ force: true });
    },
  ],
  [
    "Enter twice",
    async (control, page) => {
      await control.focus();
      await page.keyboard.press("Enter");
      await page.keyboard.press("Enter");
    },
  ],
];
const isBusy = (control) => control.evaluate((el) => el.getAttribute("aria-disabled") === "true");

describe("Files: one piece of work per file", () => {
  it("two rows deleting at once are both busy, and the first one's Delete again sends nothing", async () => {
    const account = files("a.txt", "b.txt", "c.txt");
    const deleting = held(account.handlers().chat_uploads_delete);
    const { page, context, bridge } = await openSignedIn(env, "/files", {
      account,
      overrides: { chat_uploads_delete: deleting.handler },
    });
    const a = button(page, "Delete a.txt");
    const b = button(page, "Delete b.txt");
    await a.focus();
    await page.keyboard.press("Enter");
    await pause(250); // the person's pause
    await b.click();
    await deleting.reached(2);
    await drawn(page);
    assert.ok(await isBusy(a), "a.txt's Delete is busy while b.txt's runs");
    assert.ok(await isBusy(b), "b.txt's Delete is busy");
    await a.focus();
    await page.keyboard.press("Enter");
    await a.click({ force: true });
    await drawn(page);
    deleting.open();
    await page.getByText("a.txt").waitFor({ state: "detached" });
    await page.getByText("b.txt").waitFor({ state: "detached" });
    assert.deepEqual(bridge.callsOf("chat_uploads_delete"), [{ id: "u1" }, { id: "u2" }]);
    await context.close();
  });

  for (const [how, twice] of TWICE)
    it(`Download pressed twice (${how}) saves the file once`, async () => {
      const account = files("a.txt");
      const saving = held(account.handlers().chat_uploads_save);
      const { page, context, bridge } = await openSignedIn(env, "/files", {
        account,
        overrides: { chat_uploads_save: saving.handler },
      });
      await twice(button(page, "Download a.txt"), page);
      await saving.reached(1);
      await drawn(page);
      saving.open();
      await page.getByText("Saved to Downloads").first().waitFor();
      await waitFor(async () => !(await isBusy(button(page, "Download a.txt"))));
      await drawn(page);
      assert.equal(bridge.callsOf("chat_uploads_save").length, 1, "the file is fetched once");
      assert.deepEqual(account.downloads, ["a.txt"]);
      assert.equal(await page.getByText("Saved to Downloads").count(), 1, "one notice");
      await context.close();
    });

  it("a file saving from its Files row is busy in the chat's chip too, and the chip saves nothing more", async () => {
    const account = files("a.txt");
    const chat = new ChatFake({
      threads: [thread("t1", "Plans")],
      messages: { t1: [message("m0", "user", "See the file", 0, { attachment_ids: ["u1"] })] },
    });
    const saving = held(account.handlers().chat_uploads_save);
    const { page, context, bridge } = await openSignedIn(env, "/files", {
      account,
      chat,
      lockSidebar: true,
      overrides: { chat_uploads_save: saving.handler },
    });
    await button(page, "Download a.txt").click();
    await saving.reached(1);
    await button(page, "Plans").click();
    const chip = page.getByRole("button", { name: "a.txt" });
    assert.equal(await chip.getAttribute("aria-disabled", { timeout: 2000 }), "true", "the chip is busy");
    await chip.click({ force: true });
    await chip.focus();
    await page.keyboard.press("Enter");
    await drawn(page);
    saving.open();
    await page.getByText("Saved to Downloads").first().waitFor();
    await waitFor(async () => (await chip.getAttribute("aria-disabled")) !== "true");
    assert.equal(bridge.callsOf("chat_uploads_save").length, 1);
    await context.close();
  });
});

describe("Skills: Edit pressed twice", () => {
  for (const [how, twice] of TWICE)
    it(`(${how}) opens the editor once, and a later answer never rebuilds it under the typist`, async () => {
      const account = skills();
      // The first read is answered once both presses are made; a second read, were there one,
      // while the person types in the editor.
      const first = held(account.handlers().skills_get_own);
      const later = held(account.handlers().skills_get_own);
      const { page, context, bridge } = await openSignedIn(env, "/me/skills", {
        account,
        overrides: { skills_get_own: (args, n) => (n === 1 ? first : later).handler(args) },
      });
      await twice(button(page, "Edit alpha"), page);
      await first.reached(1);
      await drawn(page);
      first.open();
      const description = dialog(page).getByLabel("Description");
      await description.waitFor();
      await description.press("End");
      await description.pressSequentially(" and more", { delay: 60 });
      later.open();
      await description.pressSequentially(" words", { delay: 60 });
      await drawn(page);
      assert.equal(await description.inputValue(), "Helps with alpha and more words");
      assert.equal(bridge.callsOf("skills_get_own").length, 1, "the skill is read once");
      await context.close();
    });
});

describe("a form's fields while it is sent", () => {
  it("keys typed after Enter stay out of the name, and the retry after a failure sends the name as it was", async () => {
    const account = keys();
    const creating = held((args, n) => (n === 1 ? FAILED() : account.handlers().account_create_api_key(args)));
    const { page, context, bridge } = await openSignedIn(env, "/me/api-keys", {
      account,
      overrides: { account_create_api_key: creating.handler },
    });
    await button(page, "Create API key").click();
    const name = dialog(page).getByLabel("Name");
    await name.pressSequentially("key1");
    await name.press("Enter");
    await creating.reached(1);
    await drawn(page);
    assert.equal(await name.getAttribute("readonly"), "", "the name is read-only while it is sent");
    await page.keyboard.type("ab c", { delay: 50 });
    creating.open();
    await page.getByText("Creating…").waitFor({ state: "detached" });
    assert.equal(await name.inputValue(), "key1");
    assert.equal(await name.getAttribute("readonly"), null, "the name takes keys again after the failure");
    await name.press("Enter");
    await page.getByRole("heading", { name: "API key created" }).waitFor();
    assert.deepEqual(
      bridge.callsOf("account_create_api_key").map((a) => a.name),
      ["key1", "key1"],
    );
    await context.close();
  });
});
