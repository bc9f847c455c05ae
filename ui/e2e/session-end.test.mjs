// What an account leaves in the page ends with its session. Account A works and leaves things
// behind (a list read, a created key it never saw, failed skill edits, work running, a failure
// still to come), its session ends (Sign out, Sign out everywhere, a password change), and B
// signs in on the same page: from the sign-in screen on, nothing of A's is ever in the page, not
// even a notice on its way out (a watcher records every frame), and no work of A's is asked of
// the box under B's session.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answeredAndDrawn, cmdError, drawn, useBrowser, waitFor } from "./harness.mjs";
import { AccountFake, apiKey, mcpServer, skill } from "./account-bridge.mjs";
import { ChatFake } from "./chat-bridge.mjs";
import { AccountsBox, go, seen, signIn, signedOut, watchFor } from "./accounts-bridge.mjs";

const env = useBrowser();
const dialog = (page) => page.getByRole("dialog");
const button = (scope, name) => scope.getByRole("button", { name, exact: true });
const composer = (page) => page.getByRole("textbox", { name: "Message" });
const notices = (page) => page.locator("[data-sonner-toast]");

const ANN = "ann@example.com";
const BOB = "bob@example.com";
const tracker = () => mcpServer("tracker", { user_variables: [{ name: "A", header: "X-A" }] });
const account = ({ id, email, name, keyName, notes, servers = [] }) =>
  new AccountFake({
    me: { id, email, name, is_platform_admin: false, is_tavro_admin: true, is_verified: true },
    keys: [apiKey(`${id}k1`, keyName)],
    skills: [skill("notes", { description: notes, content: `${notes}: steps` })],
    servers: [tracker(), mcpServer("github", { has_my_token: true }), ...servers],
  });
/** A's account, on whichever box. */
const ann = (servers) => ({
  password: "ann-pass-1",
  fake: account({
    id: "ann",
    email: ANN,
    name: "Ann Archer",
    keyName: "ann-laptop",
    notes: "Ann private notes",
    servers,
  }),
  chat: Object.assign(ChatFake.savedThread("Ann plans", "ann question", "ann answer"), {
    titleAnswer: "Ann trip plans",
  }),
});
const bob = () => ({
  password: "bob-pass-1",
  fake: account({ id: "bob", email: BOB, name: "Bob Baker", keyName: "bob-desktop", notes: "Bob notes" }),
  chat: ChatFake.savedThread("Bob plans", "bob question", "bob answer"),
});
const twoAccounts = () => ({ [ANN]: ann(), [BOB]: bob() });
const oneBox = () => new AccountsBox(twoAccounts());

// Texts only A's session ever had: A's records (keys, profile, skills, threads), A's created key,
// A's drafts and A's failures.
const ANN_MARKS = [
  "ann-laptop",
  "Ann Archer",
  "Ann private notes",
  "Ann plans",
  "ann-build",
  "tvr_secret_",
  "ann-draft",
  "Ann draft text",
  "Ann edited notes",
  "Revoking ann-laptop failed",
  "Ann's skill could not be saved",
];
// Calls B never makes in these rows: one asked under B's session is a step of A's work.
const ANN_WORK = [
  "account_create_api_key",
  "account_revoke_api_key",
  "skills_create_own",
  "skills_update_own",
  "skills_upload_own_resource",
  "mcp_set_my_token",
  "mcp_set_enabled",
  "mcp_test_own_server",
  "chat_stream_start",
  "chat_update_thread",
  "chat_uploads_delete",
  "chat_uploads_delete_permanent",
  "auth_change_password",
  "totp_confirm",
];

/** Waits until the box has answered `cmd` (a held call let go), and the page has done all it does in answer. */
async function answered(page, box, cmd) {
  await waitFor(() => box.answered.includes(cmd), { message: `${cmd} was not answered` });
  await answeredAndDrawn(page);
}

/** B, signed in, was shown nothing of A's and asked nothing of A's work. */
async function nothingOfAnns(page, box) {
  assert.deepEqual(
    {
      signedOut: await signedOut(page).count(),
      seen: await seen(page),
      notices: await notices(page).allInnerTexts(),
      askedUnderB: box.askedBy(BOB).filter((cmd) => ANN_WORK.includes(cmd)),
    },
    { signedOut: 0, seen: [], notices: [], askedUnderB: [] },
    "B, still signed in, is shown nothing of A's (seen: since A's session ended) and asked no work of A's",
  );
}

/** A creates the skill "ann-draft" from Skills; gives its dialog. */
async function createDraft(page) {
  await go(page, "/me/skills");
  await button(page, "New skill").click();
  const create = page.getByRole("dialog", { name: "New skill" });
  await create.getByLabel("Name").fill("ann-draft");
  await create.getByLabel("Description").fill("Ann draft text");
  await create.getByLabel("Instructions").fill("Ann draft text: steps");
  await button(create, "Create").click();
  return create;
}

// What A leaves. Each gives what to do once B is signed in (the held answers let go).
const LEAVES = {
  "a list read": async (page) => {
    for (const [path, text] of [
      ["/me/api-keys", "ann-laptop"],
      ["/me/skills", "Ann private notes"],
      ["/me/profile", "Ann Archer"],
      ["/me/api-keys", "ann-laptop"],
    ]) {
      await go(page, path);
      await page.getByText(text).first().waitFor();
    }
  },
  "a created key left unseen": async (page, box) => {
    await go(page, "/me/api-keys");
    const create = box.hold("account_create_api_key");
    await button(page, "Create API key").first().click();
    await dialog(page).getByLabel("Name").fill("ann-build");
    await button(dialog(page), "Create").click();
    await create.reached(1);
    await go(page, "/chat");
    await composer(page).waitFor();
    create.open();
    await answered(page, box, "account_create_api_key");
  },
  "failed skill edits": async (page, box) => {
    const failure = () => cmdError("server_error", "Ann's skill could not be saved");
    box.answer("skills_create_own", failure);
    box.answer("skills_update_own", failure);
    // Each failure's notice, by what failed (the first may have timed out when the second shows).
    const notice = (title) =>
      notices(page).filter({ hasText: title }).filter({ hasText: "Ann's skill could not be saved" });
    const create = await createDraft(page);
    await notice('"ann-draft" was not created').waitFor();
    await page.keyboard.press("Escape");
    await create.waitFor({ state: "detached" });
    await button(page, "Edit notes").click();
    const edit = page.getByRole("dialog", { name: "Edit skill" });
    await edit.getByLabel("Description").fill("Ann edited notes");
    await button(edit, "Save").click();
    await notice('"notes" was not saved').waitFor();
    await page.keyboard.press("Escape");
    await edit.waitFor({ state: "detached" });
  },
  "a switch-on running (its values' save slow)": async (page, box) => {
    await go(page, "/me/connections");
    const save = box.hold("mcp_set_my_token");
    await page.getByRole("switch", { name: "Use tracker" }).click();
    const values = page.getByRole("dialog", { name: "Sign in to tracker" });
    await values.getByLabel("A (X-A)").fill("ann-value");
    await button(values, "Turn on").click();
    await save.reached(1);
    await go(page, "/chat");
    await composer(page).waitFor();
    return async () => {
      save.open();
      await answered(page, box, "mcp_set_my_token");
    };
  },
  "a revoke's failure still to come": async (page, box) => {
    await go(page, "/me/api-keys");
    box.answer("account_revoke_api_key", () => cmdError("server_error", "Revoking ann-laptop failed"));
    const revoke = box.hold("account_revoke_api_key");
    await button(page, "Revoke ann-laptop").click();
    await button(dialog(page), "Revoke").click();
    await revoke.reached(1);
    await go(page, "/chat");
    await composer(page).waitFor();
    return async () => {
      await go(page, "/me/api-keys");
      await page.getByText("bob-desktop").waitFor();
      revoke.open();
      await answered(page, box, "account_revoke_api_key");
    };
  },
};

// How A's session ends.
const ENDS = {
  // It forgets the box too: done once the connection screen shows.
  "Sign out": async (page) => {
    await page.keyboard.press("Escape");
    await button(page, "Account").click();
    await page.getByRole("tab", { name: "Account" }).click();
    await button(dialog(page), "Sign out").click();
    await page.getByRole("heading", { name: "Connect to your Tavro One" }).waitFor();
  },
  "Sign out everywhere": async (page) => {
    await go(page, "/me/profile");
    await button(page, "Sign out everywhere").click();
    await button(page.getByRole("dialog", { name: "Sign out everywhere" }), "Sign out everywhere").click();
  },
  "a password change": async (page) => {
    await go(page, "/me/profile");
    await button(page, "Change").click();
    await page.getByLabel("Current password").fill("ann-pass-1");
    await page.getByLabel("New password", { exact: true }).fill("ann-pass-2-longer");
    await page.getByLabel("Confirm new password").fill("ann-pass-2-longer");
    await button(page, "Change password").click();
  },
};

/** B goes through the pages that showed A's things, and opens the editors A left drafts in. */
async function bobsPages(page) {
  await go(page, "/me/api-keys");
  await page.getByText("bob-desktop").waitFor();
  await go(page, "/me/skills");
  await page.getByText("Bob notes").waitFor();
  await button(page, "New skill").click();
  const create = page.getByRole("dialog", { name: "New skill" });
  assert.equal(await create.getByLabel("Name").inputValue(), "", "B's New skill starts empty");
  await page.keyboard.press("Escape");
  await create.waitFor({ state: "detached" });
  await button(page, "Edit notes").click();
  const edit = page.getByRole("dialog", { name: "Edit skill" });
  await edit.getByLabel("Description").waitFor();
  assert.equal(await edit.getByLabel("Description").inputValue(), "Bob notes", "B's skill as the box has it");
  await page.keyboard.press("Escape");
  await edit.waitFor({ state: "detached" });
  await go(page, "/me/profile");
  await page.getByText("Bob Baker").first().waitFor();
  await go(page, "/me/connections");
  await page.getByRole("switch", { name: "Use tracker" }).waitFor();
  await go(page, "/me/api-keys");
  await page.getByText("bob-desktop").waitFor();
  await drawn(page);
}

/** A's session has ended: from the sign-in screen on, the page is watched for anything of A's. */
async function watchedFromSignIn(page, marks = ANN_MARKS) {
  await signedOut(page).waitFor();
  await watchFor(page, marks);
}

describe("what an account leaves ends with its session", () => {
  for (const [leaves, leave] of Object.entries(LEAVES))
    for (const [ends, end] of Object.entries(ENDS))
      it(`${leaves}, then ${ends}: B is shown nothing of A's and no work of A's runs under B`, async () => {
        const box = oneBox();
        const { page, context } = await box.open(env);
        await signIn(page, ANN, "ann-pass-1");
        const afterB = await leave(page, box);
        await end(page);
        await watchedFromSignIn(page);
        await signIn(page, BOB, "bob-pass-1");
        await afterB?.();
        await bobsPages(page);
        await nothingOfAnns(page, box);
        await context.close();
      });
});
