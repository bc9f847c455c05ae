// Where the focus goes on the pre-app screens, read back after each action as a person would
// meet it with the keyboard: through the sign-in by each timing, after the views that replace
// one another, after removing a row and while a request runs. It is never the page itself.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  bridgeAnswers,
  cmdError,
  drawn,
  FakeBridge,
  held,
  openApp,
  pauseClock,
  recentBox,
  session,
  useBrowser,
  USER,
  waitFor,
} from "./harness.mjs";

const env = useBrowser();

/** A pause long enough to end a burst of typing. */
const BURST_PAUSE_MS = 1100;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

const PASSWORD = "correct-horse"; // no blanks: typed into the address, it would still look like one
const CERT = { sha256_hex: "ab01".repeat(16), subject: "CN=tavro-studio.local", not_after: "2027-03-01 12:00:00 UTC" };
const ENROLLMENT = {
  secret: "JBSWY3DPEHPK3PXP",
  otpauth_uri: "otpauth://totp/Tavro:ada@example.com?secret=JBSWY3DPEHPK3PXP",
};

/** The focused element: its id, else its label or first line of text; "BODY" for the page. */
const nameOfFocused = () => {
  const el = document.activeElement;
  if (!el || el === document.body) return "BODY";
  return el.id || el.getAttribute("aria-label") || el.innerText.trim().split("\n")[0];
};
const focused = (page) => page.evaluate(nameOfFocused);
const focusIs = async (page, want) => {
  try {
    await page.waitForFunction(`(${nameOfFocused})() === ${JSON.stringify(want)}`, null, { timeout: 5000 });
  } catch {
    assert.equal(await focused(page), want);
  }
};
const emailValue = (page) => page.getByLabel("Email").inputValue();

/**
 * Resolves once the page has asked for `n` identifications or more, has had every one it asked
 * answered, and has drawn what the answers (and the keys before them) did.
 */
async function identificationsAnswered(page, bridge, n) {
  await waitFor(async () => {
    const asked = bridge.callsOf("auth_identify").length;
    return asked >= n && (await bridgeAnswers(page, "auth_identify")) === asked;
  });
  await drawn(page);
}
const signedIn = (page) => page.getByRole("textbox", { name: "Message" }).waitFor();

/** Stores the user's address as a remembered account of the box, before the page opens. */
const rememberUser = (page) =>
  page.addInitScript(
    (email) =>
      localStorage.setItem(
        "tavro.rememberedAccounts.v1",
        JSON.stringify({ "tavro-studio.local:443": [{ email, lastUsedAt: 1 }] }),
      ),
    USER.email,
  );

async function openSignIn(bridge, opts = {}) {
  const opened = await openApp(env, bridge, opts);
  await opened.page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
  await focusIs(opened.page, "email");
  return opened;
}

describe("sign-in by keyboard", () => {
  // Type the address, Enter, type the password, Enter: signed in, whether Enter comes before
  // the address is identified (it identifies first) or after the password field appeared.
  for (const timing of ["before", "after"]) {
    it(`signs in with address, Enter, password, Enter (Enter ${timing} identification)`, async () => {
      const bridge = new FakeBridge({ auth_password_login: () => ({ kind: "session", ...session() }) });
      const { page, context } = await openSignIn(bridge, { beforeGoto: (p) => p.clock.install() });
      await pauseClock(page);
      await page.keyboard.type(USER.email);
      if (timing === "after") {
        await page.clock.runFor(400);
        await page.getByLabel("Password", { exact: true }).waitFor();
        assert.equal(await focused(page), "email", "identifying by the timer leaves the focus alone");
      }
      await page.keyboard.press("Enter");
      assert.notEqual(await focused(page), "BODY");
      await focusIs(page, "password");
      assert.equal(bridge.callsOf("auth_password_login").length, 0, "no sign-in with an empty password");
      assert.equal(bridge.callsOf("auth_identify").length, 1);
      await page.keyboard.type(PASSWORD);
      assert.equal(await emailValue(page), USER.email);
      await page.clock.resume();
      await page.keyboard.press("Enter");
      await signedIn(page);
      assert.deepEqual(bridge.callsOf("auth_password_login"), [{ email: USER.email, password: PASSWORD }]);
      await context.close();
    });
  }

  // Keys typed between Enter and the answer belong to the password: never to the address, put
  // into the password field when it appears, dropped when the address goes on otherwise.
  const typedAhead = [
    ["password account", { next: "password" }, "password", PASSWORD],
    ["directory account", { next: "provider", label: "Contoso Login" }, "Continue with Contoso Login", ""],
    // The timer's identification, when it asked, shows an empty password field on its failure.
    ["failed identification", cmdError("network_error", "The box did not answer"), "email", ""],
  ];
  for (const [name, reply, focusAfter, passwordAfter] of typedAhead) {
    it(`keeps keys typed while the address is identified out of the address (${name})`, async () => {
      const waiting = []; // the timer's identification may ask too: both get the answer
      const bridge = new FakeBridge({ auth_identify: () => new Promise((r) => waiting.push(r)) });
      const answer = (value) => waiting.splice(0).forEach((r) => r(value));
      const { page, context } = await openSignIn(bridge);
      await page.keyboard.type(USER.email);
      await page.keyboard.press("Enter");
      await page.getByRole("button", { name: "Signing in…" }).waitFor();
      await page.keyboard.type(PASSWORD.slice(0, -1) + "x");
      await page.keyboard.press("Backspace");
      await page.keyboard.type(PASSWORD.slice(-1));
      await page.keyboard.press("Enter");
      assert.equal(await emailValue(page), USER.email);
      assert.equal(await focused(page), "email");
      answer(reply);
      await focusIs(page, focusAfter);
      assert.equal(await emailValue(page), USER.email);
      const password = page.getByLabel("Password", { exact: true });
      assert.equal((await password.count()) ? await password.inputValue() : "", passwordAfter);
      assert.equal(bridge.callsOf("auth_password_login").length, 0, "Enter while identifying signs nobody in");
      assert.deepEqual(
        bridge.callsOf("auth_identify").map((a) => a.email),
        bridge.callsOf("auth_identify").map(() => USER.email),
      );
      await page.keyboard.type("!");
      if (passwordAfter) assert.equal(await password.inputValue(), PASSWORD + "!");
      else assert.equal(await emailValue(page), focusAfter === "email" ? USER.email + "!" : USER.email);
      await context.close();
    });
  }

  it("hands the focus to the directory's button, and keeps it there while the window is open", async () => {
    let finish;
    const bridge = new FakeBridge({
      auth_identify: () => ({ next: "provider", label: "Contoso Login" }),
      auth_directory_start: () => ({ ticket: "t-1" }),
      auth_directory_poll: () => (finish ? { kind: "session", ...session() } : { pending: true }),
    });
    const { page, context } = await openSignIn(bridge);
    await page.keyboard.type("ada@contoso.com");
    await page.getByRole("button", { name: "Continue with Contoso Login" }).waitFor();
    await page.keyboard.press("Enter");
    await focusIs(page, "Continue with Contoso Login");
    assert.equal(bridge.callsOf("auth_directory_start").length, 0, "Enter in the address only moves on");
    // A key straight after is of the same burst as the Enter; after a pause it is the person's.
    await pause(BURST_PAUSE_MS);
    await page.keyboard.press("Enter");
    await page.getByText("Finish sign-in in the Microsoft window.").waitFor();
    await focusIs(page, "Waiting for Microsoft…");
    await page.keyboard.press("Enter");
    assert.equal(bridge.callsOf("auth_directory_start").length, 1, "the waiting button does nothing");
    finish = true;
    await signedIn(page);
    await context.close();
  });

  it("after picking a remembered account, the password field takes the focus", async () => {
    const bridge = new FakeBridge({ auth_password_login: () => ({ kind: "session", ...session() }) });
    const { page, context } = await openSignIn(bridge, { beforeGoto: rememberUser });
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(page), USER.email);
    await page.keyboard.press("Enter");
    await focusIs(page, "password");
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press("Enter");
    await signedIn(page);
    assert.deepEqual(bridge.callsOf("auth_password_login"), [{ email: USER.email, password: PASSWORD }]);
    await context.close();
  });
});

// A fast typist with a slow box: straight after the press that moves on (a remembered account
// picked with Enter, Enter in the address, or Enter after the address was identified while the
// person paused), "correct horse" and Enter at 50 ms a key, while the box takes its time to
// identify the address. The keys go into the password field or nowhere: none presses a button
// (the directory's start fails at once, so a press would be followed by the last Enter pressing
// again), edits the address or reaches the box.
describe("keys typed ahead press nothing", () => {
  const TYPED = "correct horse";
  const DIRECTORY = { next: "provider", label: "Contoso Login" };
  const FAILED = cmdError("server_error", "The box could not identify the address");
  const rows = [
    ["a remembered account, identified in 0.15 s", "pick", { next: "password" }, 150],
    ["a remembered account, identified in 1 s", "pick", { next: "password" }, 1000],
    ["a directory account, identified in 0.15 s", "address", DIRECTORY, 150],
    ["a directory account, identified in 0.3 s", "address", DIRECTORY, 300],
    ["a directory account, identified while the person paused", "timer", DIRECTORY, 150],
    ["a failed identification after 0.15 s", "address", FAILED, 150],
    ["a failed identification after 0.3 s", "address", FAILED, 300],
  ];
  for (const [name, start, reply, delay] of rows) {
    it(name, async () => {
      const bridge = new FakeBridge({
        auth_identify: () => new Promise((r) => setTimeout(() => r(reply), delay)),
        auth_password_login: () => ({ kind: "session", ...session() }),
        auth_directory_start: () => cmdError("network_error", "The directory did not answer"),
      });
      const { page, context } = await openSignIn(bridge, start === "pick" ? { beforeGoto: rememberUser } : {});
      // The calls that act for the person: anything else the page asks is reading.
      const acts = () =>
        bridge.calls
          .filter((c) => ["auth_identify", "auth_password_login", "auth_directory_start"].includes(c.cmd))
          .map((c) => [c.cmd, c.args]);
      const identify = ["auth_identify", { email: USER.email }];
      const login = ["auth_password_login", { email: USER.email, password: TYPED }];
      if (start === "pick") {
        await page.getByRole("button", { name: USER.email, exact: true }).focus();
        await page.keyboard.press("Enter");
      } else {
        await page.keyboard.type(USER.email);
        if (start === "timer") {
          await page.getByRole("button", { name: "Continue with Contoso Login" }).waitFor();
          await pause(BURST_PAUSE_MS);
        }
        await page.keyboard.press("Enter");
      }
      await page.keyboard.type(TYPED, { delay: 50 });
      await page.keyboard.press("Enter");
      // Every identification has answered: the pick's, the address's before the pause, or the
      // form's after Enter and the address's timer's (350 ms after the address).
      await identificationsAnswered(page, bridge, start === "address" ? 2 : 1);
      assert.ok(
        acts().every(([cmd, args]) => cmd !== "auth_identify" || args.email === USER.email),
        `identify was sent what was typed: ${JSON.stringify(acts())}`,
      );
      const others = () => acts().filter(([cmd]) => cmd !== "auth_identify");
      const password = page.getByLabel("Password", { exact: true });
      if (start === "pick") {
        // The last Enter signs in when the password field had the focus by then, else it did nothing.
        const signedInAlready = acts().length === 2;
        assert.deepEqual(acts(), signedInAlready ? [identify, login] : [identify]);
        if (!signedInAlready) {
          assert.equal(await emailValue(page), USER.email, "a key went into the address");
          await focusIs(page, "password");
          assert.equal(await password.inputValue(), TYPED);
          await page.keyboard.press("Enter");
        }
        await signedIn(page);
        assert.deepEqual(acts(), [identify, login]);
      } else if (reply === DIRECTORY) {
        await focusIs(page, "Continue with Contoso Login");
        assert.equal(await emailValue(page), USER.email, "a key went into the address");
        assert.deepEqual(others(), []);
        // The typed Enter ended the hold: the person's next Enter presses the button.
        await page.keyboard.press("Enter");
        await waitFor(() => bridge.callsOf("auth_directory_start").length === 1);
      } else {
        await focusIs(page, "email");
        assert.equal(await emailValue(page), USER.email, "a key went into the address");
        assert.deepEqual(others(), []);
        assert.equal((await password.count()) ? await password.inputValue() : "", "");
        // The typed Enter ended the hold: the person edits the address again.
        await page.keyboard.press("Backspace");
        assert.equal(await emailValue(page), USER.email.slice(0, -1));
      }
      await context.close();
    });
  }
});

// Keys typed ahead belong to the burst they were typed in: once the person pressed the pointer,
// an arrow, or paused, the next key is theirs and lands where the focus is.
describe("keys typed ahead end with the burst", () => {
  const PASSWORD_TYPED = "correct-horse";
  const EDITED = "ada@example.org";

  // A remembered account picked with Enter, then, before the box identifies it (1 s), a click
  // into the address and an edit there at 50 ms a key. The edit stays in the address, the form
  // leaves the focus where the person clicked, and what they type next is theirs.
  const edits = [
    ["org typed over .com", ["Backspace", "Backspace", "Backspace", ..."org"]],
    ["Delete, then a new address", ["Control+a", "Delete", ..."ada@example.org"]],
    ["Ctrl+X, then a new address", ["Control+a", "Control+x", ..."ada@example.org"]],
    [
      "Ctrl+X and Ctrl+V, then org over .com",
      ["Control+a", "Control+x", "Control+v", "Backspace", "Backspace", "Backspace", ..."org"],
    ],
  ];
  for (const [name, keys] of edits) {
    it(`a remembered account picked, then a click into the address: ${name}`, async () => {
      const bridge = new FakeBridge({
        auth_identify: () => new Promise((r) => setTimeout(() => r({ next: "password" }), 1000)),
        auth_password_login: () => ({ kind: "session", ...session() }),
      });
      const { page, context } = await openSignIn(bridge, { beforeGoto: rememberUser });
      await page.getByRole("button", { name: USER.email, exact: true }).focus();
      await page.keyboard.press("Enter");
      await page.getByLabel("Email").click();
      for (const key of keys) {
        await page.keyboard.press(key);
        await pause(50);
      }
      // The edited address is identified in its turn; the focus stays in it.
      const password = page.getByLabel("Password", { exact: true });
      await waitFor(() => bridge.callsOf("auth_identify").some((a) => a.email === EDITED), {
        timeout: 10_000,
        message: `the edit did not reach the address, which holds ${await emailValue(page)}`,
      });
      await password.waitFor();
      // The pick's own identification, if the address's timer sent one before the edit, has
      // answered too.
      await identificationsAnswered(page, bridge, 1);
      assert.equal(await emailValue(page), EDITED);
      assert.equal(await focused(page), "email");
      assert.equal(await password.inputValue(), "");
      // Nothing is swallowed: Enter moves on, the password is typed and sent as typed.
      await page.keyboard.press("Enter");
      await focusIs(page, "password");
      await page.keyboard.type(PASSWORD_TYPED);
      await page.keyboard.press("Enter");
      await signedIn(page);
      assert.deepEqual(bridge.callsOf("auth_password_login"), [{ email: EDITED, password: PASSWORD_TYPED }]);
      await context.close();
    });
  }

  // A failed identification swallows the rest of the password typed after Enter; the person's
  // next burst, after a pause or an arrow, edits the address.
  const afterFailure = [
    ["a pause", () => pause(BURST_PAUSE_MS), USER.email.slice(0, -1)],
    ["an arrow", (page) => page.keyboard.press("ArrowLeft"), "ada@example.cm"],
  ];
  for (const [name, act, after] of afterFailure) {
    it(`a failed identification: keys work again after ${name}`, async () => {
      const bridge = new FakeBridge({
        auth_identify: () =>
          new Promise((r) => setTimeout(() => r(cmdError("server_error", "The box could not identify")), 150)),
      });
      const { page, context } = await openSignIn(bridge);
      await page.keyboard.type(USER.email);
      await page.keyboard.press("Enter");
      await page.keyboard.type(PASSWORD_TYPED, { delay: 50 });
      await focusIs(page, "email");
      assert.equal(await emailValue(page), USER.email, "a key of the password went into the address");
      await act(page);
      await page.keyboard.press("Backspace");
      await waitFor(async () => (await emailValue(page)) === after, {
        message: `the address does not end as ${after}: a key was swallowed`,
      });
      await context.close();
    });
  }
});

// A burst typed on through a press that does not count, or through Tab: the address, then a
// double click on Continue (or on a remembered account, or Tab), then "correct horse" and Enter
// at 55 ms a key while the box identifies the address. The press on the busy button is no press:
// the burst goes on, and every key of the password reaches the password field. After Tab the
// keys go where they would after Enter.
describe("keys typed ahead through a press that does not count, or Tab", () => {
  const TYPED = "correct horse";
  const DIRECTORY = { next: "provider", label: "Contoso Login" };
  const typeOn = async (page, text = TYPED) => {
    await page.keyboard.type(text, { delay: 55 });
    await page.keyboard.press("Enter");
  };
  /** The burst has ended in the password field: the person's Enter signs in with all of it. */
  const signsInWithAll = async (page, bridge) => {
    await focusIs(page, "password");
    assert.equal(await emailValue(page), USER.email, "a key went into the address");
    assert.equal(await page.getByLabel("Password", { exact: true }).inputValue(), TYPED, "keys were lost");
    assert.equal(bridge.callsOf("auth_password_login").length, 0, "a key typed ahead signed in");
    await page.keyboard.press("Enter");
    await signedIn(page);
    assert.deepEqual(bridge.callsOf("auth_password_login"), [{ email: USER.email, password: TYPED }]);
  };
  const presses = [
    ["Continue double-clicked", (page) => page.getByRole("button", { name: "Continue" }).dblclick()],
    [
      "Continue clicked twice 120 ms apart",
      async (page) => {
        await page.getByRole("button", { name: "Continue" }).click();
        await pause(120);
        await page.getByRole("button", { name: "Signing in…" }).click({ force: true });
      },
    ],
    [
      "a remembered account double-clicked",
      (page) => page.getByRole("button", { name: USER.email, exact: true }).dblclick(),
    ],
  ];
  for (const [name, press] of presses) {
    it(`${name}, then the password typed on: all of it reaches the password field`, async () => {
      const identify = held(() => ({ next: "password" }));
      const bridge = new FakeBridge({
        auth_identify: identify.handler,
        auth_password_login: () => ({ kind: "session", ...session() }),
      });
      const remembered = name.includes("remembered");
      const { page, context } = await openSignIn(bridge, remembered ? { beforeGoto: rememberUser } : {});
      if (!remembered) await page.keyboard.type(USER.email, { delay: 55 });
      await press(page);
      await typeOn(page);
      identify.open();
      await signsInWithAll(page, bridge);
      await context.close();
    });
  }

  it("enrolment's Continue double-clicked, then the new password typed on while the code is checked", async () => {
    const peek = held(() => ({ email: "new@example.com", expires_at: "" }));
    const bridge = new FakeBridge({ auth_enrolment_peek: peek.handler });
    const { page, context } = await openSignIn(bridge);
    await page.getByRole("button", { name: "Have an enrolment code?" }).click();
    await focusIs(page, "enrol-code");
    await page.keyboard.type("NEW-42");
    await page.getByRole("button", { name: "Continue" }).dblclick();
    await page.keyboard.type("ab", { delay: 55 });
    peek.open();
    await focusIs(page, "new-password");
    assert.equal(await page.getByLabel("New password").inputValue(), "ab");
    assert.equal(bridge.callsOf("auth_enrolment_peek").length, 1);
    await context.close();
  });

  // Tab from the address, in one burst with the password.
  it("Tab while the address is identified on its own: the password goes to the password field", async () => {
    const bridge = new FakeBridge({ auth_password_login: () => ({ kind: "session", ...session() }) });
    const { page, context } = await openSignIn(bridge);
    await page.keyboard.type(USER.email, { delay: 55 });
    await page.keyboard.press("Tab");
    await typeOn(page);
    await signedIn(page);
    assert.deepEqual(bridge.callsOf("auth_password_login"), [{ email: USER.email, password: TYPED }]);
    await context.close();
  });

  it("Tab before a slow identification: the password waits for its field, whole", async () => {
    const identify = held(() => ({ next: "password" }));
    const bridge = new FakeBridge({
      auth_identify: identify.handler,
      auth_password_login: () => ({ kind: "session", ...session() }),
    });
    const { page, context } = await openSignIn(bridge);
    await page.keyboard.type(USER.email, { delay: 55 });
    await page.keyboard.press("Tab");
    await typeOn(page);
    identify.open();
    await signsInWithAll(page, bridge);
    await context.close();
  });

  // Identified while the password is typed after Tab, or before Tab.
  for (const when of ["while the password is typed", "before Tab"]) {
    it(`a directory account identified ${when}: the keys after Tab press nothing`, async () => {
      const identify = held(() => DIRECTORY);
      const bridge = new FakeBridge({
        auth_identify: identify.handler,
        auth_directory_start: () => ({ ticket: "t-1" }),
        auth_directory_poll: () => ({ pending: true }),
      });
      const { page, context } = await openSignIn(bridge);
      await page.keyboard.type("ada@contoso.com", { delay: 55 });
      if (when === "before Tab") {
        identify.open();
        await page.getByRole("button", { name: "Continue with Contoso Login" }).waitFor();
      }
      await page.keyboard.press("Tab");
      await page.keyboard.type("correct", { delay: 55 });
      identify.open();
      await drawn(page);
      await typeOn(page, " horse");
      await focusIs(page, "Continue with Contoso Login");
      await drawn(page);
      assert.equal(await emailValue(page), "ada@contoso.com", "a key went into the address");
      assert.equal(bridge.callsOf("auth_directory_start").length, 0, "a key typed ahead opened the directory");
      // The person's own Enter, after a pause, opens it once.
      await pause(BURST_PAUSE_MS);
      await page.keyboard.press("Enter");
      await page.getByText("Finish sign-in in the Microsoft window.").waitFor();
      assert.equal(bridge.callsOf("auth_directory_start").length, 1);
      await context.close();
    });
  }
});

// The enrolment form: what is typed while the code is checked goes where the focus lands after
// it (the new password, or the code field after a refusal), and a pointer press on its buttons
// keeps the focus.
describe("enrolment by keyboard", () => {
  const NEW_PASSWORD = "Secret-pass-1";
  const enrolBridge = (peekMs, peek, complete = () => session()) =>
    new FakeBridge({
      auth_enrolment_peek: (a) => new Promise((r) => setTimeout(() => r(peek(a)), peekMs)),
      auth_enrolment_complete: complete,
    });
  const openEnrolment = async (bridge) => {
    const opened = await openSignIn(bridge);
    await opened.page.getByRole("button", { name: "Have an enrolment code?" }).click();
    await focusIs(opened.page, "enrol-code");
    return opened;
  };
  const GOOD = () => ({ email: "new@example.com", expires_at: "" });

  for (const peekMs of [150, 1000]) {
    it(`types the new password straight after Enter on the code (checked in ${peekMs} ms)`, async () => {
      const bridge = enrolBridge(peekMs, GOOD);
      const { page, context } = await openEnrolment(bridge);
      await page.keyboard.type("NEW-42");
      await page.keyboard.press("Enter");
      await page.keyboard.type(NEW_PASSWORD, { delay: 50 });
      await focusIs(page, "new-password");
      assert.equal(await page.getByLabel("New password").inputValue(), NEW_PASSWORD);
      await page.getByLabel("Confirm password").fill(NEW_PASSWORD);
      await page.keyboard.press("Enter");
      await signedIn(page);
      assert.deepEqual(bridge.callsOf("auth_enrolment_complete"), [{ code: "NEW-42", password: NEW_PASSWORD }]);
      await context.close();
    });
  }

  // A refused code sends the focus back to the code field, which shows its text in clear: what
  // was typed ahead for the new password goes nowhere, nor does the rest of that burst. The
  // person's next burst, after a pause, edits the code.
  it("swallows what was typed ahead while a refused code was checked", async () => {
    const peek = held(() => cmdError("invalid_or_expired_code", "x"));
    const bridge = enrolBridge(0, GOOD);
    bridge.set("auth_enrolment_peek", (a) => (a.code === "ABC-1" ? peek.handler() : GOOD()));
    const { page, context } = await openEnrolment(bridge);
    await page.keyboard.type("ABC-1");
    await page.keyboard.press("Enter");
    await page.keyboard.type(NEW_PASSWORD.slice(0, 6), { delay: 50 });
    peek.open();
    await page.keyboard.type(NEW_PASSWORD.slice(6), { delay: 50 });
    await page.getByText("That code is invalid or expired. Ask your admin for a new one.").waitFor();
    await focusIs(page, "enrol-code");
    assert.equal(await page.getByLabel("Enrolment code").inputValue(), "ABC-1", "the password typed ahead is shown");
    await pause(BURST_PAUSE_MS);
    await page.keyboard.type("23");
    assert.equal(await page.getByLabel("Enrolment code").inputValue(), "ABC-123");
    await page.keyboard.press("Enter");
    await focusIs(page, "new-password");
    assert.deepEqual(bridge.callsOf("auth_enrolment_peek"), [{ code: "ABC-1" }, { code: "ABC-123" }]);
    await context.close();
  });

  it("keeps the focus on Set password & sign in pressed with the pointer", async () => {
    let refuse;
    const bridge = enrolBridge(0, GOOD, () => new Promise((r) => (refuse = r)));
    const { page, context } = await openEnrolment(bridge);
    await page.keyboard.type("NEW-42");
    await page.keyboard.press("Enter");
    await focusIs(page, "new-password");
    await page.keyboard.type(NEW_PASSWORD);
    await page.getByLabel("Confirm password").fill(NEW_PASSWORD);
    await page.getByRole("button", { name: "Set password & sign in" }).click();
    await page.getByRole("button", { name: "Creating account…" }).waitFor();
    assert.equal(await focused(page), "Creating account…", "the focus fell to the page");
    refuse(cmdError("password_policy", "Password does not meet policy: too common"));
    await page.getByText("Password does not meet policy: too common").waitFor();
    await focusIs(page, "new-password");
    await page.keyboard.type("!");
    assert.equal(await page.getByLabel("New password").inputValue(), NEW_PASSWORD + "!");
    assert.equal(bridge.callsOf("auth_enrolment_complete").length, 1);
    await context.close();
  });
});

describe("focus after actions on the pre-app screens", () => {
  it("moves to the next remembered account when one is removed, then to the address", async () => {
    const accounts = ["ann@example.com", "bo@example.com"].map((email, i) => ({ email, lastUsedAt: 10 - i }));
    const { page, context } = await openSignIn(new FakeBridge(), {
      beforeGoto: (p) =>
        p.addInitScript(
          (list) =>
            localStorage.getItem("tavro.rememberedAccounts.v1") ??
            localStorage.setItem("tavro.rememberedAccounts.v1", JSON.stringify({ "tavro-studio.local:443": list })),
          accounts,
        ),
    });
    await page.getByRole("button", { name: "Remove ann@example.com from remembered accounts" }).focus();
    await page.keyboard.press("Enter");
    await focusIs(page, "bo@example.com");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await focusIs(page, "email");
    assert.equal(await page.getByText("Recently signed in").count(), 0);
    await context.close();
  });

  it("keeps the focus on Scan again and Connect, shows the certificate with its heading, and comes back", async () => {
    let scanned;
    const bridge = new FakeBridge({
      box_current: () => null,
      mdns_browse: (_a, n) =>
        n === 1
          ? [{ name: "Studio box", host: "tavro-studio.local", port: 443, public_host: null }]
          : new Promise((r) => (scanned = r)),
      box_fetch_cert: () => CERT,
    });
    const { page, context } = await openApp(env, bridge);
    const heading = page.getByRole("heading", { name: "Connect to your Tavro One" });
    await heading.waitFor();
    await focusIs(page, "Connect to your Tavro One");
    await page.getByRole("button", { name: "Scan again" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Scanning…" }).waitFor();
    assert.equal(await focused(page), "Scanning…");
    scanned([{ name: "Studio box", host: "tavro-studio.local", port: 443, public_host: null }]);
    await focusIs(page, "Scan again");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Connect");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Trust this Tavro One?" }).waitFor();
    await focusIs(page, "Trust this Tavro One?");
    await page.getByRole("button", { name: "Back" }).focus();
    await page.keyboard.press("Enter");
    await heading.waitFor();
    await focusIs(page, "Connect");
    await context.close();
  });

  it("moves to the next recent box when one is removed, then to Scan again", async () => {
    let recents = [recentBox(), recentBox({ name: "Attic", host: "attic.lan" })];
    const bridge = new FakeBridge({
      box_current: () => null,
      box_recents: () => recents,
      box_forget_recent: ({ host }) => (recents = recents.filter((r) => r.host !== host)),
    });
    const { page, context } = await openApp(env, bridge);
    const remove = (name) => page.getByRole("button", { name: `Remove ${name} from recents` });
    await page.getByRole("button", { name: "Scan again" }).waitFor();
    await remove("Office").focus();
    await page.keyboard.press("Enter");
    await focusIs(page, "Attic");
    await remove("Attic").focus();
    await page.keyboard.press("Enter");
    await focusIs(page, "Scan again");
    await context.close();
  });

  // A removal the box refuses leaves the row and the focus on its remove button, whether the
  // list is read again or not; the next removal moves the focus as before.
  for (const reread of [true, false]) {
    it(`keeps the focus on a recent box's remove button when forgetting it fails (list ${reread ? "read again" : "unread"})`, async () => {
      let recents = [recentBox(), recentBox({ name: "Attic", host: "attic.lan" })];
      const bridge = new FakeBridge({
        box_current: () => null,
        box_recents: (_a, n) => (n === 1 || reread ? recents.map((r) => ({ ...r })) : cmdError("network_error", "x")),
        box_forget_recent: ({ host }, n) =>
          n === 1 ? cmdError("internal_error", "disk full") : (recents = recents.filter((r) => r.host !== host)),
      });
      const { page, context } = await openApp(env, bridge);
      const remove = (name) => page.getByRole("button", { name: `Remove ${name} from recents` });
      await page.getByRole("button", { name: "Scan again" }).waitFor();
      await remove("Office").focus();
      await page.keyboard.press("Enter");
      await waitFor(() => bridge.callsOf("box_recents").length === 2, { message: "the list was not read again" });
      await drawn(page);
      assert.equal(await focused(page), "Remove Office from recents");
      assert.equal(await page.getByRole("button", { name: /^Office/ }).count(), 1);
      await page.keyboard.press("Enter");
      await focusIs(page, "Attic");
      await context.close();
    });
  }

  it("shows the box connection with its heading after Connect box in the steps", async () => {
    const { page, context } = await openSignIn(new FakeBridge());
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(page), "Connect box: go back to step 1");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Connect to your Tavro One" }).waitFor();
    await focusIs(page, "Connect to your Tavro One");
    await context.close();
  });

  it("shows the recovery codes with their heading after the code is confirmed", async () => {
    const bridge = new FakeBridge({
      auth_ensure_fresh: () => session(),
      totp_enroll: () => ENROLLMENT,
      totp_confirm: () => ({ recovery_codes: ["1111-2222", "3333-4444"] }),
    });
    const { page, context } = await openApp(env, bridge);
    await focusIs(page, "totp-setup-code");
    await page.keyboard.type("123456");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Recovery codes" }).waitFor();
    await focusIs(page, "Recovery codes");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Copy all");
    await context.close();
  });
});

describe("errors announced as they appear", () => {
  /** The alerts on the page: each announced once (no live region inside or around another). */
  const alerts = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll('[role="alert"]')].map((el) => ({
        text: el.textContent,
        nested: !!el.parentElement.closest('[role="alert"], [role="status"], [aria-live]'),
        inner: !!el.querySelector('[role="alert"], [role="status"], [aria-live]'),
      })),
    );

  it("announces a wrong password and a refused e-mail code, each once", async () => {
    const bridge = new FakeBridge({
      auth_capabilities: () => ({ password: true, otp: true, totp: false, password_min_length: 8 }),
      auth_password_login: () => cmdError("invalid_credentials", "x"),
      auth_request_otp: () => null,
      auth_verify_otp: () => cmdError("invalid_or_expired_code", "x"),
    });
    const { page, context } = await openSignIn(bridge);
    await page.keyboard.type(USER.email);
    await page.keyboard.press("Enter");
    await focusIs(page, "password");
    await page.keyboard.type("wrong");
    await page.keyboard.press("Enter");
    await page.getByRole("alert").getByText("Incorrect email or password").waitFor();
    assert.deepEqual(await alerts(page), [{ text: "Incorrect email or password", nested: false, inner: false }]);
    assert.equal(await focused(page), "password");

    await page.getByRole("button", { name: "Sign in with a code instead" }).click();
    await page.getByRole("button", { name: "Send code" }).click();
    await focusIs(page, "email-code");
    await page.keyboard.type("123456");
    await page.keyboard.press("Enter");
    const text = "That code didn't work. It may be invalid or expired - request a new one.";
    await page.getByRole("alert").getByText(text).waitFor();
    assert.deepEqual(await alerts(page), [{ text, nested: false, inner: false }]);
    assert.equal(await focused(page), "email-code");
    await context.close();
  });
});
