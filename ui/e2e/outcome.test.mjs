// How a press ended reaches the person wherever they are: the page or dialog drawn again since the
// press shows the result or the error as the pressed one would, a notice says so when nothing for
// it is drawn, and a created key waits to be shown. The box's answers are held until the test has
// left and come back (or stayed away) and let go then.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { cmdError, drawn, emitEvent, held } from "./harness.mjs";
import { AccountFake, apiKey, mcpServer, skill, upload } from "./account-bridge.mjs";
import { awayAndBack, focused } from "./busy-table.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages({ lockSidebar: true });
const dialog = (page) => page.getByRole("dialog");
const button = (scope, name) => scope.getByRole("button", { name, exact: true });
const notice = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text });

/** Holds every call of `cmd` at a gate (see harness.mjs); they answer as the fake does, or `answer`. */
function hold(bridge, cmd, answer = bridge.handlers[cmd]) {
  const gate = held(answer);
  bridge.set(cmd, gate.handler);
  return gate;
}

/** Leaves the page for a new chat and stays there. */
async function away(page) {
  await emitEvent(page, "new-chat");
  await page.getByRole("textbox", { name: "Message" }).waitFor();
  await drawn(page);
}
async function back(page) {
  await page.goBack();
  await drawn(page);
}

describe("a created key is shown after leaving the page", () => {
  for (const [when, answerWhileAway] of [
    ["answered while away", true],
    ["answered once back", false],
  ]) {
    it(when, async () => {
      const { page, context, bridge } = await open("/me/api-keys");
      const create = hold(bridge, "account_create_api_key");
      await button(page, "Create API key").first().click();
      await dialog(page).getByLabel("Name").fill("Build bot");
      await button(dialog(page), "Create").click();
      await create.reached(1);
      if (answerWhileAway) {
        // Away on the dashboard, which lists the keys: the list shows the new key once the
        // creation has ended, with nothing of the API keys page drawn.
        await page.keyboard.press("Escape");
        await dialog(page).waitFor({ state: "detached" });
        await page.getByRole("link", { name: "Dashboard" }).click();
        await page.waitForURL((u) => u.pathname === "/dashboard");
        await drawn(page);
        create.open();
        await page.getByText("Build bot").waitFor();
        await back(page);
      } else {
        await awayAndBack(page);
        create.open();
      }
      await dialog(page).getByRole("heading", { name: "API key created" }).waitFor();
      assert.equal(await dialog(page).getByLabel("Your API key").inputValue(), "tvr_secret_key1xyz");
      await button(dialog(page), "Done").click();
      await page.getByRole("cell", { name: "Build bot", exact: true }).waitFor();
      await awayAndBack(page);
      assert.equal(await dialog(page).count(), 0, "shown once");
      await context.close();
    });
  }
});

describe("a failure after leaving is shown", () => {
  /** The API keys page with the revoke of its one key pressed and held. */
  async function revokeHeld() {
    const account = new AccountFake({ keys: [apiKey("k1", "First")] });
    const { page, context, bridge } = await open("/me/api-keys", { account });
    const revoke = hold(bridge, "account_revoke_api_key", IN_USE);
    await button(page, "Revoke First").click();
    await button(dialog(page), "Revoke").click();
    await revoke.reached(1);
    return { page, context, revoke };
  }
  const IN_USE = () => cmdError("upstream_error", "Key is in use by a running job");

  it("API keys: a revoke failing after the page was left gives a notice, and the key stays Active", async () => {
    const { page, context, revoke } = await revokeHeld();
    await away(page);
    revoke.open();
    await notice(page, "Key is in use by a running job").waitFor();
    await back(page);
    await page.getByRole("row", { name: /First/ }).getByText("Active").waitFor();
    await context.close();
  });

  it("API keys: the revoke dialog opened again while it ran shows its failure", async () => {
    const { page, context, revoke } = await revokeHeld();
    await awayAndBack(page);
    await button(page, "Revoke First").click();
    await button(dialog(page), "Revoking…").waitFor();
    revoke.open();
    await dialog(page).getByText("Key is in use by a running job").waitFor();
    assert.equal(await notice(page, "Key is in use").count(), 0, "shown in the dialog, no notice beside it");
    await context.close();
  });

  /** Opens the settings' password form and presses "Change password". */
  async function changeInSettings(page) {
    await button(page, "Account").click();
    await button(dialog(page), "Change").click();
    await dialog(page).getByLabel("Current password").fill("old one");
    await dialog(page).getByLabel("New password", { exact: true }).fill("a much longer one");
    await dialog(page).getByLabel("Confirm new password").fill("a much longer one");
    await button(dialog(page), "Change password").click();
  }
  const WRONG = () => cmdError("invalid_credentials", "Invalid credentials");
  /** The password change sent from the settings, held, and the settings closed with Escape. */
  async function changeThenClose() {
    const { page, context, bridge } = await open("/me/api-keys");
    const change = hold(bridge, "auth_change_password", WRONG);
    await changeInSettings(page);
    await change.reached(1);
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    return { page, context, change };
  }

  it("password: the settings form opened again after closing shows the failure", async () => {
    const { page, context, change } = await changeThenClose();
    await button(page, "Account").click();
    await button(dialog(page), "Change").click();
    await button(dialog(page), "Changing…").waitFor();
    change.open();
    await dialog(page).getByText("Current password is incorrect.").waitFor();
    await context.close();
  });

  it("password: a failure with the settings closed gives a notice", async () => {
    const { page, context, change } = await changeThenClose();
    change.open();
    await notice(page, "Current password is incorrect.").waitFor();
    await context.close();
  });

  const skills = () => new AccountFake({ skills: [skill("alpha", { description: "Box text" }), skill("beta")] });
  async function saveEdited(page, bridge) {
    const save = hold(bridge, "skills_update_own", FAILED);
    await button(page, "Edit alpha").click();
    await dialog(page).getByLabel("Description").fill("My unsaved edit");
    await button(dialog(page), "Save").click();
    await save.reached(1);
    return save;
  }
  const FAILED = () => cmdError("upstream_error", "Skill store is read-only");

  it("skills: the editor opened again while its save runs holds the edit, and keeps it when the save fails", async () => {
    const { page, context, bridge } = await open("/me/skills", { account: skills() });
    const save = await saveEdited(page, bridge);
    await awayAndBack(page);
    await button(page, "Edit alpha").click();
    await button(dialog(page), "Saving…").waitFor();
    assert.equal(await dialog(page).getByLabel("Description").inputValue(), "My unsaved edit");
    save.open();
    await notice(page, "Skill store is read-only").waitFor();
    await button(dialog(page), "Save").waitFor();
    assert.equal(await dialog(page).getByLabel("Description").inputValue(), "My unsaved edit");
    await context.close();
  });

  it("skills: a save failing while away leaves its edit for the editor opened on return", async () => {
    const { page, context, bridge } = await open("/me/skills", { account: skills() });
    const save = await saveEdited(page, bridge);
    await away(page);
    save.open();
    await notice(page, "Skill store is read-only").waitFor();
    await back(page);
    await button(page, "Edit alpha").click();
    await dialog(page).getByLabel("Description").waitFor();
    assert.equal(await dialog(page).getByLabel("Description").inputValue(), "My unsaved edit");
    await context.close();
  });
});

describe("skills: one editor, for the latest press", () => {
  const skills = () =>
    new AccountFake({ skills: [skill("alpha", { description: "Alpha" }), skill("beta", { description: "Beta" })] });
  /** The read "Edit" started for `name` has ended (its button, behind the editor, is busy no more). */
  const readEnded = (page, name) =>
    page.waitForFunction(
      (n) => document.querySelector(`button[aria-label="Edit ${n}"]`)?.getAttribute("aria-disabled") !== "true",
      name,
    );
  for (const [name, second, start, order] of [
    ["Edit, then Edit on another row; the reads end in order", "Edit beta", "Beta", ["alpha", "beta"]],
    ["Edit, then Edit on another row; the later read ends first", "Edit beta", "Beta", ["beta", "alpha"]],
    ["Edit, then New skill", "New skill", "", ["alpha"]],
  ]) {
    it(name, async () => {
      const { page, context, bridge, account } = await open("/me/skills", { account: skills() });
      const read = hold(bridge, "skills_get_own");
      await button(page, "Edit alpha").click();
      await read.reached(1);
      await button(page, second).click();
      if (second !== "New skill") await read.reached(2);
      const description = dialog(page).getByLabel("Description");
      // The person types into whatever editor is open as each read ends.
      let typed = "";
      for (const [n, skillName] of order.entries()) {
        read.let(["alpha", "beta"].indexOf(skillName));
        await readEnded(page, skillName);
        if (n === order.length - 1) await description.waitFor();
        if ((await dialog(page).count()) === 0) continue;
        await description.focus();
        await page.keyboard.press("End");
        await page.keyboard.type(` w${n}`, { delay: 20 });
        typed += ` w${n}`;
      }
      await drawn(page);
      assert.equal(await dialog(page).count(), 1, "one editor");
      assert.equal(await dialog(page).getByLabel("Name").inputValue(), second === "New skill" ? "" : "beta");
      assert.equal(await description.inputValue(), start + typed, "all typed, in the one editor");
      assert.deepEqual(
        account.skills.map((s) => s.description),
        ["Alpha", "Beta"],
      );
      await context.close();
    });
  }
});

// Each outcome shows with what it is about: a failure in its own dialog when that is open, else on
// the page or in a notice under a title naming what it acted on; opening another dialog clears
// none; and one dialog at a time.
describe("API keys: each outcome with its own key", () => {
  const keysPage = () =>
    open("/me/api-keys", { account: new AccountFake({ keys: [apiKey("k1", "laptop"), apiKey("k2", "desktop")] }) });
  const REFUSED = () => cmdError("upstream_error", "The box refused that");
  /** The page's own notice (outside every dialog; behind an open one it is still there). */
  const pageNotice = (page, title) =>
    page.locator('[role="alert"]:not([role="dialog"] *)').filter({ hasText: title }).filter({ hasText: "refused" });
  async function revokeLaptopAway(page, bridge) {
    const revoke = hold(bridge, "account_revoke_api_key", REFUSED);
    await button(page, "Revoke laptop").click();
    await button(dialog(page), "Revoke").click();
    await revoke.reached(1);
    await awayAndBack(page);
    return revoke;
  }
  async function createBuildBotThenEscape(page, bridge, answer) {
    const create = hold(bridge, "account_create_api_key", answer);
    await button(page, "Create API key").click();
    await dialog(page).getByLabel("Name").fill("build-bot");
    await button(dialog(page), "Create").click();
    await create.reached(1);
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    return create;
  }
  const openCreate = (page) => button(page, "Create API key").click();
  /** Every dialog drawn, those hidden behind another's too. */
  const dialogs = (page) => page.locator('[role="dialog"]');
  const openRevokeDesktop = async (page) => {
    await button(page, "Revoke desktop").click();
    await dialog(page).getByText('Revoke "desktop"?').waitFor();
  };

  for (const { name, start, title } of [
    {
      name: 'revoke "laptop", leave and come back, open Create while it runs: not in the Create form',
      title: '"laptop" was not revoked',
      start: async (page, bridge) => {
        const revoke = await revokeLaptopAway(page, bridge);
        await openCreate(page);
        return revoke;
      },
    },
    {
      name: 'create "build-bot", Escape, open Revoke "desktop": not in the Revoke dialog of "desktop"',
      title: '"build-bot" was not created',
      start: async (page, bridge) => {
        const create = await createBuildBotThenEscape(page, bridge, REFUSED);
        await openRevokeDesktop(page);
        return create;
      },
    },
    {
      name: 'revoke "laptop" fails before Create opens: opening Create does not clear it unseen',
      title: '"laptop" was not revoked',
      start: async (page, bridge) => {
        const revoke = await revokeLaptopAway(page, bridge);
        revoke.open();
        await page.getByText("The box refused that").waitFor();
        await openCreate(page);
        await dialog(page).getByLabel("Name").waitFor();
        return revoke;
      },
    },
  ]) {
    it(name, async () => {
      const { page, context, bridge } = await keysPage();
      const gate = await start(page, bridge);
      gate.open();
      await page.getByText("The box refused that").first().waitFor({ state: "attached" });
      assert.equal(await dialog(page).getByText("refused").count(), 0, "not shown as the open dialog's");
      await page.keyboard.press("Escape");
      await dialog(page).waitFor({ state: "detached" });
      await pageNotice(page, title).waitFor();
      await context.close();
    });
  }

  // After "Done" the focus goes where the Revoke dialog would have given it: its key's button, or
  // the next key's once it is revoked.
  for (const [name, close, focusAfter] of [
    ["closed with Cancel", (page) => button(dialog(page), "Cancel").click(), "Revoke desktop"],
    ["closed by its revoke", (page) => button(dialog(page), "Revoke").click(), "Revoke build-bot"],
  ]) {
    it(`a created key arriving while a Revoke dialog is open waits for it (${name}); never two dialogs`, async () => {
      const { page, context, bridge } = await keysPage();
      const create = await createBuildBotThenEscape(page, bridge);
      await openRevokeDesktop(page);
      create.open();
      await page.locator("td", { hasText: "build-bot" }).waitFor({ state: "attached" });
      await drawn(page);
      assert.equal(await dialogs(page).count(), 1, "one dialog");
      await dialog(page).getByText('Revoke "desktop"?').waitFor();
      await close(page);
      await dialog(page).getByRole("heading", { name: "API key created" }).waitFor();
      assert.equal(await dialogs(page).count(), 1, "one dialog");
      assert.equal(await dialog(page).getByLabel("Your API key").inputValue(), "tvr_secret_key1xyz");
      await button(dialog(page), "Done").focus();
      await page.keyboard.press("Enter");
      await dialog(page).waitFor({ state: "detached" });
      await drawn(page);
      assert.equal(await dialogs(page).count(), 0, "no stale dialog");
      assert.equal(await focused(page), `<button> ${focusAfter}`);
      await context.close();
    });
  }
});

describe("Files: a row's failure names its file", () => {
  const filesPage = () =>
    open("/files", {
      account: new AccountFake({
        uploads: {
          data: [upload("u1", "a.txt"), upload("u2", "b.txt")],
          quota: { used_bytes: 0, quota_bytes: 0, max_upload_bytes: 0 },
        },
      }),
    });
  const NO_DISK = () => cmdError("io_error", "The disk is full");
  const GONE = () => cmdError("upstream_error", "The file is locked");
  /** The page's own notice for a failure. */
  const pageNotice = (page, title, text) =>
    page.getByRole("alert").filter({ hasText: title }).filter({ hasText: text });

  it("Download failing after the page was left gives a notice naming the file", async () => {
    const { page, context, bridge } = await filesPage();
    const save = hold(bridge, "chat_uploads_save", NO_DISK);
    await button(page, "Download a.txt").click();
    await save.reached(1);
    await away(page);
    save.open();
    await notice(page, '"a.txt" was not downloaded').filter({ hasText: "The disk is full" }).waitFor();
    await context.close();
  });

  it("a delete and a download failing on two rows: each shows under its file's name, neither clears the other", async () => {
    const { page, context, bridge } = await filesPage();
    const remove = hold(bridge, "chat_uploads_delete", GONE);
    const save = hold(bridge, "chat_uploads_save", NO_DISK);
    await button(page, "Delete a.txt").click();
    await remove.reached(1);
    remove.open();
    await page.getByText("The file is locked").waitFor();
    await button(page, "Download b.txt").click();
    await save.reached(1);
    save.open();
    await pageNotice(page, '"b.txt" was not downloaded', "The disk is full").waitFor();
    await pageNotice(page, '"a.txt" was not deleted', "The file is locked").waitFor();
    await context.close();
  });
});

describe("skills: each outcome with its own skill, one dialog at a time", () => {
  const skills = () =>
    new AccountFake({ skills: [skill("alpha", { description: "Alpha" }), skill("beta", { description: "Beta" })] });
  const READ_ONLY = () => cmdError("upstream_error", "Skill store is read-only");

  // Alpha's work runs, held, and fails while a dialog of beta's is open: the notice names alpha,
  // beta's dialog stays as it was.
  for (const { name, cmd, start, other, title } of [
    {
      name: 'a save of "alpha" failing while the editor of "beta" is open',
      cmd: "skills_update_own",
      start: async (page) => {
        await button(page, "Edit alpha").click();
        await dialog(page).getByLabel("Description").fill("My unsaved edit");
        await button(dialog(page), "Save").click();
      },
      other: async (page) => {
        await page.keyboard.press("Escape");
        await dialog(page).waitFor({ state: "detached" });
        await button(page, "Edit beta").click();
        await dialog(page).getByLabel("Description").waitFor();
      },
      title: '"alpha" was not saved',
    },
    {
      name: 'a delete of "alpha" failing while the question for "beta" is open',
      cmd: "skills_delete_own",
      start: async (page) => {
        await button(page, "Delete alpha").click();
        await button(dialog(page), "Delete").click();
      },
      other: async (page) => {
        await awayAndBack(page);
        await button(page, "Delete beta").click();
        await dialog(page).getByText("Delete beta?").waitFor();
      },
      title: '"alpha" was not deleted',
    },
  ]) {
    it(name, async () => {
      const { page, context, bridge } = await open("/me/skills", { account: skills() });
      const gate = hold(bridge, cmd, READ_ONLY);
      await start(page);
      await gate.reached(1);
      await other(page);
      const shown = await dialog(page).innerText();
      gate.open();
      await notice(page, title).filter({ hasText: "Skill store is read-only" }).waitFor();
      assert.equal(await dialog(page).innerText(), shown, "beta's dialog as it was");
      await context.close();
    });
  }

  it('Edit "alpha" while its read runs, then Files of "beta": the read opens no editor over it', async () => {
    const { page, context, bridge } = await open("/me/skills", { account: skills() });
    const read = held(bridge.handlers.skills_get_own, { when: (args) => args.name === "alpha" });
    bridge.set("skills_get_own", read.handler);
    await button(page, "Edit alpha").click();
    await read.reached(1);
    await button(page, "Files of beta").click();
    await dialog(page).getByText("Files for beta").waitFor();
    read.open();
    await page.waitForFunction(
      () => document.querySelector('button[aria-label="Edit alpha"]')?.getAttribute("aria-disabled") !== "true",
    );
    await drawn(page);
    assert.equal(await page.locator('[role="dialog"]').count(), 1, "one dialog");
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    await drawn(page);
    assert.equal(await page.locator('[role="dialog"]').count(), 0, "no editor left behind");
    await context.close();
  });
});

describe("connections: each outcome with its own server, one dialog at a time", () => {
  const servers = () =>
    new AccountFake({
      servers: [mcpServer("alpha", { has_my_token: true }), mcpServer("beta", { has_my_token: true })],
    });
  const row = (page, name) => page.getByRole("row", { name: new RegExp(name) });
  const openValues = async (page, name) => {
    await row(page, name).getByRole("button", { name: "Values saved" }).click();
    await dialog(page).getByText(`Sign in to ${name}`).waitFor();
  };

  it('turning "alpha" on fails its test while Ask to add is open: no values dialog over it, a notice names alpha', async () => {
    const { page, context, bridge } = await open("/me/connections", { account: servers() });
    const test = hold(bridge, "mcp_test_own_server", () => ({
      ok: false,
      error: "HTTP 401 Unauthorized",
      tool_list: null,
    }));
    await page.getByRole("switch", { name: "Use alpha" }).click();
    await test.reached(1);
    await button(page, "Ask to add").click();
    await dialog(page).getByText("Ask to add a server").waitFor();
    test.open();
    await notice(page, '"alpha" was not turned on').filter({ hasText: "Enter the required values" }).waitFor();
    await drawn(page);
    assert.equal(await page.locator('[role="dialog"]').count(), 1, "one dialog");
    await dialog(page).getByText("Ask to add a server").waitFor();
    await context.close();
  });

  it('a save of "alpha"\'s values failing while the values dialog of "beta" is open: the notice names alpha', async () => {
    const { page, context, bridge } = await open("/me/connections", { account: servers() });
    const save = hold(bridge, "mcp_set_my_token", () => cmdError("upstream_error", "Token store is read-only"));
    await openValues(page, "alpha");
    await dialog(page).getByLabel("Token").fill("tok-a");
    await button(dialog(page), "Save").click();
    await save.reached(1);
    await awayAndBack(page);
    await openValues(page, "beta");
    save.open();
    await notice(page, 'Your values for "alpha" were not saved')
      .filter({ hasText: "Token store is read-only" })
      .waitFor();
    await dialog(page).getByText("Sign in to beta").waitFor();
    await context.close();
  });
});
