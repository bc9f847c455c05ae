import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  cmdError,
  FakeBridge,
  openApp,
  pauseClock,
  runClockUntil,
  screenshot,
  session,
  useBrowser,
  USER,
} from "./harness.mjs";

const env = useBrowser();

const OTP_CAPS = () => ({ password: true, otp: true, totp: true, password_min_length: 8 });
const submit = (page) => page.locator("form button[type=submit]");

describe("sign-in screen", () => {
  it("identifies the address 350 ms after the last change", async () => {
    const bridge = new FakeBridge();
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => p.clock.install() });
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    await pauseClock(page);
    await page.getByLabel("Email").fill(USER.email);
    await page.clock.runFor(349);
    assert.equal(bridge.callsOf("auth_identify").length, 0);
    await page.clock.runFor(2);
    await page.getByLabel("Password", { exact: true }).waitFor();
    assert.deepEqual(bridge.callsOf("auth_identify"), [{ email: USER.email }]);
    assert.equal(await submit(page).textContent(), "Sign in");
    await page.getByLabel("Remember this account on this device").waitFor();
    await screenshot(page, "sign-in-light");
    await context.close();
  });

  it("identifies first when Enter comes before the timer, then signs in on the second press", async () => {
    const bridge = new FakeBridge({ auth_password_login: () => ({ kind: "session", ...session() }) });
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => p.clock.install() });
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    await pauseClock(page);
    await page.getByLabel("Email").fill(USER.email);
    assert.equal(await submit(page).textContent(), "Continue");
    await page.getByLabel("Email").press("Enter");
    await page.getByLabel("Password", { exact: true }).waitFor();
    assert.equal(bridge.callsOf("auth_password_login").length, 0);
    await page.getByLabel("Password", { exact: true }).fill("pw");
    await page.getByLabel("Password", { exact: true }).press("Enter");
    await page.clock.resume();
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    await context.close();
  });

  it("runs a directory sign-in and gives up after 90 s", async () => {
    const bridge = new FakeBridge({
      auth_identify: () => ({ next: "provider", label: "Contoso Login" }),
      auth_directory_start: () => ({ ticket: "t-1" }),
      auth_directory_poll: () => ({ pending: true }),
    });
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => p.clock.install() });
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    await page.getByLabel("Email").fill("ada@contoso.com");
    const button = page.getByRole("button", { name: "Continue with Contoso Login" });
    await button.waitFor();
    assert.equal(await page.getByLabel("Password", { exact: true }).count(), 0);
    await pauseClock(page);
    await button.click();
    await page.getByText("Finish sign-in in the Microsoft window.").waitFor();
    await page.getByRole("button", { name: "Waiting for Microsoft…" }).waitFor();
    assert.equal(await page.getByLabel("Email").isDisabled(), true);
    await page.clock.runFor(5_000);
    const polls = bridge.callsOf("auth_directory_poll").length;
    assert.ok(polls >= 4 && polls <= 5, `polled ${polls} times in 5 s`);
    assert.deepEqual(bridge.callsOf("auth_directory_poll")[0], { ticket: "t-1" });
    await page.clock.runFor(86_500);
    await page.getByText("That sign-in did not finish. Try again.").waitFor();
    await page.getByRole("button", { name: "Continue with Contoso Login" }).waitFor();
    const after = bridge.callsOf("auth_directory_poll").length;
    await page.clock.runFor(3_000);
    assert.equal(bridge.callsOf("auth_directory_poll").length, after, "polling stopped");
    await context.close();
  });

  it("finishes a directory sign-in and never remembers the address", async () => {
    const bridge = new FakeBridge({
      auth_identify: () => ({ next: "provider", label: "Contoso Login" }),
      auth_directory_start: () => ({ ticket: "t-2" }),
      auth_directory_poll: (_a, n) => (n < 3 ? { pending: true } : { kind: "session", ...session() }),
    });
    const { page, context } = await openApp(env, bridge, {
      beforeGoto: (p) =>
        p.addInitScript(() => {
          if (!localStorage.getItem("seeded")) {
            localStorage.setItem("seeded", "1");
            localStorage.setItem(
              "tavro.rememberedAccounts.v1",
              JSON.stringify({ "tavro-studio.local:443": [{ email: "ada@contoso.com", lastUsedAt: 1 }] }),
            );
          }
        }),
    });
    await page.getByText("Recently signed in").waitFor();
    await page.getByRole("button", { name: "ada@contoso.com", exact: true }).click();
    await page.getByRole("button", { name: "Continue with Contoso Login" }).click();
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    const stored = await page.evaluate(() => localStorage.getItem("tavro.rememberedAccounts.v1"));
    assert.equal(stored, "{}");
    await context.close();
  });

  it("counts down after a rate limit and clears the count on a mode switch", async () => {
    const bridge = new FakeBridge({
      auth_capabilities: OTP_CAPS,
      auth_password_login: () => cmdError("rate_limited", "Rate limit exceeded. Please try again later."),
    });
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => p.clock.install() });
    await page.getByLabel("Email").fill(USER.email);
    await page.getByLabel("Password", { exact: true }).fill("pw");
    await pauseClock(page);
    await submit(page).click();
    await page.getByText("Too many attempts. You can try again shortly.").waitFor();
    assert.equal(await submit(page).textContent(), "Try again in 60s");
    assert.equal(await submit(page).isDisabled(), true);
    // The count goes down a second at a time, each second's timer set once the last is drawn.
    const label = () => submit(page).textContent();
    await runClockUntil(page, async () => (await label()) === "Try again in 1s");
    await runClockUntil(page, async () => (await label()) === "Sign in");
    assert.equal(await submit(page).isDisabled(), false);
    // Again, then leave for the e-mail form and come back: the count is gone.
    await submit(page).click();
    await page.getByText("Try again in 60s").waitFor();
    await page.getByRole("button", { name: "Sign in with a code instead" }).click();
    await page.getByRole("button", { name: "Sign in with a password instead" }).click();
    await page.getByLabel("Password", { exact: true }).waitFor();
    assert.equal(await submit(page).textContent(), "Sign in");
    await context.close();
  });

  it("sends an e-mail code with a 30 s resend cool-down", async () => {
    const bridge = new FakeBridge({
      auth_capabilities: OTP_CAPS,
      auth_request_otp: () => null,
      auth_verify_otp: (a) =>
        a.code === "111111"
          ? cmdError("invalid_or_expired_code", "Invalid or expired code.")
          : { kind: "session", ...session() },
    });
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => p.clock.install() });
    await page.getByRole("button", { name: "Sign in with a code instead" }).click();
    await page.getByLabel("Email").fill(USER.email);
    await pauseClock(page);
    await page.getByRole("button", { name: "Send code" }).click();
    await page.getByRole("heading", { name: "Verify code" }).waitFor();
    const resend = page.getByRole("button", { name: /^Resend/ });
    assert.equal(await resend.textContent(), "Resend in 30s");
    assert.equal(await resend.isDisabled(), true);
    const code = page.getByLabel("Verification Code");
    await code.pressSequentially("1x1-1 1");
    assert.equal(await code.inputValue(), "1111");
    await code.pressSequentially("1111");
    assert.equal(await code.inputValue(), "111111");
    await page.getByRole("button", { name: "Verify & sign in" }).click();
    await page.getByText("That code didn't work. It may be invalid or expired - request a new one.").waitFor();
    assert.equal(await code.inputValue(), "");
    await runClockUntil(page, () => page.getByRole("button", { name: "Resend code" }).count());
    await page.getByRole("button", { name: "Resend code" }).click();
    await page.getByText("Resend in 30s").waitFor();
    assert.equal(bridge.callsOf("auth_request_otp").length, 2);
    await code.fill("12345");
    assert.equal(await page.getByRole("button", { name: "Verify & sign in" }).isDisabled(), true);
    await context.close();
  });

  it("empties both second-factor fields after a wrong code", async () => {
    const bridge = new FakeBridge({
      auth_password_login: () => ({ kind: "mfa_required", pre_auth_token: "pre-9", expires_in: 300 }),
      auth_totp_verify: () => cmdError("invalid_code", "Incorrect code."),
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByLabel("Email").fill(USER.email);
    await page.getByLabel("Password", { exact: true }).fill("pw");
    await submit(page).click();
    await page.getByRole("heading", { name: "Two-factor authentication" }).waitFor();
    await page.getByRole("button", { name: "Go back to step 2" }).waitFor();
    await screenshot(page, "two-factor-step-light");
    await page.getByRole("button", { name: "Use a recovery code instead" }).click();
    await page.getByLabel("Recovery Code").fill("rec-1234");
    await page.getByRole("button", { name: "Use a code instead" }).click();
    await page.getByLabel("Authentication Code").fill("123456");
    await page.getByRole("button", { name: "Verify & sign in" }).click();
    await page.getByText("Incorrect code", { exact: true }).waitFor();
    assert.deepEqual(bridge.callsOf("auth_totp_verify"), [{ preAuthToken: "pre-9", code: "123456" }]);
    assert.equal(await page.getByLabel("Authentication Code").inputValue(), "");
    await page.getByRole("button", { name: "Use a recovery code instead" }).click();
    assert.equal(await page.getByLabel("Recovery Code").inputValue(), "");
    await context.close();
  });

  it("offers the unlock button only while a session is locked", async () => {
    const bridge = new FakeBridge({
      auth_is_locked: () => true,
      auth_biometric_unlock: (_a, n) => (n === 1 ? cmdError("biometric_failed", "Biometric check failed.") : session()),
    });
    const { page, context } = await openApp(env, bridge, { colorScheme: "dark" });
    const unlock = page.getByRole("button", { name: "Sign in with Touch ID" });
    await unlock.waitFor();
    await page.getByText("or use your password").waitFor();
    await screenshot(page, "sign-in-locked-dark");
    await unlock.click();
    await page.getByText("Touch ID didn’t work. Try again, or use your password.").waitFor();
    await unlock.click();
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    await context.close();

    const plain = new FakeBridge();
    const second = await openApp(env, plain);
    await second.page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    assert.equal(await second.page.getByRole("button", { name: "Sign in with Touch ID" }).count(), 0);
    assert.equal(await second.page.getByRole("button", { name: "Sign in with a code instead" }).count(), 0);
    await second.context.close();
  });

  it("signs in with an enrolment code", async () => {
    const bridge = new FakeBridge({
      auth_enrolment_peek: (a) =>
        a.code === "OLD"
          ? cmdError("invalid_or_expired_code", "expired")
          : { email: "new@example.com", expires_at: "" },
      auth_enrolment_complete: () => session({ must_set_password: true }),
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByRole("button", { name: "Have an enrolment code?" }).click();
    await page.getByRole("heading", { name: "Enrolment code" }).waitFor();
    await page.getByLabel("Enrolment code").fill("OLD");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("That code is invalid or expired. Ask your admin for a new one.").waitFor();
    await page.getByLabel("Enrolment code").fill("  NEW-42  ");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Set your password" }).waitFor();
    await page.getByText("Choose a password for new@example.com").waitFor();
    assert.equal(await page.getByText(/^Code expires/).count(), 0);
    await page.getByLabel("New password").fill("Abc1234");
    await page.getByLabel("Confirm password").fill("Abc1234");
    assert.equal(await page.getByRole("button", { name: "Set password & sign in" }).isDisabled(), true);
    await page.getByTestId("strength-meter").waitFor();
    await page.getByLabel("New password").fill("Abc12345");
    await page.getByLabel("Confirm password").fill("Abc12345");
    await screenshot(page, "enrolment-light");
    await page.getByRole("button", { name: "Set password & sign in" }).click();
    // Enrolment sets the password, so no change is demanded whatever the answer says.
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    assert.deepEqual(bridge.callsOf("auth_enrolment_complete"), [{ code: "NEW-42", password: "Abc12345" }]);
    assert.deepEqual(bridge.callsOf("auth_enrolment_peek")[1], { code: "NEW-42" });
    await context.close();
  });

  it("remembers a ticked account across a reload", async () => {
    const bridge = new FakeBridge({ auth_password_login: () => ({ kind: "session", ...session() }) });
    const { page, context } = await openApp(env, bridge);
    await page.getByLabel("Email").fill("Ada@Example.com");
    await page.getByLabel("Password", { exact: true }).fill("pw");
    await page.getByLabel("Remember this account on this device").check();
    await submit(page).click();
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    // Signing out from the settings dialog forgets the box too; the fake box stays saved.
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("heading", { name: "Connect to your Tavro One" }).waitFor();
    await page.reload();
    const row = page.getByRole("button", { name: "ada@example.com", exact: true });
    await row.waitFor();
    await screenshot(page, "sign-in-remembered-light");
    await row.click();
    assert.equal(await page.getByLabel("Email").inputValue(), "ada@example.com");
    await page.getByLabel("Password", { exact: true }).waitFor();
    assert.equal(await page.getByLabel("Remember this account on this device").isChecked(), true);
    await page.getByRole("button", { name: "Remove ada@example.com from remembered accounts" }).click();
    await page.getByText("Recently signed in").waitFor({ state: "detached" });
    await context.close();
  });
});
