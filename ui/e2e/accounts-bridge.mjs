// Boxes with several accounts behind the fake bridge, answering as the native side does: a
// sign-in starts a session for one account of the connected box, every account call (its chats,
// uploads, keys, servers, skills, password and authenticator) is asked with that session's token
// and answered for the account and box it was asked on (also when its answer is held past the
// session's end), and without a session an account call is refused as the native side refuses it
// ("unauthorized"). Logout, logout everywhere and a password change end the session; clearing the
// box ends it too, and another box found on the network can then be connected. The record `asked`
// says which account's session, on which box, asked each call.
import { BOX, FakeBridge, cmdError, held, openApp } from "./harness.mjs";
import { AccountFake } from "./account-bridge.mjs";
import { ChatFake } from "./chat-bridge.mjs";

const certOf = (host) => ({
  sha256_hex: "ab01" + "9f".repeat(30),
  subject: `CN=${host}`,
  not_after: "Dec 14 09:00:00 2027 GMT",
});

// Commands that are no account's, though the fakes answer them: the window's own (its events),
// the clipboard copy and the protected store (the desktop user's, whoever is signed in), and the
// sign-outs, which end the session below.
const notAccount = (cmd) =>
  cmd.startsWith("plugin:") ||
  ["copy_api_key_30s", "protected_store_get", "protected_store_set", "auth_logout_all"].includes(cmd);

// The native side's answer to the session's own sign-in commands without a session.
const notAuthenticated = () => cmdError("not_authenticated", "Not authenticated.");

// What the native side answers without a session where it does not refuse "unauthorized": a
// stream's stop is the window's own, the capabilities read as none, and a password change is the
// sign-in's.
const WITHOUT_SESSION = {
  chat_stream_stop: () => null,
  chat_capabilities: () => ({ training: false, adapters: false, reasoning: false, search: false }),
  auth_change_password: notAuthenticated,
};

/**
 * The calls an account's session asks, answered from its own fakes; `changed` runs when its
 * password has changed (the box then ends the account's session).
 */
function accountCommands(account, changed) {
  const { fake, chat } = account;
  const commands = {
    ...chat.handlers(),
    ...fake.handlers(),
    playground_stream_start: (args) => chat.started("playground", args),
    totp_enroll: () => account.totp?.enrollment ?? cmdError("bad_request", "TOTP already enabled"),
    totp_confirm: () =>
      account.totp ? { recovery_codes: account.totp.codes } : cmdError("bad_request", "TOTP already enabled"),
    auth_change_password: ({ currentPassword, newPassword }) => {
      if (account.password !== currentPassword) return cmdError("invalid_credentials", "Invalid email or password.");
      account.password = newPassword;
      changed();
      return null;
    },
  };
  return Object.fromEntries(Object.entries(commands).filter(([cmd]) => !notAccount(cmd)));
}
const ACCOUNT_COMMANDS = Object.keys(accountCommands({ fake: new AccountFake(), chat: new ChatFake() }));

export class AccountsBox {
  /**
   * `accounts`: { email: { password, fake: AccountFake, chat?: ChatFake, totp?: { enrollment,
   * codes } } } of the box the page knows (the fake's `me` is the account's user, `chat` its
   * chats, `totp` an authenticator set-up it has still to make); `elsewhere`: further boxes on the
   * network, [{ view: BoxView, accounts }].
   */
  constructor(accounts, { elsewhere = [] } = {}) {
    this.boxes = [{ view: BOX, accounts }, ...elsewhere];
    for (const { accounts } of this.boxes) for (const a of Object.values(accounts)) a.chat ??= new ChatFake();
    /** The connected box ({ view, accounts }), or null. */
    this.connected = this.boxes[0];
    /** The signed-in account's e-mail, or null; `serial` counts the sessions begun. */
    this.session = null;
    this.serial = 0;
    /**
     * Every account call: { cmd, args, by, box } with `by` the account whose session asked it
     * (null: none) and `box` the host it was asked on.
     */
    this.asked = [];
    this.gates = {};
    this.answers = {};
    /** Calls answered so far (a held one once let go), by command name. */
    this.answered = [];
    /** The protected store: one per desktop user, shared by every account and box. */
    this.store = { value: null, persisted: true };
    /** The window's own commands, which no account owns. */
    this.window = new ChatFake();
  }

  /** The connected box's accounts. */
  get accounts() {
    return this.connected?.accounts ?? {};
  }

  user(email) {
    const { id, name } = this.accounts[email].fake.me;
    return { id, email, name };
  }

  /** Answers `cmd` with `answer(args, by)` in place of the asking account's own answer. */
  answer(cmd, answer) {
    this.answers[cmd] = answer;
  }

  /** Holds the calls of `cmd` at a gate (see held() in harness.mjs). */
  hold(cmd) {
    const gate = held((args, who) => this.own(cmd, args, who));
    this.gates[cmd] = gate;
    return gate;
  }

  /** The answer to `cmd` for the session `who` ({ email, box, serial }) that asked it. */
  own(cmd, args, who) {
    if (this.answers[cmd]) return this.answers[cmd](args, who.email);
    const account = who.box.accounts[who.email];
    // The box signs the account out: its session that asked, should it still be the live one.
    const changed = () => who.serial === this.serial && this.end();
    return accountCommands(account, changed)[cmd](args);
  }

  end() {
    this.session = null;
    return null;
  }

  /** The calls asked under `email`'s session (on the box `host` only, when given), by command name. */
  askedBy(email, host) {
    return this.asked.filter((a) => a.by === email && (host === undefined || a.box === host)).map((a) => a.cmd);
  }

  handlers() {
    const account = {};
    for (const cmd of ACCOUNT_COMMANDS)
      account[cmd] = async (args) => {
        const who = { email: this.session, box: this.connected, serial: this.serial };
        this.asked.push({ cmd, args, by: who.email, box: who.box?.view.host ?? null });
        if (who.email === null) return WITHOUT_SESSION[cmd]?.() ?? cmdError("unauthorized", "Authentication required");
        const gate = this.gates[cmd];
        const answer = await (gate ? gate.handler(args, who) : this.own(cmd, args, who));
        this.answered.push(cmd);
        return answer;
      };
    const view = () => ({ user: this.user(this.session), expires_in: 900, must_set_password: false });
    // The account fake's store commands, on the desktop user's one store.
    const desktop = new AccountFake({ store: this.store }).handlers();
    const windowOwn = Object.entries(this.window.handlers()).filter(([cmd]) => cmd.startsWith("plugin:"));
    return {
      ...Object.fromEntries(windowOwn),
      ...account,
      copy_api_key_30s: () => null,
      protected_store_get: desktop.protected_store_get,
      protected_store_set: desktop.protected_store_set,
      box_current: () => this.connected?.view ?? null,
      mdns_browse: () =>
        this.connected
          ? []
          : this.boxes.map(({ view }) => ({ name: view.name, host: view.host, port: view.port, public_host: null })),
      box_fetch_cert: ({ host }) => certOf(host),
      box_enrol: ({ host }) => {
        this.connected = this.boxes.find((b) => b.view.host === host);
        return this.connected.view;
      },
      box_clear: () => {
        this.connected = null;
        return this.end();
      },
      auth_identify: () => ({ next: "password" }),
      auth_password_login: ({ email, password }) => {
        if (this.accounts[email]?.password !== password)
          return cmdError("invalid_credentials", "Wrong email or password");
        this.session = email;
        this.serial += 1;
        return { kind: "session", ...view() };
      },
      auth_ensure_fresh: () => (this.session ? view() : null),
      auth_logout: () => (this.session ? this.end() : notAuthenticated()),
      auth_logout_all: () => (this.session ? this.end() : notAuthenticated()),
    };
  }

  /** The page on the sign-in screen, with these boxes behind its bridge. */
  async open(env) {
    const bridge = new FakeBridge(this.handlers());
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(() => localStorage.setItem("tavro.sidebarLocked", "true"));
    const { page } = await openApp(env, bridge, { context });
    this.window.attach(page);
    for (const { accounts } of this.boxes) for (const a of Object.values(accounts)) a.chat.attach(page);
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    return { page, context, bridge };
  }
}

/** The screen the page shows with no session: the sign-in, or the connection when no box is known. */
export const signedOut = (page) =>
  page.getByRole("heading", { name: /^(Sign in to Tavro|Connect to your Tavro One)$/ });

/**
 * Signs `email` in from the sign-in screen (connecting the box first when it was forgotten: the
 * one found on the network named `box`, the first one by default).
 */
export async function signIn(page, email, password, { box } = {}) {
  const heading = signedOut(page);
  await heading.waitFor();
  if ((await heading.textContent()) !== "Sign in to Tavro") {
    if (box) await page.getByRole("button", { name: box }).click();
    const connect = page.getByRole("button", { name: "Connect", exact: true });
    await page.waitForFunction(() =>
      [...document.querySelectorAll("button")].some((b) => b.textContent === "Connect" && !b.disabled),
    );
    await connect.click();
    await page.getByRole("button", { name: "Trust & connect" }).click();
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
  }
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Email").press("Enter");
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByLabel("Password", { exact: true }).press("Enter");
  await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor({ state: "detached" });
}

/** Moves the page to `path` as a link would, without loading it anew. */
export function go(page, path) {
  return page.evaluate((p) => {
    history.pushState({}, "", p);
    dispatchEvent(new PopStateEvent("popstate"));
  }, path);
}

/**
 * Records, from now on, every text or field value in the page that holds one of `marks` (a
 * MutationObserver and a frame-by-frame look): `seen(page)` gives what was found. A notice counts
 * for as long as it is in the page, fading out included: an ended session's are gone with it.
 */
export function watchFor(page, marks) {
  return page.evaluate((marks) => {
    const found = (window.__marksSeen = []);
    const look = () => {
      const texts = [document.body.innerText, ...[...document.querySelectorAll("input, textarea")].map((f) => f.value)];
      for (const m of marks) if (!found.includes(m) && texts.some((t) => t.includes(m))) found.push(m);
    };
    new MutationObserver(look).observe(document, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
    });
    const frame = () => {
      look();
      requestAnimationFrame(frame);
    };
    frame();
  }, marks);
}
export const seen = (page) => page.evaluate(() => window.__marksSeen);
