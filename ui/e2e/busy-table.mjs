// The table "a press acts once": every control that starts work for the box is pressed with Enter
// while the box takes a second to answer. Three columns:
// - typed on: a fast typist goes on at once ("ab c" and Enter, a key every 50 ms): the box gets the
//   work once, no other control is pressed, and the characters land in the field the person was
//   moving to, or nowhere. Meanwhile a busy control keeps the focus.
// - left and came back: while the work runs the person leaves the control's page (or form, or
//   dialog) and comes straight back: the control drawn anew is busy, and pressing it again
//   (Enter, then a click) sends nothing more.
// - pressed twice in one task: both presses run before the page hears of the first one's work (a
//   double click or Enter twice behind a busy main thread): the box gets the work once.
// The rows live in the busy-*.test.mjs files, by area; this module runs them and holds their
// shared builders.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { FakeBridge, drawn, emitEvent, openApp, session, waitFor } from "./harness.mjs";
import { ChatFake } from "./chat-bridge.mjs";
import { openSignedIn } from "./pages.mjs";

export const SLOW_MS = 1000;
const KEY_GAP_MS = 50;
export const pause = (ms) => new Promise((r) => setTimeout(r, ms));
/** Ends when the test has typed on (or come back and pressed again) and looked at the focus. */
let typedOn = Promise.resolve();
/** `answer` given by a box that takes a second (and not before the test's own keys are done). */
export const slow =
  (answer) =>
  async (...args) => {
    const start = Date.now();
    await typedOn;
    await pause(Math.max(0, SLOW_MS - (Date.now() - start)));
    return answer(...args);
  };

// Calls that only read: loading and reloading what a page shows. Everything else is work.
const READS =
  /(^|_)(list|get|current|recents|capabilities|version|ensure|fresh|locked|snapshot|preview|models|browse|probe)(_|$)|^plugin:(app|event|window)\||^protected_store_get$/;
export const works = (bridge, from) =>
  bridge.calls
    .slice(from)
    .map((c) => c.cmd)
    .filter((cmd) => !READS.test(cmd));

export const dialog = (page) => page.getByRole("dialog");
export const button = (scope, name) => scope.getByRole("button", { name, exact: true });
export const composer = (page) => page.getByRole("textbox", { name: "Message" });
export const password = (page) => page.getByPlaceholder("Enter your password");

/** Every text field's value, by its id, label or placeholder. */
const fieldValues = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll("input:not([type=hidden]):not([type=checkbox]):not([type=file]), textarea")].map(
        (f) => [f.id || f.getAttribute("aria-label") || f.placeholder || f.name, f.value],
      ),
    ),
  );

/** What has the focus, for messages. */
export const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return "the page body";
    return `<${a.tagName.toLowerCase()}> ${a.getAttribute("aria-label") || a.id || a.textContent?.trim().slice(0, 40)}`;
  });

/** A signed-in page; the commands `slowed` answer as the fakes do (or `answer`, or null), slowly. */
export const signedIn = async (env, path, { account, chat = new ChatFake(), slowed = [], answer } = {}) => {
  const overrides = {};
  const all = { ...chat.handlers(), ...(account ? account.handlers() : {}) };
  for (const cmd of slowed) overrides[cmd] = slow(answer ?? all[cmd] ?? (() => null));
  const opened = await openSignedIn(env, path, { account, chat, overrides, lockSidebar: true });
  // The sign-in's own check (is an authenticator to be set up?) is no control's work: it has
  // reached the box before a row counts the work of its press.
  await waitFor(() => opened.bridge.callsOf("totp_enroll").length > 0);
  return opened;
};

/**
 * Leaves the signed-in page for another and comes straight back: from the chat to Files and
 * back, from any other page (a dialog open on it included) to the chat, as the global hotkey
 * does, and back. Resolves when the page is back.
 */
export async function awayAndBack(page) {
  const back = new URL(page.url()).pathname;
  if (back === "/chat") {
    await page.getByRole("link", { name: "Files" }).click();
    await page.getByRole("heading", { name: "Files", exact: true }).waitFor();
  } else {
    await emitEvent(page, "new-chat");
    await composer(page).waitFor();
  }
  await drawn(page);
  await page.goBack();
  await page.waitForURL((u) => u.pathname === back);
  await drawn(page);
}

/** A row on a signed-in page whose control's work is the one command `cmd`, slowed. */
export const onPage = (env, path, account, cmd, row, answer) => ({
  open: () => signedIn(env, path, { account: account(), slowed: [cmd], answer }),
  works: [cmd],
  ...row,
});
/** The page left and come back to, then `reach` gives the control drawn anew. */
export const back = (reach) => async (page) => {
  await awayAndBack(page);
  return reach(page);
};
/** A dialog's control, reached anew: `opener` opens the dialog. */
export const inDialog = (opener, name) => async (page) => {
  await button(page, opener).click();
  return button(dialog(page), name);
};
/**
 * A dialog's confirm button, in the dialog `opener` opens; its work ends as the dialog closes.
 * Drawn again while its work runs, the button wears `busyText`.
 */
export const confirmRow = (env, name, path, account, cmd, opener, confirm, busyText) =>
  onPage(env, path, account, cmd, {
    name,
    control: inDialog(opener, confirm),
    done: (page) => dialog(page).waitFor({ state: "detached" }),
    leave: back(inDialog(opener, busyText)),
  });

/** Opens the account's settings on `tab`. */
export async function settingsTab(page, tab) {
  await button(page, "Account").click();
  await page.getByRole("tab", { name: tab }).click();
  await page.getByRole("tab", { name: tab, selected: true }).waitFor();
}

/** The sign-in screen with the password form; `remembered` lists remembered addresses. */
export async function signInScreen(env, overrides, remembered = []) {
  const bridge = new FakeBridge({ auth_password_login: () => ({ kind: "session", ...session() }), ...overrides });
  const { page, context } = await openApp(env, bridge, {
    beforeGoto: (p) =>
      p.addInitScript(
        (list) =>
          list.length > 0 &&
          localStorage.setItem(
            "tavro.rememberedAccounts.v1",
            JSON.stringify({ "tavro-studio.local:443": list.map((email) => ({ email, lastUsedAt: 1 })) }),
          ),
        remembered,
      ),
  });
  await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
  return { page, context, bridge };
}

/** Marks the control pressed and says how to tell whether the focus is where the row wants it. */
async function markPressed(page, row, control) {
  await control.focus();
  // The pressed control is known by a mark (its name changes to its busy label); another element
  // that is to hold the focus by its locator (it may be drawn anew meanwhile).
  await control.evaluate((el) => el.setAttribute("data-pressed", ""));
  if (row.keeps === undefined)
    return () => page.evaluate(() => document.activeElement?.hasAttribute("data-pressed") === true);
  return (
    row.keeps &&
    (() =>
      row
        .keeps(page)
        .evaluate((el) => el === document.activeElement, null, { timeout: 2000 })
        .catch(() => false))
  );
}

/**
 * Runs the table's rows. Each row: `open` gives the page, `control` the control to press (after
 * any steps to reach it), `works` the work the box must get from the press, in order, `done` waits
 * until that work has ended, `keeps` the element that must hold the focus while it runs (the
 * control itself when not given), `sets` the fields the press itself fills, `lands` the field the
 * person was moving to (keys may go there, whole, or nowhere), and `landed` the exact text that
 * field must end with, when it is known. `leave` (for the second column) leaves the control's page
 * or form and comes back while the work runs, and gives the control drawn anew. `afterTwice` (for
 * the column that presses twice in one task, where nothing is typed on) does what `done` waits for
 * of the keys typed on.
 */
export function pressOnceTable(rows) {
  describe("a press acts once, and keys typed on never press anything", () => {
    for (const row of rows) {
      it(row.name, async () => {
        const opened = await row.open();
        const { page, context, bridge } = opened;
        const control = await row.control(page, opened);
        const holdsFocus = await markPressed(page, row, control);
        await drawn(page);
        const before = await fieldValues(page);
        const from = bridge.calls.length;

        let typed;
        typedOn = new Promise((r) => (typed = r));
        try {
          await page.keyboard.press("Enter");
          for (const key of ["a", "b", " ", "c", "Enter"]) {
            await pause(KEY_GAP_MS);
            await page.keyboard.press(key === " " ? "Space" : key);
          }
          if (holdsFocus)
            assert.ok(await holdsFocus(), `${row.name}: while the work runs the focus is on ${await focused(page)}`);
        } finally {
          typed();
        }

        await row.done(page, opened);
        await drawn(page);
        assert.deepEqual(works(bridge, from), row.works, `${row.name}: the box's work from one press`);

        const after = await fieldValues(page);
        for (const [field, value] of Object.entries(after)) {
          if (field === row.lands) {
            if (row.landed !== undefined) assert.equal(value, row.landed, `${row.name}: what ${field} holds`);
            else assert.ok(["", "ab c", before[field]].includes(value), `${row.name}: ${field} holds ${value}`);
          } else if (row.sets && field in row.sets) {
            assert.equal(value, row.sets[field], `${row.name}: what the press put in ${field}`);
          } else if (field in before) {
            assert.equal(value, before[field], `${row.name}: keys typed on changed ${field}`);
          } else {
            assert.doesNotMatch(value, /ab|b c|^[abc ]+$/, `${row.name}: keys typed on went into ${field}`);
          }
        }
        await context.close();
      });
    }
  });

  describe("a press acts once when pressed twice in one task", () => {
    for (const row of rows) {
      it(row.name, async () => {
        const opened = await row.open();
        const { page, context, bridge } = opened;
        const control = await row.control(page, opened);
        await drawn(page);
        const from = bridge.calls.length;
        typedOn = Promise.resolve();
        await control.evaluate((el) => {
          const press = () => {
            if (!el.matches("input, textarea")) return el.click();
            // Enter in a field: its handlers, then what the browser does in a form's one-line field
            // (the form's default button clicked, or the form sent).
            const enter = new KeyboardEvent("keydown", {
              key: "Enter",
              code: "Enter",
              bubbles: true,
              cancelable: true,
            });
            if (!el.dispatchEvent(enter) || el.tagName !== "INPUT" || !el.form) return;
            const submit = el.form.querySelector("button[type=submit], button:not([type]), input[type=submit]");
            if (submit) submit.click();
            else el.form.requestSubmit();
          };
          press();
          press();
        });
        await row.afterTwice?.(page, opened);
        await row.done(page, opened);
        await drawn(page);
        assert.deepEqual(works(bridge, from), row.works, `${row.name}: the box's work from two presses in one task`);
        await context.close();
      });
    }
  });

  describe("a press acts once when its control is drawn again: left and came back while the work runs", () => {
    for (const row of rows.filter((r) => r.leave)) {
      it(row.name, async () => {
        const opened = await row.open();
        const { page, context, bridge } = opened;
        const control = await row.control(page, opened);
        await control.focus();
        await drawn(page);
        const from = bridge.calls.length;

        let pressedAgain;
        typedOn = new Promise((r) => (pressedAgain = r));
        try {
          await page.keyboard.press("Enter");
          const again = await row.leave(page, opened);
          assert.equal(
            await again.getAttribute("aria-disabled", { timeout: 2000 }),
            "true",
            `${row.name}: drawn again while its work runs, the control is not busy`,
          );
          await again.focus();
          await page.keyboard.press("Enter");
          await again.click({ force: true, timeout: 2000 }).catch(() => {});
          await drawn(page);
        } finally {
          pressedAgain();
        }

        await row.done(page, opened);
        await drawn(page);
        assert.deepEqual(works(bridge, from), row.works, `${row.name}: the box's work from one press`);
        await context.close();
      });
    }
  });
}
