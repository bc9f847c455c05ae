// A box with several accounts behind the fake bridge, answering as the native side does: a
// sign-in starts a session for one account, every account call is asked with that session's
// token and answered for the account it was asked for (also when its answer is held past the
// session's end), and without a session an account call is refused as the native side refuses it
// ("unauthorized"). Logout, logout everywhere and a password change end the session; clearing
// the box ends it too. The record `asked` says which account's session asked each call.
import { BOX, FakeBridge, cmdError, held, openApp } from "./harness.mjs";
import { AccountFake } from "./account-bridge.mjs";
import { ChatFake } from "./chat-bridge.mjs";

const CERT = {
  sha256_hex: "ab01" + "9f".repeat(30),
  subject: "CN=tavro-studio.local",
  not_after: "Dec 14 09:00:00 2027 GMT",
};
const FOUND = [{ name: "Studio box", host: "tavro-studio.local", port: 443, public_host: null }];

export class AccountsBox {
  /** `accounts`: { email: { password, fake: AccountFake } }; the fake's `me` is the account's user. */
  constructor(accounts) {
    this.accounts = accounts;
    this.box = BOX;
    /** The signed-in account's e-mail, or null. */
    this.session = null;
    /** Every account call: { cmd, args, by } with `by` the account whose session asked it (null: none). */
    this.asked = [];
    this.gates = {};
    this.answers = {};
    /** Calls answered so far (a held one once let go), by command name. */
    this.answered = [];
    this.chat = new ChatFake();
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
    const gate = held((args, by) => this.own(cmd, args, by));
    this.gates[cmd] = gate;
    return gate;
  }

  own(cmd, args, by) {
    return this.answers[cmd] ? this.answers[cmd](args, by) : this.accounts[by].fake.handlers()[cmd](args);
  }

  /** The calls asked under `email`'s session, by command name. */
  askedBy(email) {
    return this.asked.filter((a) => a.by === email).map((a) => a.cmd);
  }

  handlers() {
    const account = {};
    const names = Object.keys(new AccountFake().handlers()).filter((cmd) => cmd !== "auth_logout_all");
    for (const cmd of names)
      account[cmd] = async (args) => {
        const by = this.session;
        this.asked.push({ cmd, args, by });
        if (by === null) return cmdError("unauthorized", "Authentication required");
        const gate = this.gates[cmd];
        const answer = await (gate ? gate.handler(args, by) : this.own(cmd, args, by));
        this.answered.push(cmd);
        return answer;
      };
    const view = () => ({ user: this.user(this.session), expires_in: 900, must_set_password: false });
    const end = () => {
      this.session = null;
      return null;
    };
    return {
      ...this.chat.handlers(),
      ...account,
      box_current: () => this.box,
      mdns_browse: () => (this.box ? [] : FOUND),
      box_fetch_cert: () => CERT,
      box_enrol: () => (this.box = BOX),
      box_clear: () => {
        this.box = null;
        return end();
      },
      auth_identify: () => ({ next: "password" }),
      auth_password_login: ({ email, password }) => {
        if (this.accounts[email]?.password !== password)
          return cmdError("invalid_credentials", "Wrong email or password");
        this.session = email;
        return { kind: "session", ...view() };
      },
      auth_ensure_fresh: () => (this.session ? view() : null),
      auth_logout: end,
      auth_logout_all: end,
      auth_change_password: ({ currentPassword, newPassword }) => {
        const me = this.accounts[this.session];
        if (!me) return cmdError("unauthorized", "Authentication required");
        if (me.password !== currentPassword) return cmdError("invalid_credentials", "Wrong password");
        me.password = newPassword;
        return end();
      },
    };
  }

  /** The page on the sign-in screen, with this box behind its bridge. */
  async open(env) {
    const bridge = new FakeBridge(this.handlers());
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(() => localStorage.setItem("tavro.sidebarLocked", "true"));
    const { page } = await openApp(env, bridge, { context });
    this.chat.attach(page);
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    return { page, context, bridge };
  }
}

/**
 * Signs `email` in from the sign-in screen (connecting the box first when it was forgotten);
 * `submitting` runs just before the password is sent.
 */
export async function signIn(page, email, password, submitting) {
  const heading = page.getByRole("heading", { name: /^(Sign in to Tavro|Connect to your Tavro One)$/ });
  await heading.waitFor();
  if ((await heading.textContent()) !== "Sign in to Tavro") {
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
  await submitting?.();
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
 * Records, from now on, every text or field value drawn in the page that holds one of `marks`
 * (a MutationObserver and a frame-by-frame look): `seen(page)` gives what was found.
 */
export function watchFor(page, marks) {
  return page.evaluate((marks) => {
    const found = (window.__marksSeen = []);
    // A notice on its way out (taken away, fading) is not drawn anew.
    const count = (text, m) => text.split(m).length - 1;
    const look = () => {
      const body = document.body.innerText;
      const leaving = [...document.querySelectorAll('[data-sonner-toast][data-removed="true"]')]
        .map((t) => t.innerText)
        .join("\n");
      const fields = [...document.querySelectorAll("input, textarea")].map((f) => f.value);
      for (const m of marks)
        if (!found.includes(m) && (count(body, m) > count(leaving, m) || fields.some((v) => v.includes(m))))
          found.push(m);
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
