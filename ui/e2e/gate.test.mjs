import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  BOX,
  bridgeAnswers,
  cmdError,
  drawn,
  FakeBridge,
  openApp,
  pauseClock,
  screenshot,
  session,
  useBrowser,
  USER,
  waitFor,
} from "./harness.mjs";

const env = useBrowser();

const signIn = async (page, email = USER.email, password = "hunter2!") => {
  await page.getByLabel("Email").fill(email);
  const pw = page.getByLabel("Password", { exact: true });
  await pw.waitFor();
  await pw.fill(password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
};

/** The box's version answer with its minimum application version and enforcement. */
const metaVersion = (min_app_version, enforcement) => ({
  backend_version: "2.3.1",
  os_version: "x",
  min_app_version,
  enforcement,
});

describe("start-up gate", () => {
  for (const scheme of ["light", "dark"]) {
    it(`blocks an out-of-date app before sign-in (${scheme})`, async () => {
      const bridge = new FakeBridge({
        box_meta_version: () => metaVersion(" v0.6.0 ", "block"),
      });
      const { page, context } = await openApp(env, bridge, { colorScheme: scheme });
      await page.getByRole("heading", { name: "This app is out of date" }).waitFor();
      for (const t of ["This app", "0.5.0", "Required", "v0.6.0", "Your Tavro One", "2.3.1"]) {
        await page.getByText(t, { exact: true }).waitFor();
      }
      assert.equal(await page.getByRole("heading", { name: "Sign in to Tavro" }).count(), 0);
      await screenshot(page, `outdated-${scheme}`);
      if (scheme === "light") {
        bridge.set("box_current", () => null);
        await page.getByRole("button", { name: "Connect to a different Tavro One" }).click();
        await page.getByRole("heading", { name: "Connect to your Tavro One" }).waitFor();
        assert.equal(bridge.callsOf("box_clear").length, 1);
        // Nobody was signed in, so nothing was signed out.
        assert.equal(bridge.callsOf("auth_logout").length, 0);
      }
      await context.close();
    });
  }

  it("opens the out-of-date screen on its heading; Check for updates keeps the focus while it checks", async () => {
    let release = () => {};
    const bridge = new FakeBridge({
      box_meta_version: () => metaVersion("0.6.0", "block"),
      // The check at start finds nothing; the one asked for waits until released.
      "plugin:updater|check": (_a, n) => (n === 1 ? null : new Promise((r) => (release = () => r(null)))),
    });
    const context = await env.browser.newContext({ viewport: { width: 800, height: 600 } });
    const { page } = await openApp(env, bridge, { context });
    const focusedText = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        return !el || el === document.body ? "BODY" : `${el.tagName}:${el.textContent.trim()}`;
      });
    const focusIs = (want) => waitFor(async () => (await focusedText()) === want, { message: `focus not on ${want}` });
    await page.getByRole("heading", { name: "This app is out of date" }).waitFor();
    await focusIs("H1:This app is out of date");
    await waitFor(() => bridge.callsOf("plugin:updater|check").length === 1);
    const check = page.getByRole("button", { name: "Check for updates" });
    await check.waitFor();
    await page.keyboard.press("Tab");
    await focusIs("BUTTON:Check for updates");
    await page.keyboard.press("Enter");
    await focusIs("BUTTON:Checking…");
    assert.equal(await page.getByRole("button", { name: "Checking…" }).getAttribute("aria-disabled"), "true");
    await page.keyboard.press("Enter");
    await drawn(page);
    assert.equal(bridge.callsOf("plugin:updater|check").length, 2, "no second check while one runs");
    assert.equal(await focusedText(), "BUTTON:Checking…");
    release();
    await page.getByText("No update is available yet from this app's update service.", { exact: false }).waitFor();
    await focusIs("BUTTON:Check for updates");
    await context.close();
  });

  it("opens /chat with the warn banner after sign-in", async () => {
    const bridge = new FakeBridge({
      box_meta_version: () => metaVersion("0.6.0", "warn"),
      auth_password_login: () => ({ kind: "session", ...session() }),
    });
    const { page, context } = await openApp(env, bridge, { path: "/index.html" });
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/chat");
    await signIn(page);
    await page
      .getByText(
        "This app (0.5.0) is older than the version your Tavro One expects (0.6.0). Some features may not work correctly until you update.",
      )
      .waitFor();
    assert.equal(new URL(page.url()).pathname, "/chat");
    assert.deepEqual(bridge.callsOf("auth_password_login"), [{ email: USER.email, password: "hunter2!" }]);
    await context.close();
  });

  it("keeps the forced password change through refreshes and a reload, then signs out", async () => {
    const bridge = new FakeBridge({
      auth_password_login: () => ({ kind: "session", ...session({ expires_in: 0, must_set_password: true }) }),
      auth_capabilities: () => ({ password: true, otp: false, totp: false, password_min_length: 12 }),
    });
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => p.clock.install() });
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    bridge.set("auth_ensure_fresh", () => session({ expires_in: 0 })); // always says false
    await signIn(page);
    await page.getByRole("heading", { name: "Change password" }).waitFor();
    await page.getByText(`You must set a new password for ${USER.email} before continuing.`).waitFor();
    await page.getByText("At least 12 characters.").waitFor();
    const before = bridge.callsOf("auth_ensure_fresh").length;
    await pauseClock(page);
    await page.clock.runFor(31_000);
    await page.waitForFunction(() => true);
    assert.ok(bridge.callsOf("auth_ensure_fresh").length > before, "a refresh ran");
    await page.getByRole("heading", { name: "Change password" }).waitFor();
    assert.equal(bridge.callsOf("totp_enroll").length, 0, "no enrolment while the change is owed");
    await screenshot(page, "forced-password-light");

    // A reload (the session answers without the demand) still owes the change.
    await page.clock.resume();
    await page.reload();
    await page.getByRole("heading", { name: "Change password" }).waitFor();

    await page.getByLabel("Current (temporary) password").fill("temp-pass");
    await page.getByLabel("New password", { exact: true }).fill("abcdefghijk"); // 11 < 12
    await page.getByLabel("Confirm new password").fill("abcdefghijk");
    assert.equal(await page.getByRole("button", { name: "Save new password" }).isDisabled(), true);
    await page.getByLabel("New password", { exact: true }).fill("Abcdefghijk1");
    await page.getByLabel("Confirm new password").fill("Abcdefghijk2");
    await page.getByText("Passwords don't match").waitFor();
    await page.getByLabel("Confirm new password").fill("Abcdefghijk1");
    bridge.set("auth_change_password", (_a, n) =>
      n === 1 ? cmdError("invalid_credentials", "Invalid email or password.") : null,
    );
    await page.getByRole("button", { name: "Save new password" }).click();
    await page.getByText("Current password is incorrect.").waitFor();
    assert.equal(await page.getByLabel("Current (temporary) password").inputValue(), "temp-pass");
    bridge.set("auth_ensure_fresh", () => null);
    await page.getByRole("button", { name: "Save new password" }).click();
    await page
      .getByText("Password changed. You have been signed out on every device - sign in with your new password.")
      .waitFor();
    assert.deepEqual(bridge.callsOf("auth_change_password")[1], {
      currentPassword: "temp-pass",
      newPassword: "Abcdefghijk1",
    });
    await context.close();
  });

  it("requires the authenticator set-up after sign-in", async () => {
    const enrollment = {
      secret: "JBSWY3DPEHPK3PXP",
      otpauth_uri: "otpauth://totp/Tavro:ada@example.com?secret=JBSWY3DPEHPK3PXP",
    };
    const bridge = new FakeBridge({
      auth_ensure_fresh: () => session(),
      totp_enroll: () => enrollment,
      totp_confirm: (a) =>
        a.code === "12345"
          ? cmdError("upstream_error", "Internal Server Error. Quote this reference when you report it: r-77.")
          : { recovery_codes: ["aaaa-1111", "bbbb-2222", "cccc-3333", "dddd-4444"] },
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByRole("heading", { name: "Set up two-factor authentication" }).waitFor();
    assert.equal(await page.getByLabel("Or enter this secret manually").inputValue(), enrollment.secret);
    await page.getByRole("img", { name: "QR code for your authenticator app" }).waitFor();
    await screenshot(page, "two-factor-light");
    const code = page.getByLabel("6-digit code");
    await code.pressSequentially("12a34b5");
    assert.equal(await code.inputValue(), "12345");
    assert.equal(await page.getByRole("button", { name: "Verify", exact: true }).isDisabled(), true);
    await code.press("Enter");
    await page
      .getByText("Could not check that code. Try again. Quote this reference when you report it: r-77.")
      .waitFor();
    assert.deepEqual(bridge.callsOf("totp_confirm"), [{ code: "12345" }]);
    await code.fill("123456");
    await page.getByRole("button", { name: "Verify", exact: true }).click();
    await page.getByRole("heading", { name: "Recovery codes" }).waitFor();
    await page.getByText("cccc-3333").waitFor();
    await screenshot(page, "recovery-codes-light");
    await page.getByRole("button", { name: "Done" }).click();
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    await context.close();
  });

  it("lets the user in when the enrolment check is refused twice as unauthorized", async () => {
    const bridge = new FakeBridge({
      auth_ensure_fresh: () => session(),
      totp_enroll: () => cmdError("unauthorized", "Authentication required"),
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    assert.equal(bridge.callsOf("totp_enroll").length, 2);
    // The session was read again between the two attempts.
    const order = bridge.calls.map((c) => c.cmd).filter((c) => c === "totp_enroll" || c === "auth_ensure_fresh");
    assert.deepEqual(order.slice(-3), ["totp_enroll", "auth_ensure_fresh", "totp_enroll"]);
    await context.close();
  });

  it("goes back to the box connection from the two-factor step header", async () => {
    const bridge = new FakeBridge({
      auth_ensure_fresh: () => session(),
      totp_enroll: () => ({ secret: "S", otpauth_uri: "otpauth://totp/x?secret=S" }),
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByRole("heading", { name: "Set up two-factor authentication" }).waitFor();
    bridge.set("auth_ensure_fresh", () => null);
    bridge.set("box_current", () => null);
    await page.getByRole("button", { name: "Go back to step 1" }).click();
    await page.getByRole("heading", { name: "Connect to your Tavro One" }).waitFor();
    assert.equal(bridge.callsOf("auth_logout").length, 1);
    assert.equal(bridge.callsOf("box_clear").length, 1);
    await context.close();
  });

  it("redirects / and unknown paths to /chat, and new-chat keeps /chat", async () => {
    const bridge = new FakeBridge({ auth_ensure_fresh: () => session() });
    const { page, context } = await openApp(env, bridge, { path: "/nowhere" });
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    await page.waitForURL((u) => u.pathname === "/chat");
    const entries = await page.evaluate(() => history.length);
    await page.evaluate(() => window.__TAVRO_IPC__.event("new-chat", null));
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/chat");
    assert.equal(await page.evaluate(() => history.length), entries, "no navigation on /chat");
    await context.close();
  });

  it("signs out to the locked sign-in after two empty refreshes", async () => {
    const bridge = new FakeBridge({ auth_ensure_fresh: () => session({ expires_in: 0 }) });
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => p.clock.install() });
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    await pauseClock(page);
    bridge.set("auth_ensure_fresh", () => null);
    bridge.set("auth_is_locked", () => true);
    await page.clock.runFor(30_000);
    // The page has had the empty answer and has done what it does with it.
    await waitFor(
      async () => (await bridgeAnswers(page, "auth_ensure_fresh")) === bridge.callsOf("auth_ensure_fresh").length,
    );
    await drawn(page, { frames: false });
    assert.equal(await page.getByRole("textbox", { name: "Message" }).count(), 1, "one empty answer keeps the user");
    await page.clock.runFor(5_000);
    await page.getByRole("button", { name: "Sign in with Touch ID" }).waitFor();
    assert.equal(bridge.callsOf("auth_ensure_fresh").length, 3);
    await context.close();
  });

  it("answers check-for-updates with one toast", async () => {
    const bridge = new FakeBridge({ "plugin:updater|check": () => null });
    const { page, context } = await openApp(env, bridge);
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    await page.evaluate(() => window.__TAVRO_IPC__.event("check-for-updates", null));
    await page.getByText("Tavro is up to date").waitFor();
    // The page load's background check, then the one asked for.
    assert.equal(bridge.callsOf("plugin:updater|check").length, 2);
    await context.close();
  });
});

export { BOX };
