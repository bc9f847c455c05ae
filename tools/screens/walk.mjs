#!/usr/bin/env node
// The screenshot walk-through: the real application (the build's `tavro`) on a private Xvfb
// display against the fake box (`tavro_screens_box`), driven through WebKitWebDriver with the
// keyboard the way a person would, in the light and the dark theme at 1280x720 and 800x600.
// Saves <out>/<theme>-<size>/NN-name.png, a report.json beside them and <out>/report.md with
// what the keyboard could not reach and the layout checks of each screen.
//
//   node tools/screens/walk.mjs [--build build] [--out /work/screens] [--only light-1280x720,...]
//                               [--scenario out-of-date,...] [--no-audit]
// Needs Xvfb, WebKitWebDriver, dbus-run-session and gnome-keyring (the app seals
// its session with a key from a private keyring started here).
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { FOCUS_LOST, LAYOUT_CHECKS, PAGE_HELPERS } from "./checks.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const BUILD = resolve(option("--build", join(root, "build")));
const OUT = resolve(option("--out", "/work/screens"));
const ONLY = option("--only", "")
  .split(",")
  .filter((s) => s);
const SCENARIO = option("--scenario", "")
  .split(",")
  .filter((s) => s);
const AUDIT = !process.argv.includes("--no-audit");
const APP = join(BUILD, "src", "app", "tavro");
const BOX = join(BUILD, "tools", "screens", "tavro_screens_box");

// The session is sealed with a key from the keyring: run in a private one.
if (!process.env.TAVRO_TEST_PRIVATE_KEYRING) {
  const r = spawnSync(
    join(root, "tests", "auth", "with_private_keyring.sh"),
    [
      process.execPath,
      fileURLToPath(import.meta.url),
      ...process.argv.slice(2),
    ],
    { stdio: "inherit" },
  );
  process.exit(r.status ?? 1);
}

const KEY = {
  Tab: "\uE004",
  Enter: "\uE007",
  Escape: "\uE00C",
  Shift: "\uE008",
  Space: "\uE00D",
  ArrowUp: "\uE013",
  ArrowDown: "\uE015",
  ArrowLeft: "\uE012",
  ArrowRight: "\uE014",
  Backspace: "\uE003",
  Home: "\uE011",
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** Keys that act on the focused control (and after which the focus is checked). */
const ACTING_KEYS = ["Enter", "Space", "Escape"];

function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
    s.on("error", rej);
  });
}

/** Starts Xvfb on a free display; resolves to {display, stop}. */
function startXvfb() {
  return new Promise((res, rej) => {
    const x = spawn(
      "Xvfb",
      ["-displayfd", "3", "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
      {
        stdio: ["ignore", "ignore", "ignore", "pipe"],
      },
    );
    let text = "";
    x.stdio[3].on("data", (d) => {
      text += d.toString();
      if (text.includes("\n"))
        res({ display: `:${text.trim()}`, stop: () => x.kill("SIGTERM") });
    });
    x.on("exit", (c) => rej(new Error(`Xvfb exited (${c})`)));
    setTimeout(() => rej(new Error("Xvfb did not start")), 20000);
  });
}

/** The fake box with `args`; resolves to {port, stop}. */
function startBox(args) {
  return new Promise((res, rej) => {
    const b = spawn(BOX, args, { stdio: ["pipe", "pipe", "inherit"] });
    let text = "";
    b.stdout.on("data", (d) => {
      text += d.toString();
      const m = text.match(/^(\d+)\n/);
      if (m) res({ port: Number(m[1]), stop: () => b.stdin.end() });
    });
    b.on("exit", (c) => rej(new Error(`fake box exited (${c})`)));
    setTimeout(() => rej(new Error("fake box did not start")), 20000);
  });
}

class Driver {
  constructor(port, proc) {
    this.base = `http://127.0.0.1:${port}`;
    this.proc = proc;
  }
  static async start(env) {
    const port = await freePort();
    const proc = spawn("WebKitWebDriver", [`--port=${port}`, "--host=local"], {
      env: { ...process.env, ...env },
      stdio: "ignore",
      detached: true,
    });
    const d = new Driver(port, proc);
    for (let i = 0; i < 200; i++) {
      try {
        const r = await fetch(`${d.base}/status`, {
          signal: AbortSignal.timeout(1000),
        });
        if (r.ok) return d;
      } catch {
        // not up yet
      }
      await sleep(50);
    }
    d.stop();
    throw new Error("WebKitWebDriver did not start");
  }
  stop() {
    try {
      process.kill(-this.proc.pid, "SIGTERM");
    } catch {
      // gone
    }
  }
  async req(method, path, body, timeout = 60000) {
    const r = await fetch(this.base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeout),
    });
    const j = await r.json().catch(() => null);
    if (!r.ok)
      throw new Error(
        `${method} ${path}: ${r.status} ${JSON.stringify(j?.value ?? j).slice(0, 300)}`,
      );
    return j?.value;
  }
}

/** One application window: a fresh data directory, a fake box and a WebDriver session. */
class App {
  /** `shots` is the variant's list of screenshots, shared by its scenarios (for the numbering). */
  constructor(variant, problems, shots) {
    this.variant = variant;
    this.problems = problems;
    this.shots = shots;
  }

  async open({ boxArgs = [], saveBox = false, display }) {
    this.box = await startBox(boxArgs);
    this.data = mkdtempSync(join(tmpdir(), "tavro-screens-"));
    if (saveBox)
      writeFileSync(
        join(this.data, "box.json"),
        JSON.stringify({
          name: "Fake",
          host: "127.0.0.1",
          port: this.box.port,
          scheme: "http",
        }),
      );
    this.env = {
      DISPLAY: display,
      TAVRO_DATA_DIR: this.data,
      NO_AT_BRIDGE: "1",
      GTK_THEME: this.variant.theme === "dark" ? "Adwaita:dark" : "Adwaita",
    };
    this.driver = await Driver.start(this.env);
    const s = await this.driver.req(
      "POST",
      "/session",
      {
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary: APP, args: ["--automation"] },
          },
        },
      },
      120000,
    );
    this.session = s.sessionId;
    await this.waitFor(
      () => this.exec("return document.readyState === 'complete'"),
      30000,
      "page load",
    );
    // What the system theme gives, then the app's own choice (stored by the interface).
    this.systemDark = await this.exec(
      "return matchMedia('(prefers-color-scheme: dark)').matches",
    );
    await this.exec(
      "localStorage.setItem('theme', arguments[0]); location.reload();",
      [this.variant.theme],
    );
    await sleep(300);
    await this.waitFor(
      () => this.exec("return document.readyState === 'complete'"),
      30000,
      "reload",
    );
    await this.resize();
  }

  async close() {
    try {
      if (this.session)
        await this.driver.req(
          "DELETE",
          `/session/${this.session}`,
          undefined,
          20000,
        );
    } catch {
      // the driver goes anyway
    }
    this.driver?.stop();
    this.box?.stop();
    if (this.data) rmSync(this.data, { recursive: true, force: true });
  }

  /** Makes the page (the web view under the menu bar) exactly the variant's size. */
  async resize() {
    const { width, height } = this.variant;
    for (let i = 0; i < 3; i++) {
      const inner = await this.exec("return [innerWidth, innerHeight]");
      if (inner[0] === width && inner[1] === height) return;
      const rect = await this.driver.req(
        "GET",
        `/session/${this.session}/window/rect`,
      );
      await this.driver.req("POST", `/session/${this.session}/window/rect`, {
        width: rect.width + width - inner[0],
        height: rect.height + height - inner[1],
      });
      await sleep(400);
    }
    const inner = await this.exec("return [innerWidth, innerHeight]");
    if (inner[0] !== width || inner[1] !== height)
      this.problem(
        "window",
        `the page is ${inner[0]}x${inner[1]}, not ${width}x${height}`,
      );
  }

  problem(screen, text) {
    // A control seen both in a screenshot and on the keyboard's tour is noted once.
    if (
      this.problems.some(
        (p) =>
          p.variant === this.variant.name &&
          p.screen === screen &&
          p.text === text,
      )
    )
      return;
    this.problems.push({ variant: this.variant.name, screen, text });
    console.log(`${this.variant.name} / ${screen}: ${text}`);
  }

  async exec(script, args = []) {
    try {
      return await this.driver.req(
        "POST",
        `/session/${this.session}/execute/sync`,
        { script, args },
      );
    } catch (e) {
      // WebKitWebDriver now and then fails to read a result back under load, or answers an
      // "unknown error" with no message; once more.
      const m = String(e.message);
      if (
        !m.includes("Could not parse script result") &&
        !m.includes('"message":""')
      )
        throw e;
      await sleep(200);
      return this.driver.req("POST", `/session/${this.session}/execute/sync`, {
        script,
        args,
      });
    }
  }

  async waitFor(fn, timeout = 20000, what = "condition") {
    const end = Date.now() + timeout;
    for (;;) {
      let v;
      try {
        v = await fn();
      } catch {
        v = undefined;
      }
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(60);
    }
  }
  waitText(text, timeout = 20000) {
    return this.waitFor(
      () =>
        this.exec(
          "return !!document.body && document.body.innerText.includes(arguments[0])",
          [text],
        ),
      timeout,
      `"${text}"`,
    );
  }
  waitSelector(css, timeout = 20000) {
    return this.waitFor(
      () => this.exec("return !!document.querySelector(arguments[0])", [css]),
      timeout,
      css,
    );
  }

  /**
   * Presses keys: each entry a key name of KEY or literal text; "Shift+Tab" style chords too.
   * After a key that acts (Enter, Space, Escape), the focus must come to rest somewhere a
   * person can act from: still on the body a moment later is noted as a problem.
   */
  async press(...keys) {
    const before = ACTING_KEYS.some((k) => keys.includes(k))
      ? await this.active().catch(() => null)
      : undefined;
    await this.pressKeys(keys);
    if (before !== undefined) await this.focusAfter(keys.join(" "), before);
  }

  /** Waits up to 3 s for the focus to leave the body after `what`; notes it when it does not. */
  async focusAfter(what, before) {
    const end = Date.now() + 3000;
    for (;;) {
      let lost;
      try {
        lost = await this.exec(FOCUS_LOST);
      } catch {
        return; // the page is being replaced; the next action checks again
      }
      if (!lost) return;
      if (Date.now() > end) {
        const where = await this.exec("return location.pathname").catch(
          () => "?",
        );
        this.problem(
          this.screenName ?? where,
          `the focus fell to the page body after ${what}${before ? ` on ${before.tag} "${before.name}"` : ""} (${where})`,
        );
        return;
      }
      await sleep(100);
    }
  }

  async pressKeys(keys) {
    const steps = [];
    for (const k of keys) {
      if (
        k.includes("+") &&
        k.length > 1 &&
        k.split("+").every((p) => KEY[p])
      ) {
        const parts = k.split("+").map((p) => KEY[p]);
        for (const p of parts) steps.push({ type: "keyDown", value: p });
        for (const p of [...parts].reverse())
          steps.push({ type: "keyUp", value: p });
      } else if (KEY[k]) {
        steps.push(
          { type: "keyDown", value: KEY[k] },
          { type: "keyUp", value: KEY[k] },
        );
      } else {
        for (const c of k)
          steps.push(
            { type: "keyDown", value: c },
            { type: "keyUp", value: c },
          );
      }
    }
    await this.driver.req("POST", `/session/${this.session}/actions`, {
      actions: [{ type: "key", id: "keyboard", actions: steps }],
    });
    await sleep(60);
  }

  /** What has the focus: its accessible name and whether a focus indicator shows. */
  active() {
    return this.exec(
      PAGE_HELPERS +
        `
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      const cs = getComputedStyle(el);
      const name = (el.getAttribute('aria-label') || el.innerText || el.placeholder || el.value || el.id || el.tagName)
        .trim().replace(/\\s+/g, ' ').slice(0, 80);
      const ring = (cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) > 0) || cs.boxShadow !== 'none';
      const r = el.getBoundingClientRect();
      const onScreen = r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
      const part = onScreen ? shownPart(el) : null;
      const look = onScreen ? focusLook(el) : null;
      return { name, tag: el.tagName.toLowerCase(), ring, onScreen, role: el.getAttribute('role'),
        coveredBy: part && part.coveredBy, cutBy: part && part.cutBy,
        ringRatio: look && look.ringRatio, cut: look ? look.cut : [] };`,
    );
  }

  /**
   * Tabs (forward, or backward with `back`) until the focused element's name matches `re`.
   * False when `max` presses never got there.
   */
  async tabTo(re, { max = 45, back = false } = {}) {
    const cur = await this.active();
    if (cur && re.test(cur.name)) return true;
    for (let i = 0; i < max; i++) {
      await this.press(back ? "Shift+Tab" : "Tab");
      const a = await this.active();
      if (a && re.test(a.name)) return true;
    }
    return false;
  }

  /**
   * Gets the focus onto the control named `re` by keyboard; when the keyboard cannot, notes
   * it and focuses the control directly so that the walk can go on.
   */
  async reach(screen, re, { max = 45, back = false } = {}) {
    this.screenName = screen;
    if (await this.tabTo(re, { max, back })) return true;
    if (await this.tabTo(re, { max, back: !back })) return true;
    this.problem(screen, `keyboard cannot reach "${re.source}"`);
    const found = await this.exec(
      `const re = new RegExp(arguments[0], arguments[1]);
       const all = [...document.querySelectorAll('button, a, input, textarea, select, [role=tab], [role=option], [tabindex]')];
       const el = all.find(e => re.test((e.getAttribute('aria-label') || e.innerText || e.placeholder || e.value || '').trim()));
       if (!el) return false; el.focus(); return true;`,
      [re.source, re.flags],
    );
    if (!found) throw new Error(`no control "${re.source}" on ${screen}`);
    return false;
  }

  /** Tabs to the control matching the CSS selector `css`; when the keyboard cannot, notes it. */
  async reachWhere(screen, css, { max = 45 } = {}) {
    this.screenName = screen;
    const at = () =>
      this.exec(
        "const el = document.activeElement; return !!el && el.matches(arguments[0])",
        [css],
      );
    for (let i = 0; i < max && !(await at()); i++) await this.press("Tab");
    if (await at()) return true;
    this.problem(screen, `keyboard cannot reach ${css}`);
    await this.exec("document.querySelector(arguments[0])?.focus()", [css]);
    return false;
  }

  /** Opens a dialog with the button named `re`, takes its picture, tabs round it and closes it. */
  async dialog(screen, re) {
    await this.activate(screen, re);
    await this.waitSelector("[role=dialog]", 5000);
    await this.shot(screen);
    await this.audit(screen);
    await this.press("Escape");
    await this.waitFor(
      () => this.exec("return !document.querySelector('[role=dialog]')"),
      5000,
      "the dialog to close",
    ).catch(() => this.problem(screen, "Escape does not close the dialog"));
  }

  async activate(screen, re, opts) {
    await this.reach(screen, re, opts);
    await this.press("Enter");
  }

  /** Types into the control named `re` (reached by keyboard), replacing what it holds. */
  async fill(screen, re, text) {
    await this.reach(screen, re);
    await this.exec(
      "const el = document.activeElement; if (el && 'select' in el) el.select();",
    );
    await this.press(text);
  }

  async settle() {
    await this.exec(
      "return document.fonts ? document.fonts.ready.then(() => true) : true",
    ).catch(() => {});
    await sleep(450);
    // Two frames drawn after the last change, so that the picture is not an older frame.
    await this.driver
      .req("POST", `/session/${this.session}/execute/async`, {
        script:
          "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
        args: [],
      })
      .catch(() => {});
  }

  /** Saves the window's picture as NN-name.png with the page's layout checks. */
  async shot(name) {
    this.screenName = name;
    await this.settle();
    const dir = join(OUT, this.variant.name);
    mkdirSync(dir, { recursive: true });
    const file = join(
      dir,
      `${String(this.shots.length + 1).padStart(2, "0")}-${name}.png`,
    );
    const png = await this.driver.req(
      "GET",
      `/session/${this.session}/screenshot`,
    );
    writeFileSync(file, Buffer.from(png, "base64"));
    const checks = await this.exec(LAYOUT_CHECKS).catch((e) => ({
      error: String(e),
    }));
    this.reportChecks(name, checks);
    const focus = await this.active().catch(() => null);
    if (focus) this.reportFocus(name, focus);
    this.shots.push({ name, file, focus, checks });
    return file;
  }

  /** Notes what the layout checks of a screenshot found; a check that failed says so. */
  reportChecks(screen, checks) {
    if (!checks || checks.error) {
      this.problem(screen, `the layout checks could not run: ${checks?.error}`);
      return;
    }
    for (const c of checks.cutOff ?? [])
      this.problem(screen, `control "${c.el}" ${c.by}`);
    for (const t of checks.tableScroll ?? [])
      this.problem(
        screen,
        `the table (${t.table}) is ${t.by} px wider than its area: it scrolls sideways`,
      );
    for (const n of checks.navProblems ?? [])
      this.problem(screen, `sidebar: ${n}`);
  }

  /** Notes a focused control whose ring is too faint, or which is not wholly in view with its ring. */
  reportFocus(screen, a) {
    if (a.ringRatio !== null && a.ringRatio !== undefined && a.ringRatio < 3)
      this.problem(
        screen,
        `the focus ring of ${a.tag} "${a.name}" stands out by ${a.ringRatio}:1 from what it is drawn on (needs 3:1)`,
      );
    for (const c of a.cut ?? [])
      this.problem(
        screen,
        `focused ${a.tag} "${a.name}" is not wholly in view with its ring: cut by ${c}`,
      );
  }

  /**
   * Tabs through the whole screen once and notes stops without a focus indicator or off
   * screen. Leaves the focus where the cycle ended.
   */
  async audit(screen) {
    if (!AUDIT) return;
    const stops = [];
    const seen = new Set();
    for (let i = 0; i < 60; i++) {
      await this.press("Tab");
      const a = await this.active();
      if (!a) continue;
      const key = `${a.tag}:${a.name}`;
      if (seen.has(key)) break;
      seen.add(key);
      stops.push(a);
      if (!a.ring && !["input", "textarea"].includes(a.tag))
        this.problem(
          screen,
          `no visible focus indicator on ${a.tag} "${a.name}"`,
        );
      this.reportFocus(screen, a);
      if (!a.onScreen)
        this.problem(
          screen,
          `focus goes to ${a.tag} "${a.name}", which is off screen`,
        );
      else if (a.coveredBy)
        this.problem(
          screen,
          `focus goes to ${a.tag} "${a.name}", which lies under "${a.coveredBy}"`,
        );
      else if (a.cutBy)
        this.problem(
          screen,
          `focus goes to ${a.tag} "${a.name}", which is cut off by ${a.cutBy}`,
        );
    }
    const last = this.shots[this.shots.length - 1];
    if (last && last.name === screen) last.tabStops = stops.map((s) => s.name);
  }
}

// ---- the walk ------------------------------------------------------------------------

const EMAIL = "ada@example.com";
const PASSWORD = "correct horse battery";

async function signIn(app, screen, { password = PASSWORD } = {}) {
  await app.waitSelector(
    "input[placeholder='Enter your email'], input[placeholder='Enter your password']",
  );
  if (
    await app.exec(
      "return !!document.querySelector(\"input[placeholder='Enter your email']\")",
    )
  ) {
    await app.fill(screen, /^Enter your email$/, EMAIL);
    await app.press("Enter");
    await app.waitSelector("input[placeholder='Enter your password']");
  }
  await app.fill(screen, /^Enter your password$/, password);
  await app.press("Enter");
}

/** In a narrow window the sidebar is a drawer: opens it with its menu button. */
async function openSidebar(app, screen) {
  const open = await app.exec(
    "const a = document.querySelector('aside[aria-label=Sidebar]'); return !!a && a.getBoundingClientRect().width > 0;",
  );
  if (open) return;
  await app.activate(screen, /^Open sidebar$/, { back: true });
  await app.waitSelector("aside[aria-label=Sidebar]", 5000).catch(() => {});
  await app.settle();
}

const DISCOVERED = (port) => [
  { name: "Studio box", host: "127.0.0.1", port, public_host: null },
  { name: "Office box", host: "office.lan", port: 443, public_host: null },
];

const MANY_MODELS = {
  object: "list",
  data: [
    ...["fast", "large", "vision", "code"].map((m) => ({
      id: `tavro/${m}`,
      object: "model",
      owned_by: "tavro",
    })),
    ...["gpt-4o", "claude-sonnet", "mistral-large"].map((m) => ({
      id: `partner/${m}`,
      object: "model",
      owned_by: "partner",
    })),
  ],
};

async function walkConnectAndApp(app) {
  // Connect: no box found (mDNS finds nothing on the test display).
  await app.waitFor(
    () =>
      app.exec(
        "return !document.body.innerText.includes('Searching for boxes') && document.body.innerText.includes('Enter address manually')",
      ),
    30000,
    "the first scan",
  );
  await app.shot("connect-no-box");
  await app.audit("connect-no-box");

  await app.activate("connect-address", /^Enter address manually$/);
  await app.waitSelector("#box-address");
  await app.press(`http://127.0.0.1:${app.box.port}`);
  await app.shot("connect-address-form");

  // Boxes "found" on the network: multicast cannot run here, so the page's mDNS answer is
  // given in the page; then "Scan again" and a box picked, all by keyboard.
  const patched = await app.exec(
    `const h = window.webkit.messageHandlers.tavro; const orig = h.postMessage.bind(h);
     h.postMessage = (m) => m && m.cmd === 'mdns_browse' ? Promise.resolve(JSON.stringify({ ok: true, value: arguments[0] })) : orig(m);
     return window.webkit.messageHandlers.tavro.postMessage !== orig;`,
    [DISCOVERED(app.box.port)],
  );
  if (!patched)
    app.problem(
      "connect-box-selected",
      "could not stand in for mDNS in the page",
    );
  for (let attempt = 0; ; attempt++) {
    await app.waitFor(
      () => app.exec("return !document.body.innerText.includes('Scanning')"),
      20000,
      "scan end",
    );
    await app.activate("connect-box-selected", /^Scan again$/);
    try {
      await app.waitText("Studio box", 8000);
      break;
    } catch (e) {
      const detail = await app.exec(
        "const d = document.querySelector('details p'); return d ? d.textContent : null",
      );
      if (attempt === 2)
        throw new Error(`the stand-in scan did not list the boxes (${detail})`);
    }
  }
  await app.activate("connect-box-selected", /Studio box/);
  await app.shot("connect-box-selected");
  await app.audit("connect-box-selected");

  // Connect by the typed address (picking a found box may have folded the form away).
  await app.reach(
    "connect-address",
    /^(Enter the Tavro address|Enter address manually)$/,
  );
  if ((await app.active())?.name === "Enter address manually") {
    await app.press("Enter");
    await app.waitSelector("#box-address");
  }
  if (
    (await app.exec("return document.querySelector('#box-address').value")) ===
    ""
  )
    await app.fill(
      "connect-address",
      /^Enter the Tavro address$/,
      `http://127.0.0.1:${app.box.port}`,
    );
  await app.reach("connect-address", /^Enter the Tavro address$/);
  await app.press("Enter");

  // Sign-in.
  await app.waitSelector("input[placeholder='Enter your email']", 30000);
  await app.shot("signin-empty");
  await app.audit("signin-empty");
  await app.fill("signin-error", /^Enter your email$/, EMAIL);
  await app.press("Enter");
  await app.waitSelector("input[placeholder='Enter your password']");
  await app.fill("signin-error", /^Enter your password$/, "wrong password");
  await app.press("Enter");
  await app.waitSelector("[aria-invalid=true]");
  await app.shot("signin-error");

  await app.activate("enrolment-code", /^Have an enrolment code\?$/);
  await app.waitSelector("input[placeholder='Enter the enrolment code']");
  await app.shot("enrolment-code");
  await app.audit("enrolment-code");
  await app.activate("enrolment-code", /^Back to sign in$/);

  await signIn(app, "signin");
  await app.waitSelector("textarea[aria-label='Message']", 30000);
  await app
    .waitFor(
      () => app.exec("return !document.querySelector('[aria-busy=true]')"),
      10000,
    )
    .catch(() => {});
  await app.shot("chat-empty");
  await app.audit("chat-empty");

  // The model picker on the empty chat: it opens on the chosen row; the arrows walk the rows.
  // The box has two models; the picker is seen with a longer list of both kinds (its two
  // groups), given in the page for this step as the mDNS answer is.
  await app.exec(
    `const h = window.webkit.messageHandlers.tavro; const orig = h.postMessage;
     window.__walkModels = orig;
     h.postMessage = (m) => m && m.cmd === 'chat_list_models' ? Promise.resolve(JSON.stringify({ ok: true, value: arguments[0] })) : orig.call(h, m);`,
    [MANY_MODELS],
  );
  await app.reachWhere("model-picker", "button[aria-haspopup=listbox]");
  await app.press("Enter");
  await app
    .waitSelector("[role=listbox] [role=option]", 5000)
    .catch(() => app.problem("model-picker", "Enter does not open the picker"));
  await app.press("Home");
  await app.shot("model-picker");
  const rows = await app.exec(
    "return document.querySelectorAll('[role=listbox] [role=option]').length",
  );
  for (let i = 1; i < rows; i++) {
    await app.press("ArrowDown");
    const a = await app.active();
    if (a) app.reportFocus("model-picker", a);
  }
  await app.press("Escape");
  await app.exec(
    "const h = window.webkit.messageHandlers.tavro; h.postMessage = window.__walkModels;",
  );

  // A long answer with prose, a list, a table, code and maths.
  await app.fill(
    "chat-answer",
    /^Message$/,
    "Explain Rust ownership with a list, a table, code and the maths",
  );
  await app.press("Enter");
  await app.waitSelector("button[aria-label='Stop']", 10000).catch(() => {});
  await app
    .waitFor(
      () =>
        app.exec(
          "return !!document.querySelector(\"button[aria-label='Send']\") && document.body.innerText.includes('quadratic loop')",
        ),
      60000,
      "the whole answer",
    )
    .catch(async (e) => {
      const state = await app.exec(
        `return { stop: !!document.querySelector("button[aria-label='Stop']"), alert: [...document.querySelectorAll('[role=alert]')].map(a => a.innerText).join(' | ') }`,
      );
      // What the box kept of the answer, next to what the page shows.
      let kept = "unknown";
      try {
        const auth = { headers: { Authorization: "Bearer full-box-access" } };
        const base = `http://127.0.0.1:${app.box.port}/v1/chat/threads`;
        const threads = await (await fetch(base, auth)).json();
        const msgs = await (
          await fetch(`${base}/${threads.data[0].id}/messages`, auth)
        ).json();
        const answer = msgs.data.find((m) => m.role === "assistant");
        kept = `${answer.content.length} characters, streaming ${answer.is_streaming}`;
      } catch {
        // left unknown
      }
      const shown = await app.exec(
        "const m = document.querySelector('[aria-label=Messages]'); return m ? m.innerText.length : -1",
      );
      throw new Error(
        `${e.message} (Stop button: ${state.stop}, alerts: "${state.alert}", box kept ${kept}, page shows ${shown} characters)`,
      );
    });
  await app.shot("chat-answer-end");
  await app.exec(
    `for (const el of document.querySelectorAll('*')) { const cs = getComputedStyle(el);
       if (/(auto|scroll)/.test(cs.overflowY) && el.scrollHeight > el.clientHeight + 4) el.scrollTop = 0; }`,
  );
  await app.shot("chat-answer-start");

  // The sidebar: focus enters it from the composer going backwards (in a narrow window it
  // is a drawer behind the menu button).
  await app.reach("sidebar", /^Message$/);
  await openSidebar(app, "sidebar");
  await app.reach("sidebar", /^New chat$/, { back: true });
  await app.shot("sidebar");
  await app.audit("sidebar");

  // Settings, each tab: the account button opens it; arrows move between the tabs.
  await app.activate("settings", /^Account$/);
  await app.waitSelector("[role=dialog]");
  await app.shot("settings-account");
  await app.audit("settings-account");
  await app.reach("settings", /^Account$/);
  for (const tab of ["appearance", "connection", "about"]) {
    await app.press("ArrowDown");
    const sel = await app.exec(
      "return document.activeElement && document.activeElement.getAttribute('aria-selected')",
    );
    if (sel !== "true")
      app.problem(
        `settings-${tab}`,
        "arrow keys do not move between the settings tabs",
      );
    await app.shot(`settings-${tab}`);
  }
  await app.press("Escape");
  await app
    .waitFor(
      () => app.exec("return !document.querySelector('[role=dialog]')"),
      5000,
      "dialog to close",
    )
    .catch(() =>
      app.problem("settings", "Escape does not close the settings dialog"),
    );

  // The pages of the sidebar's chat mode.
  for (const [label, name] of [
    ["Files", "files"],
    ["Skills", "skills"],
    ["Connections", "connections"],
  ]) {
    await openSidebar(app, name);
    await app.activate(name, new RegExp(`^${label}$`));
    await app.settle();
    await app.press("Escape"); // a person leaves the sidebar; it may close
    await app.shot(name);
    await app.audit(name);
    if (name === "skills") await app.dialog("skill-editor", /^New skill$/);
  }
  // The API mode: Dashboard (the console), API keys, Analytics (activity), Playground.
  await openSidebar(app, "console");
  await app.activate("console", /^API$/);
  await app.settle();
  for (const [label, name] of [
    ["Dashboard", "console-dashboard"],
    ["API keys", "api-keys"],
    ["Analytics", "activity"],
    ["Playground", "console-playground"],
  ]) {
    await openSidebar(app, name);
    await app.activate(name, new RegExp(`^${label}$`));
    await app.settle();
    await app.press("Escape");
    await app.shot(name);
    await app.audit(name);
    if (name === "api-keys") await app.dialog("create-key", /^Create API key$/);
  }
  // A request from the playground: its answer (or failure) must come into view by itself.
  await app.fill(
    "console-playground-answer",
    /^Ask the model something…$/,
    "Hello",
  );
  await app.activate("console-playground-answer", /^Send$/);
  await app
    .waitFor(
      () =>
        app.exec(
          "return !document.querySelector('main').innerText.includes('Waiting for') && !!document.querySelector('main [role=alert], main [aria-label=Answer]');",
        ),
      20000,
      "the playground's result",
    )
    .catch(() =>
      app.problem("console-playground-answer", "no result within 20 s"),
    );
  const seen = await app.exec(`
    const el = document.querySelector('[role=alert]') || document.querySelector('main [aria-label=Answer]');
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return r.height > 0 && r.top >= 0 && r.top < innerHeight - 40;`);
  if (seen === false)
    app.problem("console-playground-answer", "the result arrived out of sight");
  await app.shot("console-playground-answer");
  // Profile and box settings: no control leads there; reached through the address.
  for (const [path, name] of [
    ["/me/profile", "profile"],
    ["/settings/box", "box-settings"],
  ]) {
    const linked = await app.exec(
      "return [...document.querySelectorAll('a[href]')].some(a => a.getAttribute('href') === arguments[0])",
      [path],
    );
    if (!linked)
      app.problem(
        name,
        `no link or button leads to ${path}; reached by changing the address`,
      );
    await app.exec(
      "history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: {} }));",
      [path],
    );
    await app.settle();
    await app.shot(name);
    await app.audit(name);
  }
}

async function walkSecondFactor(app) {
  await signIn(app, "two-factor-entry");
  await app.waitSelector("input[placeholder='Enter the 6-digit code']", 30000);
  await app.shot("two-factor-entry");
  await app.audit("two-factor-entry");
}

async function walkSetUp(app) {
  await signIn(app, "two-factor-setup");
  await app.waitText("Set up two-factor authentication", 30000);
  await app.shot("two-factor-setup");
  await app.audit("two-factor-setup");
  await app.fill("two-factor-setup", /6-digit|code/i, "123456");
  await app.press("Enter");
  await app.waitText("7F3K-9QWE", 30000);
  await app.shot("recovery-codes");
  await app.audit("recovery-codes");
}

async function walkForcedChange(app) {
  await signIn(app, "password-change");
  await app.waitFor(
    () =>
      app.exec(
        "return document.querySelectorAll('input[type=password]').length >= 2",
      ),
    30000,
  );
  await app.shot("password-change");
  await app.audit("password-change");
}

async function walkOutdated(app) {
  await app.waitFor(
    () =>
      app.exec(
        "return document.body.innerText.includes('This app is out of date')",
      ),
    30000,
  );
  await app.shot("out-of-date");
  const still = await app.exec(
    "return document.body.innerText.includes('This app is out of date')",
  );
  if (!still) {
    const heading = await app.exec(
      "const h = document.querySelector('h1, h2'); return h ? h.innerText : ''",
    );
    app.problem(
      "out-of-date",
      `the out-of-date screen showed, then gave way to "${heading}"`,
    );
  }
  await app.audit("out-of-date");
}

const SCENARIOS = [
  {
    name: "connect-and-app",
    boxArgs: ["--answer-file", join(here, "answer.md")],
    walk: walkConnectAndApp,
  },
  {
    name: "second-factor",
    boxArgs: ["--second-factor"],
    saveBox: true,
    walk: walkSecondFactor,
  },
  {
    name: "authenticator-set-up",
    boxArgs: ["--needs-authenticator"],
    saveBox: true,
    walk: walkSetUp,
  },
  {
    name: "forced-password-change",
    boxArgs: ["--must-set-password"],
    saveBox: true,
    walk: walkForcedChange,
  },
  {
    name: "out-of-date",
    boxArgs: ["--outdated"],
    saveBox: true,
    walk: walkOutdated,
  },
];

const VARIANTS = [];
for (const theme of ["light", "dark"])
  for (const [width, height] of [
    [1280, 720],
    [800, 600],
  ])
    VARIANTS.push({
      theme,
      width,
      height,
      name: `${theme}-${width}x${height}`,
    });

async function main() {
  const xvfb = await startXvfb();
  const problems = [];
  const summary = [];
  try {
    for (const variant of VARIANTS.filter(
      (v) => ONLY.length === 0 || ONLY.includes(v.name),
    )) {
      if (SCENARIO.length === 0)
        rmSync(join(OUT, variant.name), { recursive: true, force: true });
      const shots = [];
      for (const sc of SCENARIOS.filter(
        (c) => SCENARIO.length === 0 || SCENARIO.includes(c.name),
      )) {
        const app = new App(variant, problems, shots);
        const started = Date.now();
        try {
          await app.open({
            boxArgs: sc.boxArgs,
            saveBox: sc.saveBox,
            display: xvfb.display,
          });
          if (sc === SCENARIOS[0])
            summary.push(
              `${variant.name}: the system theme (GTK_THEME) gives prefers-color-scheme dark = ${app.systemDark}`,
            );
          await sc.walk(app);
        } catch (e) {
          app.problem(sc.name, `walk stopped: ${e.message}`);
          await app.shot(`${sc.name}-stopped`).catch(() => {});
        } finally {
          await app.close();
        }
        console.log(
          `${variant.name} ${sc.name}: ${((Date.now() - started) / 1000).toFixed(1)} s`,
        );
      }
      writeFileSync(
        join(OUT, variant.name, "report.json"),
        JSON.stringify(shots, null, 2),
      );
    }
  } finally {
    xvfb.stop();
  }
  const md = [
    "# Screens walk-through",
    "",
    ...summary.map((s) => `- ${s}`),
    "",
    "## Problems noted by the walk",
    "",
  ];
  for (const p of problems) md.push(`- ${p.variant} / ${p.screen}: ${p.text}`);
  writeFileSync(join(OUT, "report.md"), md.join("\n") + "\n");
  console.log(
    `screens in ${OUT}; ${problems.length} problems noted in report.md`,
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
