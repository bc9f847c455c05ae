// The table "a press acts once" (busy-table.mjs): the sign-in screen's controls, and those of the
// screens the gate shows before the application (enrolment, forced password change, two-factor
// set-up).
import { FakeBridge, USER, openApp, runClockUntil, session, useBrowser } from "./harness.mjs";
import { button, composer, dialog, password, pressOnceTable, signInScreen, slow } from "./busy-table.mjs";

const env = useBrowser();

const OTP_CAPS = () => ({ password: true, otp: true, totp: false, password_min_length: 8 });
const ENROLLMENT = {
  secret: "JBSWY3DPEHPK3PXP",
  otpauth_uri: "otpauth://totp/Tavro:ada@example.com?secret=JBSWY3DPEHPK3PXP",
};
const signInHeading = (page) => page.getByRole("heading", { name: "Sign in to Tavro" });

/** A screen the gate shows before the application, once `heading` is drawn. */
async function gateScreen(handlers, heading) {
  const bridge = new FakeBridge(handlers);
  const { page, context } = await openApp(env, bridge);
  await page.getByRole("heading", { name: heading }).waitFor();
  return { page, context, bridge };
}

/** The e-mail code step, the code sent. */
async function codeStep(page) {
  await button(page, "Sign in with a code instead").click();
  await page.getByLabel("Email").fill(USER.email);
  await button(page, "Send code").click();
  await page.getByRole("heading", { name: "Verify code" }).waitFor();
}

/** The enrolment form; with `checked`, its password step with both fields filled. */
async function enrolment(page, checked) {
  await button(page, "Have an enrolment code?").click();
  await page.getByLabel("Enrolment code").fill("NEW-42");
  if (!checked) return;
  await button(page, "Continue").click();
  await page.getByLabel("New password").fill("Abc12345");
  await page.getByLabel("Confirm password").fill("Abc12345");
}

/** Leaves the enrolment form for the sign-in and opens it again. */
async function enrolmentAgain(page) {
  await button(page, "Back to sign in").click();
  await button(page, "Have an enrolment code?").click();
}

const enrolmentHandlers = (slowed) => ({
  auth_enrolment_peek: () => ({ email: "new@example.com", expires_at: "" }),
  auth_enrolment_complete: () => session(),
  [slowed.cmd]: slow(slowed.answer),
});

const ROWS = [
  {
    // Its links are disabled while it runs, and going back to step 1 forgets the box: no way out
    // and back in while it runs.
    name: "sign-in: Sign in",
    open: () => signInScreen(env, { auth_password_login: slow(() => ({ kind: "session", ...session() })) }),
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
    open: () => signInScreen(env, { auth_identify: slow(() => ({ next: "password" })) }, [USER.email]),
    control: (page) => button(page, USER.email),
    works: ["auth_identify"],
    done: (page) => password(page).waitFor(),
    keeps: null,
    sets: { email: USER.email },
    lands: "password",
  },
  {
    // As Sign in: the link back to the password form is disabled while it runs.
    name: "sign-in: Send code",
    open: () => signInScreen(env, { auth_capabilities: OTP_CAPS, auth_request_otp: slow(() => null) }),
    control: async (page) => {
      await button(page, "Sign in with a code instead").click();
      await page.getByLabel("Email").fill(USER.email);
      return button(page, "Send code");
    },
    works: ["auth_request_otp"],
    done: (page) => page.getByRole("heading", { name: "Verify code" }).waitFor(),
  },
  {
    // "Use a different email" is disabled while it runs.
    name: "sign-in: Verify & sign in (e-mail code)",
    open: () =>
      signInScreen(env, {
        auth_capabilities: OTP_CAPS,
        auth_request_otp: () => null,
        auth_verify_otp: slow(() => ({ kind: "session", ...session() })),
      }),
    control: async (page) => {
      await codeStep(page);
      await page.getByLabel("Verification Code").fill("123456");
      return button(page, "Verify & sign in");
    },
    works: ["auth_verify_otp", "totp_enroll"],
    done: (page) => composer(page).waitFor(),
  },
  {
    // "Use a different email" is disabled while it runs.
    name: "sign-in: Resend code",
    open: async () => {
      const opened = await signInScreen(env, {
        auth_capabilities: OTP_CAPS,
        auth_request_otp: (_a, n) => (n === 1 ? null : slow(() => null)()),
      });
      await opened.page.clock.install();
      return opened;
    },
    control: async (page) => {
      await codeStep(page);
      // The cool-down after the first code has started; then it runs out, a second at a time.
      await page.getByRole("button", { name: /^Resend in \d+s$/ }).waitFor();
      const resend = button(page, "Resend code");
      await runClockUntil(page, () => resend.count(), { message: "the cool-down after the first code did not end" });
      return resend;
    },
    works: ["auth_request_otp"],
    done: (page) => page.getByRole("button", { name: /^Resend in/ }).waitFor(),
  },
  {
    // Going back to step 2 leaves the second factor; it comes back only with a new sign-in, which
    // the form refuses while this runs.
    name: "sign-in: the second factor's Verify & sign in",
    open: () =>
      signInScreen(env, {
        auth_password_login: () => ({ kind: "mfa_required", pre_auth_token: "pre-9", expires_in: 300 }),
        auth_totp_verify: slow(() => session()),
      }),
    control: async (page) => {
      await page.getByLabel("Email").fill(USER.email);
      await password(page).fill("correct horse");
      await button(page, "Sign in").click();
      await page.getByLabel("Authentication Code").fill("123456");
      return button(page, "Verify & sign in");
    },
    works: ["auth_totp_verify", "totp_enroll"],
    done: (page) => composer(page).waitFor(),
  },
  {
    name: "sign-in: Sign in with Touch ID",
    open: () =>
      signInScreen(env, {
        auth_capabilities: OTP_CAPS,
        auth_is_locked: () => true,
        auth_biometric_unlock: slow(() => session()),
      }),
    control: (page) => button(page, "Sign in with Touch ID"),
    works: ["auth_biometric_unlock", "totp_enroll"],
    done: (page) => composer(page).waitFor(),
    // The code form and back: the mode links stay open while Touch ID runs.
    leave: async (page) => {
      await button(page, "Sign in with a code instead").click();
      await button(page, "Sign in with a password instead").click();
      return page.getByRole("button", { name: "Waiting for Touch ID…" });
    },
  },
  {
    // Sign out is disabled while it saves, and the screen has no other way out.
    name: "forced password change: Save new password",
    open: () =>
      gateScreen(
        { auth_ensure_fresh: () => session({ must_set_password: true }), auth_change_password: slow(() => null) },
        "Change password",
      ),
    control: async (page) => {
      await page.getByLabel("Current (temporary) password").fill("temp-pass");
      await page.getByLabel("New password", { exact: true }).fill("Abcdefghijk1");
      await page.getByLabel("Confirm new password").fill("Abcdefghijk1");
      return button(page, "Save new password");
    },
    works: ["auth_change_password"],
    done: (page) => signInHeading(page).waitFor(),
  },
  {
    // Leaving signs out: coming back is a new sign-in, and a new set-up.
    name: "two-factor set-up: Verify",
    open: () =>
      gateScreen(
        {
          auth_ensure_fresh: () => session(),
          totp_enroll: () => ENROLLMENT,
          totp_confirm: slow(() => ({ recovery_codes: ["aaaa-1111", "bbbb-2222"] })),
        },
        "Set up two-factor authentication",
      ),
    control: async (page) => {
      await page.getByLabel("6-digit code").fill("123456");
      return button(page, "Verify");
    },
    works: ["totp_confirm"],
    done: (page) => page.getByRole("heading", { name: "Recovery codes" }).waitFor(),
  },
  {
    // The question cannot be closed while it signs out (Stay is disabled), and nothing else is
    // reachable behind it.
    name: "two-factor set-up: Leave without the recovery codes",
    open: () =>
      gateScreen(
        {
          auth_ensure_fresh: () => session(),
          totp_enroll: () => ENROLLMENT,
          totp_confirm: () => ({ recovery_codes: ["aaaa-1111", "bbbb-2222"] }),
          auth_logout: slow(() => null),
        },
        "Set up two-factor authentication",
      ),
    control: async (page) => {
      await page.getByLabel("6-digit code").fill("123456");
      await button(page, "Verify").click();
      await page.getByRole("heading", { name: "Recovery codes" }).waitFor();
      await page.getByRole("button", { name: "Sign in: go back to step 2" }).click();
      return button(dialog(page), "Leave");
    },
    works: ["auth_logout"],
    done: (page) => signInHeading(page).waitFor(),
  },
  {
    name: "enrolment: Continue",
    open: () =>
      signInScreen(
        env,
        enrolmentHandlers({
          cmd: "auth_enrolment_peek",
          answer: () => ({ email: "new@example.com", expires_at: "" }),
        }),
      ),
    control: async (page) => {
      await enrolment(page, false);
      return button(page, "Continue");
    },
    works: ["auth_enrolment_peek"],
    done: (page) => page.getByLabel("New password").waitFor(),
    // What is typed while the code is checked is the new password.
    lands: "new-password",
    landed: "ab c",
    leave: async (page) => {
      await enrolmentAgain(page);
      return page.getByRole("button", { name: "Checking…" });
    },
  },
  {
    name: "enrolment: Set password & sign in",
    open: () => signInScreen(env, enrolmentHandlers({ cmd: "auth_enrolment_complete", answer: () => session() })),
    control: async (page) => {
      await enrolment(page, true);
      return button(page, "Set password & sign in");
    },
    works: ["auth_enrolment_complete", "totp_enroll"],
    done: (page) => composer(page).waitFor(),
    leave: async (page) => {
      await enrolmentAgain(page);
      return page.getByRole("button", { name: "Creating account…" });
    },
  },
];

pressOnceTable(ROWS);
