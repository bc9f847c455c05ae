// Browser harness: Debian's chromium driven by playwright-core, the built interface on a
// loopback server, and a fake native bridge that speaks the shell's IPC protocol.
import { after, afterEach, before } from "node:test";
import { chromium } from "playwright-core";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startServer } from "./server.mjs";
import { refusalOf } from "./contract.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = join(here, "..", "dist");
// Screenshots are for a person to look at; nothing compares them, so they are taken only when
// this names a folder (`TAVRO_E2E_SCREENSHOTS=artifacts npm run test:e2e`).
export const SCREENSHOTS = process.env.TAVRO_E2E_SCREENSHOTS ? resolve(process.env.TAVRO_E2E_SCREENSHOTS) : null;
const CHROMIUM = process.env.TAVRO_CHROMIUM ?? "/usr/bin/chromium";

/** A failure answer: `error` is a {code, message} record or a refusal string. */
export const fail = (error) => ({ __fail: error });
export const cmdError = (code, message) => fail({ code, message });

export const BOX = {
  name: "Studio box",
  host: "tavro-studio.local",
  port: 443,
  scheme: "https",
  pinned: true,
  lan_host: "tavro-studio.local",
  public_host: null,
};
/** A recent box as box_recents lists it; `over` changes fields. */
export const recentBox = (over = {}) => ({
  name: "Office",
  host: "office.lan",
  port: 443,
  scheme: "https",
  pinned: true,
  lan_host: null,
  public_host: null,
  ...over,
});
export const USER = { id: "u-1", email: "ada@example.com", name: "Ada Lovelace" };
export const session = (over = {}) => ({ user: USER, expires_in: 900, must_set_password: false, ...over });

export function defaultHandlers() {
  return {
    box_current: () => BOX,
    box_recents: () => [],
    box_probe_recents: () => [],
    mdns_browse: () => [],
    box_meta_version: () => ({
      backend_version: "1.4.0",
      os_version: "TavroOS 3",
      min_app_version: "0.1.0",
      enforcement: "warn",
    }),
    "plugin:app|version": () => "0.5.0",
    auth_ensure_fresh: () => null,
    auth_is_locked: () => false,
    auth_debug_snapshot: () => null,
    auth_capabilities: () => ({ password: true, otp: false, totp: false, password_min_length: 8 }),
    auth_identify: () => ({ next: "password" }),
    totp_enroll: () => fail({ code: "bad_request", message: "TOTP already enabled" }),
    auth_logout: () => null,
    box_clear: () => null,
  };
}

// Calls the native side would have refused (ipc-contract.json), by the bridges of the running
// test: each fails the test, whatever the page made of the refusal.
const refused = [];
afterEach(() => {
  const found = refused.splice(0);
  if (found.length > 0)
    throw new Error(`the native side would refuse these calls:\n${found.map((r) => `  ${r}`).join("\n")}`);
});

// Answers held at a gate the test never opened: answered at the gate's deadline, or at the
// test's end; each fails the test.
const overdue = [];
const stillHeld = new Set();
afterEach(() => {
  for (const call of stillHeld) call.let(`${call.what}, still held when the test ended`);
  const found = overdue.splice(0);
  if (found.length > 0)
    throw new Error(`held answers the test never let go:\n${found.map((o) => `  ${o}`).join("\n")}`);
});

/**
 * A gate for a command's answers, so that the test acts while the box's work runs instead of
 * racing a delay. `handler` (a bridge handler: `overrides: { cmd: gate.handler }`) holds every
 * call `when` picks (all by default; the others answer at once) until `open()`, then gives
 * `answer`'s: as the box had it then, or, `asked`, as it had it when asked (a list read before a
 * rewind that lands meanwhile). Once open the gate stays open; `let(i)` lets only the i-th held
 * call (from 0) through. `reached(n)` resolves once `n` calls have come to it. A call held
 * `deadline` ms is answered then, and fails the test.
 *
 *   const deleting = held(account.handlers().chat_uploads_delete);
 *   ... overrides: { chat_uploads_delete: deleting.handler } ...
 *   ... press Delete; await deleting.reached(1); look at the busy row ...
 *   deleting.open();
 */
export function held(answer, { deadline = 30_000, when = () => true, asked = false } = {}) {
  let open;
  const opened = new Promise((r) => (open = r));
  const calls = [];
  return {
    handler: async (...args) => {
      if (!when(args[0])) return answer(...args);
      const call = { what: JSON.stringify(args[0])?.slice(0, 200) };
      const own = new Promise((r) => (call.go = r));
      calls.push(call);
      const early = asked ? structuredClone(await answer(...args)) : undefined;
      const late = new Promise((r) => {
        call.let = (why) => {
          overdue.push(why);
          r();
        };
      });
      const timer = setTimeout(() => call.let(`${call.what}, held ${deadline} ms`), deadline);
      stillHeld.add(call);
      await Promise.race([opened, own, late]);
      clearTimeout(timer);
      stillHeld.delete(call);
      return asked ? early : answer(...args);
    },
    open: () => open(),
    let: (i) => calls[i].go(),
    /** Resolves once `n` calls have come to the gate (held or let through); fails after `timeout` ms. */
    reached: (n = 1, { timeout = 30_000 } = {}) =>
      waitFor(() => calls.length >= n, { timeout, message: `the gate did not get ${n} calls` }),
    get calls() {
      return calls.length;
    },
  };
}

/** Scripted answers per command; records every call in order. */
export class FakeBridge {
  constructor(overrides = {}) {
    this.handlers = { ...defaultHandlers(), ...overrides };
    this.calls = [];
    this.refusals = [];
    this.expected = new Set();
  }
  /** Refusals of `cmd` are what the test is about: they do not fail it. */
  expectRefusals(cmd) {
    this.expected.add(cmd);
  }
  set(cmd, handler) {
    this.handlers[cmd] = handler;
  }
  callsOf(cmd) {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
  /** The reply as the native side sends it: the JSON text of {ok, value|error}. */
  async handle(msg) {
    return JSON.stringify(await this.answer(msg));
  }
  async answer(msg) {
    const { cmd, args } = msg;
    // Refused before any body runs, as the native side does.
    const refusal = refusalOf(cmd, args);
    if (refusal !== null) {
      this.refusals.push({ cmd, args, refusal });
      if (!this.expected.has(cmd)) refused.push(`${cmd} ${JSON.stringify(args)?.slice(0, 300)}: ${refusal}`);
      return { ok: false, error: refusal };
    }
    this.calls.push({ cmd, args, at: Date.now() });
    const h = this.handlers[cmd];
    if (!h) return { ok: false, error: `Command ${cmd} not found` };
    try {
      const value = await h(args, this.callsOf(cmd).length);
      if (value && typeof value === "object" && "__fail" in value) return { ok: false, error: value.__fail };
      return { ok: true, value: value === undefined ? null : value };
    } catch (e) {
      return { ok: false, error: String(e) };
    }
  }
}

const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-default-apps",
  "--disable-extensions",
];

/**
 * One browser and server for the calling test file, started before its first test and closed
 * after its last. The returned object is filled in when the browser is up.
 */
export function useBrowser() {
  const env = {};
  before(async () => {
    Object.assign(env, await launch());
  });
  after(async () => {
    await env.close?.();
  });
  return env;
}

export async function launch() {
  // playwright gives every launch a fresh temporary --user-data-dir of its own.
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  const server = await startServer(DIST);
  return {
    browser,
    server,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/**
 * Opens the interface in a fresh context with the fake bridge installed before any page
 * script runs. Returns the page and the bridge.
 */
export async function openApp(env, bridge, { path = "/", colorScheme = "light", context: existing, beforeGoto } = {}) {
  const context = existing ?? (await env.browser.newContext({ viewport: { width: 1100, height: 800 }, colorScheme }));
  const page = await context.newPage();
  page.on("pageerror", (e) => console.error("[page error]", e.message));
  await page.exposeBinding("__fakeBridgeCall", (_source, msg) => bridge.handle(msg));
  await page.addInitScript(() => {
    window.__TAVRO_IPC__ = window.__TAVRO_IPC__ || {};
    window.webkit = {
      messageHandlers: {
        tavro: {
          // The real handler copies the message structurally, or takes it as JSON text when the
          // page sends text (calls with a file); a JSON round trip does the same here.
          postMessage: (msg) => {
            const m = typeof msg === "string" ? JSON.parse(msg) : JSON.parse(JSON.stringify(msg));
            // What the page has asked and the answers it has got, by command: a test waits on
            // them (bridgeAnswers, answeredAndDrawn).
            const asked = (window.__bridgeAsked ??= {});
            asked[m.cmd] = (asked[m.cmd] ?? 0) + 1;
            const answers = (window.__bridgeAnswers ??= {});
            const answer = window.__fakeBridgeCall(m);
            answer.finally(() => (answers[m.cmd] = (answers[m.cmd] ?? 0) + 1)).catch(() => {});
            return answer;
          },
        },
      },
    };
  });
  if (beforeGoto) await beforeGoto(page);
  await page.goto(env.server.url + path);
  return { page, context };
}

/**
 * How many answers to `cmd` the page has got from the bridge. The page's own handling of an
 * answer runs after it is counted: wait for `drawn` next to see what it did.
 */
export const bridgeAnswers = (page, cmd) => page.evaluate((c) => window.__bridgeAnswers?.[c] ?? 0, cmd);

/**
 * Waits until the page has got an answer to everything it asked of the bridge and has drawn what
 * followed, with nothing asked meanwhile: what the page does in answer to the box has been done.
 */
export async function answeredAndDrawn(page, { timeout = 30_000 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const settled = await page.waitForFunction(
      () => {
        const asked = window.__bridgeAsked ?? {};
        const got = window.__bridgeAnswers ?? {};
        return Object.keys(asked).every((c) => (got[c] ?? 0) === asked[c]) && JSON.stringify(asked);
      },
      null,
      { timeout: Math.max(1, deadline - Date.now()) },
    );
    const asked = await settled.jsonValue();
    await drawn(page);
    if ((await page.evaluate(() => JSON.stringify(window.__bridgeAsked ?? {}))) === asked) return;
  }
}

/** Emits a native event into the page, as the shell does. */
export function emitEvent(page, name, payload = null) {
  return page.evaluate(([n, p]) => window.__TAVRO_IPC__.event(n, p), [name, payload]);
}

/**
 * Waits until the page has drawn what it had pending: its fonts, two frames, and the tasks
 * queued before (React's scheduled renders and effects). A reaction to anything that came before
 * has shown by then. With `animations`, finite animations and transitions have ended too.
 * With a paused page clock, which holds the frames, pass `frames: false`: the tasks queued before
 * (a render scheduled meanwhile) still run.
 */
export function drawn(page, { animations = false, frames = true, timeout = 30_000 } = {}) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the page was not drawn within ${timeout} ms`)), timeout);
  });
  const drawing = page.evaluate(
    async ([animations, frames]) => {
      await document.fonts.ready;
      if (animations) {
        const finite = document
          .getAnimations()
          .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().endTime !== Infinity);
        await Promise.all(finite.map((a) => a.finished.catch(() => null)));
      }
      if (frames) await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      await new Promise((r) => {
        const c = new MessageChannel();
        c.port1.onmessage = () => r();
        c.port2.postMessage(null);
      });
    },
    [animations, frames],
  );
  drawing.catch(() => null); // a page closed after the deadline must not fail the run
  return Promise.race([drawing, late]).finally(() => clearTimeout(timer));
}

/** Writes `<name>.png` into the screenshot folder once the page is drawn; nothing when none is set. */
export async function screenshot(page, name, { fullPage = true } = {}) {
  if (!SCREENSHOTS) return;
  mkdirSync(SCREENSHOTS, { recursive: true });
  await drawn(page, { animations: true });
  await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`), fullPage });
}

/** Polls `predicate` until it gives a true value, which it returns; fails after `timeout` ms. */
export async function waitFor(predicate, { timeout = 30_000, interval = 20, message = "waitFor timed out" } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await predicate();
    if (v) return v;
    if (Date.now() > end) throw new Error(message);
    await new Promise((r) => setTimeout(r, interval));
  }
}

/** Stops the page's (installed) clock at its current time so tests can step it. */
export async function pauseClock(page) {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1000);
}

/**
 * Moves the page's installed clock `step` ms at a time until `reached()` gives a true value, which
 * it returns; fails after `timeout` ms of real time. For a page that sets its next timer only once
 * it has drawn the last one's work (a count-down a second at a time): one long jump fires each
 * timer once at most, and a step taken before the page has set its timer only moves the time, so
 * the steps go on until the sign shows, not for a count of them.
 */
export function runClockUntil(page, reached, { step = 1000, timeout = 30_000, message } = {}) {
  return waitFor(async () => (await reached()) || void (await page.clock.runFor(step)), {
    timeout,
    message: message ?? "the page clock ran on and the sign did not show",
  });
}

/** Lets the page settle: pending bridge answers and renders, without moving a paused clock. */
export async function settle(page, rounds = 3) {
  for (let i = 0; i < rounds; i++)
    await page.evaluate(() => new Promise((r) => (requestAnimationFrame ? queueMicrotask(r) : r())));
}
