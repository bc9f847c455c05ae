// What an account leaves in the page ends with its session. Account A works and leaves things
// behind (a list read, a created key it never saw, failed skill edits, work running, a failure
// still to come, work held at its first step), its session ends (Sign out, Sign out everywhere, a
// password change), and B signs in on the same page: from the sign-in screen on, nothing of A's
// is ever in the page, not even a notice on its way out (a watcher records every frame), and no
// work of A's is asked of the box under B's session.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answeredAndDrawn, cmdError, drawn, recentBox, useBrowser, waitFor } from "./harness.mjs";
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
const WIKI = "https://wiki.example/mcp";
const tracker = () => mcpServer("tracker", { user_variables: [{ name: "A", header: "X-A" }] });
const wiki = () => mcpServer("wiki", { url: WIKI });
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

const askToAdd = async (page, paste) => {
  await go(page, "/me/connections");
  await button(page, "Ask to add").click();
  await page.getByLabel("mcp.json").fill(paste);
  await button(page, "Ask administrator").click();
};
// A's paste: the wiki server with A's own secret.
const ANNS_WIKI = JSON.stringify({
  mcpServers: { wiki: { url: WIKI, headers: { Authorization: "Bearer ann-secret" } } },
});

// How A's session ends on the authenticator set-up, which has no shell: its step back to the sign-in.
const leaveSetUp = (page) => button(page, "Sign in: go back to step 2").click();

// What a page shows B once it is drawn.
const BOBS = {
  "/chat": (page) => page.getByText("Bob plans").waitFor(),
  "/me/connections": (page) => page.getByRole("switch", { name: "Use tracker" }).waitFor(),
  "/me/skills": (page) => page.getByText("Bob notes").waitFor(),
  "/me/profile": (page) => page.getByText("Bob Baker").first().waitFor(),
};

// Work of A's whose first step (`holds`) answers only after A's session has ended and B has
// signed in. `start` begins it (`setUp` readies the box before A signs in), `on` is the page B
// looks at meanwhile, `marks` what A's later steps would show there, `ends` how A's session ends.
// Every end reaches the page one way (the session keeper's word that A is signed out, which ends
// A's session client), so one end is enough for a work: Sign out unless `ends` says otherwise,
// from the Account dialog over the work's page, which stays drawn until the session ends; or,
// where the work's screen has no Account dialog, the end that screen has. The first message is
// ended every way, to show that the end's kind makes no difference.
const WORKS = {
  "a new chat's first message (the thread's creation held)": {
    holds: "chat_create_thread",
    ends: ["Sign out", "Sign out everywhere", "a password change"],
    start: async (page) => {
      await composer(page).fill("hello from ann");
      await composer(page).press("Enter");
    },
    on: "/chat",
    marks: ["hello from ann"],
  },
  "a Regenerate (the rewind held)": {
    holds: "chat_rewind",
    start: async (page) => {
      await button(page, "Ann plans").click();
      await page.getByText("ann answer").waitFor();
      await button(page, "Regenerate").click();
    },
    on: "/chat",
    marks: ["ann question", "ann answer"],
  },
  "a new thread's title (its model call held)": {
    holds: "chat_completions",
    start: async (page, box) => {
      await composer(page).fill("plan ann's trip");
      await composer(page).press("Enter");
      const answer = await box.accounts[ANN].chat.nextStream();
      await answer.send(
        { type: "start", message_id: "a1" },
        { type: "stream", message_id: "a1", content: "ann's trip answer" },
        { type: "done", message_id: "a1" },
      );
    },
    on: "/chat",
    marks: ["plan ann's trip", "ann's trip answer", "Ann trip plans"],
  },
  "Ask to add, answered that the server is already registered": {
    holds: "mcp_create_request",
    // The box has it, listed for B (A's list is older). B looks away from Connections, whose own
    // look for waiting credentials would be a second road to A's secret.
    setUp: (box) => box.accounts[BOB].fake.servers.push(wiki()),
    start: async (page, box) => {
      box.answer("mcp_create_request", () => cmdError("upstream_error", "A server is already registered as 'wiki'"));
      await askToAdd(page, ANNS_WIKI);
    },
    on: "/chat",
    marks: ["Your JSON saved"],
  },
  "Ask to add, answered that the request was made": {
    holds: "mcp_create_request",
    start: (page) => askToAdd(page, ANNS_WIKI),
    on: "/me/connections",
    marks: ["Asked your administrator"],
  },
  "a skill's save": {
    holds: "skills_create_own",
    start: createDraft,
    on: "/me/skills",
    marks: ["Skill created"],
  },
  "a skill file's upload": {
    holds: "skills_upload_own_resource",
    start: async (page) => {
      await go(page, "/me/skills");
      await button(page, "Files of notes").click();
      await page
        .getByLabel("Attach a file")
        .setInputFiles({ name: "ann-file.txt", mimeType: "text/plain", buffer: Buffer.from("ann") });
    },
    on: "/me/skills",
    marks: ["File attached", "ann-file.txt"],
  },
  // Incognito has no sidebar, so no Account dialog: A leaves it for the profile.
  "an incognito upload whose chip was removed while it ran": {
    holds: "chat_uploads_create",
    ends: ["Sign out everywhere"],
    start: async (page, box, gate) => {
      await button(page, "Start an incognito chat").click();
      await page.getByText("Incognito - this chat is not saved").waitFor();
      await page
        .locator('input[type="file"]')
        .setInputFiles({ name: "ann-notes.txt", mimeType: "text/plain", buffer: Buffer.from("ann") });
      await gate.reached(1);
      await button(page, "Remove ann-notes.txt").click();
      await button(page, "Remove ann-notes.txt").waitFor({ state: "detached" });
    },
    on: "/chat",
    marks: ["ann-notes.txt"],
  },
  "a password change": {
    holds: "auth_change_password",
    start: (page) => ENDS["a password change"](page),
    on: "/me/profile",
    marks: ["Password changed"],
  },
  "the authenticator set-up's confirm": {
    holds: "totp_confirm",
    ends: ["leaving the set-up"],
    setUp: (box) => {
      box.accounts[ANN].totp = {
        enrollment: { secret: "JBSWY3DPEHPK3PXP", otpauth_uri: "otpauth://totp/Tavro:ann?secret=JBSWY3DPEHPK3PXP" },
        codes: ["ann-code-1111", "ann-code-2222"],
      };
    },
    start: async (page) => {
      await page.getByRole("heading", { name: "Set up two-factor authentication" }).waitFor();
      await page.getByLabel("6-digit code").fill("123456");
      await button(page, "Verify").click();
    },
    on: "/chat",
    marks: ["ann-code-1111", "Recovery codes"],
  },
  "a connection's turn-on (its enable held)": {
    holds: "mcp_set_enabled",
    start: async (page) => {
      await go(page, "/me/connections");
      await page.getByRole("switch", { name: "Use github" }).click();
    },
    on: "/me/connections",
    marks: ["github is on"],
  },
};

describe("work of A's takes no later step once A's session has ended", () => {
  const ends = { ...ENDS, "leaving the set-up": leaveSetUp };
  for (const [work, w] of Object.entries(WORKS))
    for (const end of w.ends ?? ["Sign out"])
      it(`${work}, then ${end}: answered under B, it goes no further`, async () => {
        const box = oneBox();
        w.setUp?.(box);
        const { page, context } = await box.open(env);
        await signIn(page, ANN, "ann-pass-1");
        const gate = box.hold(w.holds);
        await w.start(page, box, gate);
        await gate.reached(1);
        await ends[end](page);
        await watchedFromSignIn(page, [...ANN_MARKS, ...w.marks]);
        await signIn(page, BOB, "bob-pass-1");
        await go(page, w.on);
        await BOBS[w.on](page);
        gate.open();
        await answered(page, box, w.holds);
        await nothingOfAnns(page, box);
        await context.close();
      });
});

describe("a credential waiting for approval is given only to the account and box that pasted it", () => {
  /** Opens Connections and waits until the page has done what the listed servers make it do. */
  async function connections(page, server) {
    await go(page, "/me/connections");
    await page.getByRole("switch", { name: `Use ${server}` }).waitFor();
    await answeredAndDrawn(page);
  }
  const waiting = (box) => Object.values(JSON.parse(box.store.value ?? "{}")).map((e) => e.token);

  it("approved while A is signed out: B's Connections leaves it, A's takes it", async () => {
    const box = oneBox();
    const { page, context } = await box.open(env);
    await signIn(page, ANN, "ann-pass-1");
    await askToAdd(page, ANNS_WIKI);
    await page.getByText("Asked your administrator", { exact: false }).waitFor();
    await ENDS["Sign out everywhere"](page);
    await signedOut(page).waitFor();
    // Approved: listed for everyone, person-level, with no credential of anyone's on it.
    for (const { fake } of Object.values(box.accounts)) fake.servers.push(wiki());

    await signIn(page, BOB, "bob-pass-1");
    await connections(page, "wiki");
    assert.deepEqual(
      box.askedBy(BOB).filter((cmd) => cmd === "mcp_set_my_token"),
      [],
      "A's secret sent as B's",
    );
    assert.deepEqual(waiting(box), ["ann-secret"], "A's credential still waits");

    await ENDS["Sign out"](page);
    await signIn(page, ANN, "ann-pass-1");
    await go(page, "/me/connections");
    await page.getByText("Your saved credentials were added to the new server.").waitFor();
    assert.deepEqual(
      box.asked.filter((a) => a.cmd === "mcp_set_my_token").map(({ by, args }) => ({ by, args })),
      [{ by: ANN, args: { name: "wiki", token: "ann-secret", extraHeaders: {} } }],
    );
    assert.deepEqual(waiting(box), [], "taken once stored");
    await context.close();
  });

  it("the same account on another box with a server at the same address is not given it", async () => {
    const office = recentBox({ name: "Office box", host: "office.lan", lan_host: "office.lan" });
    const box = new AccountsBox(twoAccounts(), {
      elsewhere: [{ view: office, accounts: { [ANN]: ann([wiki()]) } }],
    });
    const { page, context } = await box.open(env);
    await signIn(page, ANN, "ann-pass-1");
    await askToAdd(page, ANNS_WIKI);
    await page.getByText("Asked your administrator", { exact: false }).waitFor();
    await ENDS["Sign out"](page);
    await signIn(page, ANN, "ann-pass-1", { box: "Office box" });
    await connections(page, "wiki");
    assert.deepEqual(
      box.askedBy(ANN, "office.lan").filter((cmd) => cmd === "mcp_set_my_token"),
      [],
      "the credential A pasted on the Studio box applied on the Office box",
    );
    assert.deepEqual(waiting(box), ["ann-secret"], "the credential still waits for its own box");
    await context.close();
  });

  it("kept in memory only: A is told, and so is B, who pastes after A has signed out", async () => {
    const box = oneBox();
    box.store.persisted = false;
    const memoryOnly = (page) => page.getByText("kept only until Tavro closes", { exact: false });
    const { page, context } = await box.open(env);
    await signIn(page, ANN, "ann-pass-1");
    await askToAdd(page, ANNS_WIKI);
    await memoryOnly(page).first().waitFor();
    await ENDS["Sign out"](page);
    await signIn(page, BOB, "bob-pass-1");
    assert.equal(await memoryOnly(page).count(), 0, "A's notice went with A's session");
    const bobsWiki = { mcpServers: { wiki: { url: WIKI, headers: { Authorization: "Bearer bob-secret" } } } };
    await askToAdd(page, JSON.stringify(bobsWiki));
    await page.getByText("Asked your administrator", { exact: false }).waitFor();
    await memoryOnly(page).first().waitFor();
    assert.deepEqual(waiting(box), ["ann-secret", "bob-secret"]);
    await context.close();
  });
});
