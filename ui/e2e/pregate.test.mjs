// The pre-app screens as a person meets them: focus while typing and after failures, layout
// that does not jump and fits the window, contrast of every text role in both themes, and
// screenshots of every screen in both themes at the app's window size and at 800x600.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  cmdError,
  drawn,
  fail,
  FakeBridge,
  openApp,
  pauseClock,
  recentBox,
  screenshot,
  session,
  useBrowser,
  USER,
} from "./harness.mjs";
import { installContrast, measureRoles } from "./a11y.mjs";

const env = useBrowser();

const CERT = { sha256_hex: "ab01".repeat(16), subject: "CN=tavro-studio.local", not_after: "2027-03-01 12:00:00 UTC" };
const RECENT = recentBox();
const CODES = Array.from({ length: 10 }, (_, i) => `${String(i).repeat(4)}-${String(9 - i).repeat(4)}`);
const ENROLLMENT = {
  secret: "JBSWY3DPEHPK3PXP",
  otpauth_uri: "otpauth://totp/Tavro:ada@example.com?secret=JBSWY3DPEHPK3PXP",
};
const heading = (page, name) => page.getByRole("heading", { name }).waitFor();

async function identify(page, email = USER.email) {
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).waitFor();
}

/** Every pre-app screen: the bridge it needs and the steps that bring it up. */
const SCREENS = [
  {
    name: "connect",
    handlers: {
      box_current: () => null,
      mdns_browse: () => [
        { name: "Studio box", host: "tavro-studio.local", port: 443, public_host: "box.example.org" },
        { name: null, host: "tavro-attic.local", port: 8443, public_host: null },
      ],
      box_recents: () => [RECENT, { ...RECENT, name: "Old box", host: "old-box.lan", port: 3000 }],
      box_probe_recents: () => [
        { host: "office.lan", port: 443, reachable: true },
        { host: "old-box.lan", port: 3000, reachable: false },
      ],
    },
    go: async (page) => {
      await page.getByText("Cannot reach this Tavro One").waitFor();
      await page.getByRole("button", { name: "Scan again" }).waitFor();
    },
  },
  {
    name: "connect-failed",
    handlers: {
      box_current: () => null,
      mdns_browse: () => cmdError("network_error", "Failed to create mDNS daemon: Daemon not running"),
      box_recents: () => [RECENT],
      box_probe_recents: () => [{ host: "office.lan", port: 443, reachable: true }],
      box_fetch_cert: () => cmdError("network_error", "Could not reach 10.0.0.9:3000: connection refused"),
    },
    go: async (page) => {
      await page.getByText("Could not scan for boxes on this network.").waitFor();
      await page.getByRole("button", { name: "Enter address manually" }).click();
      await page.getByLabel("Address").fill("10.0.0.9");
      await page.getByLabel("Address").press("Enter");
      await page.getByText("connection refused").waitFor();
    },
  },
  {
    name: "certificate",
    handlers: {
      box_current: () => null,
      mdns_browse: () => [{ name: "Studio box", host: "tavro-studio.local", port: 443, public_host: null }],
      box_fetch_cert: () => CERT,
    },
    go: async (page) => {
      await page.getByRole("button", { name: "Connect", exact: true }).click();
      await heading(page, "Trust this Tavro One?");
    },
  },
  {
    name: "sign-in",
    handlers: {
      auth_capabilities: () => ({ password: true, otp: true, totp: true, password_min_length: 8 }),
      auth_password_login: () => cmdError("invalid_credentials", "bad"),
    },
    go: async (page) => {
      await identify(page);
      await page.getByLabel("Password", { exact: true }).fill("wrong");
      await page.getByLabel("Password", { exact: true }).press("Enter");
      await page.getByText("Incorrect email or password").waitFor();
      await page.getByLabel("Password", { exact: true }).fill("Abcdefg1");
    },
  },
  {
    name: "sign-in-locked",
    handlers: { auth_is_locked: () => true },
    go: (page) => page.getByRole("button", { name: "Sign in with Touch ID" }).waitFor(),
  },
  {
    name: "email-code",
    handlers: {
      auth_capabilities: () => ({ password: true, otp: true, totp: true, password_min_length: 8 }),
      auth_request_otp: () => null,
    },
    go: async (page) => {
      await page.getByRole("button", { name: "Sign in with a code instead" }).click();
      await page.getByLabel("Email").fill(USER.email);
      await page.getByRole("button", { name: "Send code" }).click();
      await heading(page, "Verify code");
    },
  },
  {
    name: "second-factor",
    handlers: { auth_password_login: () => ({ kind: "mfa_required", pre_auth_token: "p", expires_in: 300 }) },
    go: async (page) => {
      await identify(page);
      await page.getByLabel("Password", { exact: true }).fill("pw");
      await page.getByLabel("Password", { exact: true }).press("Enter");
      await heading(page, "Two-factor authentication");
    },
  },
  {
    name: "enrol-code",
    handlers: {},
    go: async (page) => {
      await page.getByRole("button", { name: "Have an enrolment code?" }).click();
      await heading(page, "Enrolment code");
    },
  },
  {
    name: "enrol-password",
    handlers: { auth_enrolment_peek: () => ({ email: "new@example.com", expires_at: "2027-01-02T10:20:30Z" }) },
    go: async (page) => {
      await page.getByRole("button", { name: "Have an enrolment code?" }).click();
      await page.getByLabel("Enrolment code").fill("ABC-123");
      await page.getByLabel("Enrolment code").press("Enter");
      await heading(page, "Set your password");
      await page.getByLabel("New password", { exact: true }).fill("Abcdefghij12");
      await page.getByLabel("Confirm password").fill("Abcdefghij1");
    },
  },
  {
    name: "forced-change",
    handlers: { auth_ensure_fresh: () => session({ must_set_password: true }) },
    go: async (page) => {
      await heading(page, "Change password");
      await page.getByLabel("New password", { exact: true }).fill("Abcdefghij12");
      await page.getByLabel("Confirm new password").fill("Abcdefghij1");
    },
  },
  {
    name: "two-factor-setup",
    handlers: { auth_ensure_fresh: () => session(), totp_enroll: () => ENROLLMENT },
    go: (page) => heading(page, "Set up two-factor authentication"),
  },
  {
    name: "recovery-codes",
    handlers: {
      auth_ensure_fresh: () => session(),
      totp_enroll: () => ENROLLMENT,
      totp_confirm: () => ({ recovery_codes: CODES }),
    },
    go: async (page) => {
      await page.getByLabel("6-digit code").fill("123456");
      await page.getByLabel("6-digit code").press("Enter");
      await heading(page, "Recovery codes");
    },
  },
  {
    name: "outdated",
    handlers: {
      box_meta_version: () => ({
        backend_version: "2.3.1",
        os_version: "x",
        min_app_version: "0.6.0",
        enforcement: "block",
      }),
      "plugin:updater|check": () =>
        fail("Could not fetch a valid release JSON from the remote: https://u.example/x: timed out"),
    },
    go: async (page) => {
      await heading(page, "This app is out of date");
      await page.getByRole("button", { name: "Check for updates" }).click();
      await page.getByText("Update failed").waitFor();
    },
  },
];

async function open(screen, colorScheme, viewport = { width: 1280, height: 720 }) {
  const context = await env.browser.newContext({ viewport, colorScheme });
  const { page } = await openApp(env, new FakeBridge(screen.handlers), { context });
  await screen.go(page);
  // Let entrance work (fonts, the QR code, the recents probe, the colour transitions of
  // controls a finished scan enables) settle before measuring.
  await drawn(page, { animations: true });
  return { page, context };
}

describe("pre-app screens in both themes and both sizes", () => {
  for (const screen of SCREENS) {
    for (const scheme of ["light", "dark"]) {
      it(`${screen.name} (${scheme}): fits 1280x720, reads at AA contrast, usable at 800x600`, async () => {
        const { page, context } = await open(screen, scheme);
        await screenshot(page, `pregate-${screen.name}-${scheme}-1280x720`);
        const height = await page.evaluate(() => document.documentElement.scrollHeight);
        assert.ok(height <= 720, `${screen.name} is ${height} px tall at 1280x720`);

        await installContrast(page);
        const roles = await measureRoles(page);
        assert.ok(
          roles.some((r) => r.role === "heading"),
          "the heading was measured",
        );
        const low = roles.filter((r) => r.ratio < r.min);
        assert.deepEqual(
          low.map((r) => `${r.role} "${r.text}" ${r.kind} ${r.ratio.toFixed(2)} < ${r.min}`),
          [],
          `${screen.name} (${scheme})`,
        );
        const field = page.locator("main input:not([readonly]):not([hidden]):not([type=checkbox])").first();
        if ((await field.count()) && (await field.isEnabled())) {
          await field.focus();
          const ring = await field.evaluate((el) => window.__contrast.ring(el));
          assert.ok(ring >= 3, `focus ring ${ring.toFixed(2)} on ${screen.name} (${scheme})`);
        }

        await page.setViewportSize({ width: 800, height: 600 });
        await screenshot(page, `pregate-${screen.name}-${scheme}-800x600`);
        const wide = await page.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(wide <= 800, `no sideways scrolling at 800x600 (${wide} px)`);
        await context.close();
      });
    }
  }
});

describe("focus", () => {
  it("never moves while the person types, even when the address is identified mid-word", async () => {
    const bridge = new FakeBridge();
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => p.clock.install() });
    await heading(page, "Sign in to Tavro");
    await pauseClock(page);
    await page.getByLabel("Email").click();
    await page.keyboard.type("ada@example.co");
    await page.clock.runFor(700);
    await page.getByLabel("Password", { exact: true }).waitFor();
    await page.keyboard.type("m");
    assert.equal(await page.getByLabel("Email").inputValue(), "ada@example.com");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "email");
    // The changed address is identified anew; the password field comes back empty and unfocused.
    await page.clock.runFor(400);
    await page.getByLabel("Password", { exact: true }).waitFor();
    assert.equal(await page.getByLabel("Password", { exact: true }).inputValue(), "");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "email");
    await context.close();
  });

  const describedText = (page, id) =>
    page.evaluate((i) => {
      const el = document.getElementById(i);
      const ids = (el.getAttribute("aria-describedby") || "").split(" ").filter(Boolean);
      return {
        invalid: el.getAttribute("aria-invalid"),
        text: ids.map((d) => document.getElementById(d)?.textContent).join(" "),
      };
    }, id);

  // Each failure: what brings it about, the field that must hold focus, and the error tied to it.
  const FAILURES = [
    {
      name: "wrong password",
      handlers: { auth_password_login: () => cmdError("invalid_credentials", "x") },
      act: async (page) => {
        await identify(page);
        await page.getByLabel("Password", { exact: true }).fill("nope");
        await page.getByLabel("Password", { exact: true }).press("Enter");
      },
      field: "password",
      error: "Incorrect email or password",
    },
    {
      name: "refused second factor",
      handlers: {
        auth_password_login: () => ({ kind: "mfa_required", pre_auth_token: "p", expires_in: 300 }),
        auth_totp_verify: () => cmdError("invalid_code", "x"),
      },
      act: async (page) => {
        await identify(page);
        await page.getByLabel("Password", { exact: true }).fill("pw");
        await page.getByLabel("Password", { exact: true }).press("Enter");
        await page.getByLabel("Authentication Code").fill("123456");
        await page.getByLabel("Authentication Code").press("Enter");
      },
      field: "totp-code",
      error: "Incorrect code",
    },
    {
      name: "unreachable address",
      handlers: {
        box_current: () => null,
        box_fetch_cert: () => cmdError("network_error", "Could not reach that address"),
      },
      act: async (page) => {
        await page.getByRole("button", { name: "Enter address manually" }).click();
        await page.getByLabel("Address").fill("box.lan");
        await page.getByLabel("Address").press("Enter");
      },
      field: "box-address",
      error: "Could not reach that address",
    },
    {
      name: "wrong temporary password",
      handlers: {
        auth_ensure_fresh: () => session({ must_set_password: true }),
        auth_change_password: () => cmdError("invalid_credentials", "x"),
      },
      act: async (page) => {
        await page.getByLabel("Current (temporary) password").fill("temp");
        await page.getByLabel("New password", { exact: true }).fill("Abcdefghij12");
        await page.getByLabel("Confirm new password").fill("Abcdefghij12");
        await page.getByRole("button", { name: "Save new password" }).click();
      },
      field: "current-password",
      error: "Current password is incorrect.",
    },
    {
      name: "expired enrolment code",
      handlers: { auth_enrolment_peek: () => cmdError("invalid_or_expired_code", "x") },
      act: async (page) => {
        await page.getByRole("button", { name: "Have an enrolment code?" }).click();
        await page.getByLabel("Enrolment code").fill("OLD");
        await page.getByLabel("Enrolment code").press("Enter");
      },
      field: "enrol-code",
      error: "That code is invalid or expired. Ask your admin for a new one.",
    },
    {
      name: "refused authenticator code at set-up",
      handlers: {
        auth_ensure_fresh: () => session(),
        totp_enroll: () => ENROLLMENT,
        totp_confirm: () => cmdError("bad_request", "Invalid code"),
      },
      act: async (page) => {
        await page.getByLabel("6-digit code").fill("123456");
        await page.getByLabel("6-digit code").press("Enter");
      },
      field: "totp-setup-code",
      error: "Invalid code",
    },
  ];

  for (const f of FAILURES) {
    it(`returns to the field to fix after a failure: ${f.name}`, async () => {
      const { page, context } = await openApp(env, new FakeBridge(f.handlers));
      await f.act(page);
      await page.getByText(f.error, { exact: true }).waitFor();
      await page.waitForFunction((id) => document.activeElement?.id === id, f.field);
      assert.deepEqual(await describedText(page, f.field), { invalid: "true", text: f.error });
      await context.close();
    });
  }
});

describe("layout", () => {
  it("keeps the heading still when fields appear, and centres the current step", async () => {
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 720 } });
    const { page } = await openApp(env, new FakeBridge(), { context });
    const h = page.getByRole("heading", { name: "Sign in to Tavro" });
    await h.waitFor();
    const before = (await h.boundingBox()).y;
    await identify(page);
    assert.equal((await h.boundingBox()).y, before);
    const circle = await page.locator('[aria-current="step"] span span').first().boundingBox();
    assert.ok(Math.abs(circle.x + circle.width / 2 - 640) <= 1, `step 2 centred at ${circle.x + circle.width / 2}`);
    // Completed steps are named by what they show.
    await page.getByRole("button", { name: /^Connect box/ }).waitFor();
    await context.close();
  });

  it("asks before leaving the recovery codes through the step header", async () => {
    const bridge = new FakeBridge({
      auth_ensure_fresh: () => session(),
      totp_enroll: () => ENROLLMENT,
      totp_confirm: () => ({ recovery_codes: CODES }),
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByLabel("6-digit code").fill("123456");
    await page.getByLabel("6-digit code").press("Enter");
    await heading(page, "Recovery codes");
    await page.getByRole("button", { name: /^Sign in/ }).click();
    await page.getByRole("dialog", { name: "Leave without your recovery codes?" }).waitFor();
    await page.getByRole("button", { name: "Stay" }).click();
    await page.getByText(CODES[3]).waitFor();
    assert.equal(bridge.callsOf("auth_logout").length, 0);
    bridge.set("auth_ensure_fresh", () => null);
    await page.getByRole("button", { name: /^Sign in/ }).click();
    await page.getByRole("button", { name: "Leave" }).click();
    await heading(page, "Sign in to Tavro");
    assert.equal(bridge.callsOf("auth_logout").length, 1);
    await context.close();
  });

  it("shows one spinner while scanning, and says why Connect is disabled", async () => {
    let answer;
    const bridge = new FakeBridge({
      box_current: () => null,
      mdns_browse: () => new Promise((r) => (answer = r)),
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByText("Searching for boxes…").waitFor();
    assert.equal(await page.locator(".animate-spin").count(), 1);
    answer([
      { name: "A", host: "a.local", port: 443, public_host: null },
      { name: "B", host: "b.local", port: 443, public_host: null },
    ]);
    const connect = page.getByRole("button", { name: "Connect", exact: true });
    await connect.waitFor();
    assert.equal(await connect.isDisabled(), true);
    assert.equal(
      await connect.evaluate((b) => document.getElementById(b.getAttribute("aria-describedby"))?.textContent),
      "Select a box above to connect.",
    );
    await page.getByText("Select a box above to connect.").waitFor();
    // Disabled reads as "not yet": the same filled button, paler; no placeholder-like outline.
    const look = () =>
      connect.evaluate((b) => {
        const cs = getComputedStyle(b);
        return { fill: cs.backgroundColor, border: cs.borderTopStyle };
      });
    const disabledLook = await look();
    assert.notEqual(disabledLook.fill, "rgba(0, 0, 0, 0)");
    assert.notEqual(disabledLook.border, "dashed");

    // One "Connect" at a time: with a box picked and the address form opened, the form's.
    const connects = page.getByRole("button", { name: /^Connect/ });
    await page.getByRole("button", { name: /^A/ }).click();
    assert.equal(await connect.isEnabled(), true);
    assert.notEqual((await look()).fill, disabledLook.fill, "enabled, it takes the primary fill");
    await page.getByRole("button", { name: "Enter address manually" }).click();
    await page.getByLabel("Address").fill("10.0.0.9");
    assert.equal(await connects.count(), 1);
    assert.equal(await connects.evaluate((b) => b.form !== null), true, "the form's own button");
    assert.equal(await page.getByRole("button", { name: /^A/ }).getAttribute("aria-pressed"), "false");
    // Picking a found box instead puts its "Connect" back and folds the form away.
    await page.getByRole("button", { name: /^B/ }).click();
    assert.equal(await connects.count(), 1);
    assert.equal(await connect.isEnabled(), true);
    assert.equal(await page.getByLabel("Address").count(), 0);
    await page.getByRole("button", { name: "Enter address manually" }).waitFor();
    await context.close();
  });

  it("gives password managers the account's address on the password-setting forms", async () => {
    for (const [handlers, reach, email] of [
      [
        { auth_ensure_fresh: () => session({ must_set_password: true }) },
        (p) => heading(p, "Change password"),
        USER.email,
      ],
      [
        { auth_enrolment_peek: () => ({ email: "new@example.com", expires_at: "" }) },
        async (p) => {
          await p.getByRole("button", { name: "Have an enrolment code?" }).click();
          await p.getByLabel("Enrolment code").fill("C");
          await p.getByLabel("Enrolment code").press("Enter");
          await heading(p, "Set your password");
        },
        "new@example.com",
      ],
    ]) {
      const { page, context } = await openApp(env, new FakeBridge(handlers));
      await reach(page);
      const username = page.locator('form input[autocomplete="username"]');
      assert.equal(await username.inputValue(), email);
      // No expiry from the box: no expiry line.
      assert.equal(await page.getByText(/^Code expires/).count(), 0);
      await context.close();
    }
  });
});
