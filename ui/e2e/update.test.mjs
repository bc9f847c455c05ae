// Updates in the interface: the background check with its back-off across page loads,
// automatic installation, the badge and its dialogs, and the failure texts.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { drawn, emitEvent, fail, FakeBridge, openApp, screenshot, session, useBrowser, waitFor } from "./harness.mjs";
import { ChatFake } from "./chat-bridge.mjs";

const env = useBrowser();

const RELEASE = {
  rid: 7,
  currentVersion: "0.5.0",
  version: "0.6.0",
  date: "2026-12-01T10:00:00Z",
  body: "Faster answers.\nFewer surprises.",
  rawJson: { version: "0.6.0" },
};
const MIN = 60_000;
const T0 = new Date("2026-12-14T09:00:00Z").getTime();

/** Answers download_and_install by sending the download's events on its channel. */
function installer(pageRef, { contentLength = 1000, chunks = [400, 600], result = null } = {}) {
  return async ({ onEvent }) => {
    const events = [
      { event: "Started", data: contentLength === null ? {} : { contentLength } },
      ...chunks.map((chunkLength) => ({ event: "Progress", data: { chunkLength } })),
      { event: "Finished" },
    ];
    await pageRef.page.evaluate(([id, evs]) => window.__TAVRO_IPC__.channel(id, evs), [onEvent.__channel, events]);
    return result;
  };
}

/** Stored values the page finds on its first load only. */
function seedStorage(items) {
  return (page) =>
    page.addInitScript((entries) => {
      if (sessionStorage.getItem("seeded")) return;
      sessionStorage.setItem("seeded", "1");
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, items);
}

const storedState = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("tavro.updateCheckState")));

describe("updates", () => {
  it("installs a found update on the first run without asking, then restarts on request", async () => {
    const ref = {};
    const bridge = new FakeBridge({
      "plugin:updater|check": () => RELEASE,
      "plugin:updater|download_and_install": installer(ref),
      "plugin:process|restart": () => null,
    });
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => (ref.page = p) });
    const pill = page.getByRole("button", { name: /0\.6\.0/ });
    await pill.getByText("ready - restart to finish").waitFor();
    assert.equal(await pill.getAttribute("title"), "Restart to finish updating to 0.6.0");
    assert.deepEqual(bridge.callsOf("plugin:updater|download_and_install"), [{ onEvent: { __channel: 1 }, rid: 7 }]);
    assert.equal(bridge.callsOf("plugin:updater|check").length, 1);
    assert.equal(bridge.callsOf("plugin:process|restart").length, 0, "never restarts by itself");
    await screenshot(page, "update-ready");
    await pill.click();
    await page.waitForFunction(() => true);
    assert.equal(bridge.callsOf("plugin:process|restart").length, 1);
    await context.close();
  });

  it("holds background checks back after failures, across page loads", async () => {
    const bridge = new FakeBridge({ "plugin:updater|check": () => fail("Could not fetch a valid release JSON") });
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => p.clock.install({ time: T0 }) });
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    await page.waitForFunction(() => localStorage.getItem("tavro.updateCheckState"));
    const first = await storedState(page);
    assert.equal(first.consecutiveFailures, 1);
    assert.ok(first.lastFailureAt >= T0 && first.lastFailureAt < T0 + MIN, `failure time ${first.lastFailureAt}`);

    // 20 minutes later the 15 minutes have passed: checked again, failed again.
    await page.clock.setSystemTime(T0 + 20 * MIN);
    await page.reload();
    await page.waitForFunction(
      () => JSON.parse(localStorage.getItem("tavro.updateCheckState")).consecutiveFailures === 2,
    );
    assert.equal(bridge.callsOf("plugin:updater|check").length, 2);

    // 30 minutes after that, 60 are needed: no check.
    await page.clock.setSystemTime(T0 + 50 * MIN);
    await page.reload();
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    await page.clock.runFor(1000);
    assert.equal(bridge.callsOf("plugin:updater|check").length, 2);

    // A manual check ignores the back-off, and its success resets the record.
    bridge.set("plugin:updater|check", () => null);
    await emitEvent(page, "check-for-updates");
    await page.getByText("Tavro is up to date").waitFor();
    assert.deepEqual(await storedState(page), { lastFailureAt: null, consecutiveFailures: 0 });
    await context.close();
  });

  it("treats a stored failure time in the future as due", async () => {
    const bridge = new FakeBridge({ "plugin:updater|check": () => null });
    const future = JSON.stringify({ lastFailureAt: Date.now() + 3_600_000, consecutiveFailures: 4 });
    const { page, context } = await openApp(env, bridge, {
      beforeGoto: seedStorage({ "tavro.updateCheckState": future }),
    });
    await page.waitForFunction(
      () => JSON.parse(localStorage.getItem("tavro.updateCheckState")).consecutiveFailures === 0,
    );
    assert.equal(bridge.callsOf("plugin:updater|check").length, 1);
    await context.close();
  });

  it("with automatic installation off, opens the dialog on the pre-app screens until Later", async () => {
    const bridge = new FakeBridge({ "plugin:updater|check": () => RELEASE });
    const { page, context } = await openApp(env, bridge, {
      beforeGoto: seedStorage({ "tavro.update.autoInstall": "false" }),
    });
    const dialog = page.getByRole("dialog", { name: "Update available" });
    await dialog.waitFor();
    for (const text of ["A new version of Tavro is available.", "Current: 0.5.0 → New: 0.6.0"])
      await dialog.getByText(text).waitFor();
    assert.equal(await dialog.getByText("Faster answers.").count(), 1);
    await screenshot(page, "update-dialog");
    // Closing it by other means does not close it while the update waits.
    await page.keyboard.press("Escape");
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Later" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("button", { name: /0\.6\.0/ }).count(), 0, "the badge is dismissed");
    assert.equal(bridge.callsOf("plugin:updater|download_and_install").length, 0);
    await context.close();
  });

  it("shows a failed installation with the retry texts and retries on request", async () => {
    const ref = {};
    const bridge = new FakeBridge({
      "plugin:updater|check": () => RELEASE,
      "plugin:updater|download_and_install": async (args) => {
        await installer(ref, { contentLength: null, chunks: [10] })(args);
        return fail("The update's signature is invalid: the signature does not match the file");
      },
    });
    const { page, context } = await openApp(env, bridge, { beforeGoto: (p) => (ref.page = p) });
    const pill = page.getByRole("button", { name: /0\.6\.0/ });
    await pill.getByText("available").waitFor({ state: "attached" });
    await pill.click();
    const dialog = page.getByRole("dialog", { name: "Update available" });
    await dialog.getByText("Update failed").waitFor();
    await dialog.getByText("The update's signature is invalid: the signature does not match the file").waitFor();
    await dialog.getByText("Tavro is still running 0.5.0 and is safe to keep using.").waitFor();
    await screenshot(page, "update-failed");
    bridge.set("plugin:updater|download_and_install", installer(ref));
    bridge.set("plugin:process|restart", () => null);
    await dialog.getByRole("button", { name: "Retry on next restart" }).waitFor();
    await dialog.getByRole("button", { name: "Retry now" }).click();
    await page.waitForFunction(() => true);
    await dialog.getByText("Ready to restart").waitFor();
    await dialog.getByText("The update is installed. Tavro will be running 0.6.0 after the next restart.").waitFor();
    assert.equal(bridge.callsOf("plugin:process|restart").length, 1, "update and restart restarts");
    await context.close();
  });

  it("words manual check failures: unconfigured builds and other errors", async () => {
    const bridge = new FakeBridge({
      "plugin:updater|check": () =>
        fail(
          "Could not fetch a valid release JSON from the remote: https://UPDATES.tavro.invalid/stable/latest.json: x",
        ),
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    await emitEvent(page, "check-for-updates");
    await page.getByText("Updates are not configured for this build").waitFor();
    bridge.set("plugin:updater|check", () =>
      fail("Could not fetch a valid release JSON from the remote: https://a/: status 500"),
    );
    await emitEvent(page, "check-for-updates");
    await page.getByText("Could not fetch a valid release JSON from the remote: https://a/: status 500").waitFor();
    await context.close();
  });
});

/** An answer the test gives later: the handler waits until `release(value)`. */
function held() {
  const h = { calls: 0 };
  h.handler = (args) => {
    h.calls += 1;
    h.args = args;
    return new Promise((resolve) => (h.release = resolve));
  };
  return h;
}

/** The signed-in application on /chat with the chat fake; `storage` is found on the first load. */
async function openSignedIn(overrides, storage = {}) {
  const chat = new ChatFake();
  const bridge = new FakeBridge({ ...chat.handlers(), auth_ensure_fresh: () => session(), ...overrides });
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const ref = {};
  const { page } = await openApp(env, bridge, {
    path: "/chat",
    context,
    beforeGoto: async (p) => {
      ref.page = p;
      await seedStorage(storage)(p);
    },
  });
  chat.attach(page);
  await page.getByRole("textbox", { name: "Message" }).waitFor();
  return { page, context, bridge, chat, ref };
}

/** Signed in with an update found by the check at start, installed only when asked. */
const withWaitingUpdate = (install) =>
  openSignedIn(
    {
      "plugin:updater|check": () => RELEASE,
      "plugin:updater|download_and_install": install,
      "plugin:process|restart": () => null,
    },
    { "tavro.update.autoInstall": "false" },
  );

async function openAboutTab(page) {
  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("tab", { name: "About" }).click();
  return page.getByRole("dialog", { name: "Settings" });
}

/** Sends the download's events on the channel of a held download_and_install call. */
const sendDownload = (page, h, events) =>
  page.evaluate(([id, evs]) => window.__TAVRO_IPC__.channel(id, evs), [h.args.onEvent.__channel, events]);

describe("the about tab's update rows", () => {
  it("offers a waiting update with its notes, shows a failed install, then installs and restarts", async () => {
    const download = held();
    const { page, context, bridge } = await withWaitingUpdate(download.handler);
    const about = await openAboutTab(page);
    const status = about.getByTestId("update-status");
    await status.getByText("Version 0.6.0 available").waitFor();
    assert.equal(await status.getByText("This will install automatically.").count(), 0);
    assert.equal(await about.getByRole("switch", { name: "Install updates automatically" }).isChecked(), false);
    await about
      .getByText("Downloads in the background and takes effect next time you open Tavro. Never restarts on its own.")
      .waitFor();
    await about.getByText("What's new in 0.6.0").waitFor();
    await about.getByText("Faster answers.").waitFor();
    await screenshot(page, "settings-update-available");

    await about.getByRole("button", { name: "Install on next restart" }).click();
    await waitFor(() => download.calls === 1);
    await status.getByText("Downloading…", { exact: true }).waitFor();
    assert.equal(await about.getByRole("button", { name: "Check" }).count(), 0, "no check while installing");
    assert.ok(await about.getByRole("button", { name: "Installing…" }).isDisabled());
    assert.ok(await about.getByRole("button", { name: "Install and restart" }).isDisabled());
    await sendDownload(page, download, [
      { event: "Started", data: { contentLength: 1000 } },
      { event: "Progress", data: { chunkLength: 400 } },
    ]);
    await status.getByText("Downloading… 40%").waitFor();
    download.release(fail("The update's signature is invalid"));
    await status.getByText("Update failed").waitFor();
    await status.getByText("Tavro is still running 0.5.0 and is safe to keep using.").waitFor();

    // Retried: installed, waiting for the restart.
    bridge.set("plugin:updater|download_and_install", () => null);
    await about.getByRole("button", { name: "Install on next restart" }).click();
    await status.getByText("Version 0.6.0 installed").waitFor();
    await status.getByText("Takes effect after the next restart.").waitFor();
    assert.equal(await about.getByText("What's new in 0.6.0").count(), 0);
    assert.equal(await about.getByRole("button", { name: "Check" }).count(), 0);
    assert.equal(bridge.callsOf("plugin:process|restart").length, 0, "installing does not restart");
    await about.getByRole("button", { name: "Restart now" }).click();
    await waitFor(() => bridge.callsOf("plugin:process|restart").length === 1);
    await context.close();
  });

  it("installs a waiting update as soon as automatic installation is switched on", async () => {
    const download = held();
    const { page, context, bridge } = await withWaitingUpdate(download.handler);
    const about = await openAboutTab(page);
    await about.getByRole("button", { name: "Install and restart" }).waitFor();
    await about.getByRole("switch", { name: "Install updates automatically" }).click();
    await waitFor(() => download.calls === 1);
    assert.equal(await page.evaluate(() => localStorage.getItem("tavro.update.autoInstall")), "true");
    await about.getByTestId("update-status").getByText("Downloading…").waitFor();
    assert.equal(await about.getByRole("button", { name: /Install/ }).count(), 0, "installs without buttons");
    // A failed automatic installation brings the buttons back, and is not retried by itself.
    download.release(fail("No space left on device"));
    await about.getByText("Update failed").waitFor();
    await about.getByRole("button", { name: "Install and restart" }).waitFor();
    await drawn(page);
    assert.equal(download.calls, 1);
    assert.equal(bridge.callsOf("plugin:process|restart").length, 0);
    await context.close();
  });

  it("installs once for both install buttons pressed in one task (a double press behind a busy page)", async () => {
    const download = held();
    const { page, context, bridge } = await withWaitingUpdate(download.handler);
    const about = await openAboutTab(page);
    await about.getByRole("button", { name: "Install and restart" }).waitFor();
    await page.evaluate(() => {
      const named = (name) =>
        [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === name);
      const later = named("Install on next restart");
      const now = named("Install and restart");
      later.click();
      later.click();
      now.click();
    });
    await waitFor(() => download.calls === 1);
    await about.getByRole("button", { name: "Installing…" }).waitFor();
    await drawn(page);
    assert.equal(download.calls, 1);
    download.release(null);
    await about.getByTestId("update-status").getByText("Version 0.6.0 installed").waitFor();
    await drawn(page);
    assert.equal(bridge.callsOf("plugin:updater|download_and_install").length, 1);
    assert.equal(bridge.callsOf("plugin:process|restart").length, 0, "the first press asked for no restart");
    await context.close();
  });

  it("checks by hand and words each outcome", async () => {
    const check = held();
    const recentFailure = JSON.stringify({ lastFailureAt: Date.now(), consecutiveFailures: 1 });
    const { page, context, bridge } = await openSignedIn(
      { "plugin:updater|check": check.handler },
      { "tavro.updateCheckState": recentFailure },
    );
    const about = await openAboutTab(page);
    const status = about.getByTestId("update-status");
    await status.getByText("Not checked recently").waitFor();
    assert.equal(check.calls, 0, "the background check was held back");
    const checkButton = about.getByRole("button", { name: "Check" });
    await checkButton.click();
    await status.getByText("Checking for updates…").waitFor();
    assert.ok(await checkButton.isDisabled());
    check.release(null);
    await status.getByText("Up to date").waitFor();

    bridge.set("plugin:updater|check", () => fail("Could not fetch a valid release JSON from the remote: status 500"));
    await checkButton.click();
    await status.getByText("Could not check for updates").waitFor();
    await status.getByText("Could not fetch a valid release JSON from the remote: status 500").waitFor();

    bridge.set("plugin:updater|check", () => fail("error sending request for url (https://updates.tavro.invalid/x)"));
    await checkButton.click();
    await status.getByText("Updates are not configured for this build").waitFor();
    assert.equal(await about.getByRole("switch").count(), 0);
    assert.equal(await checkButton.count(), 0);
    await context.close();
  });
});

/** Signed in with an update waiting (installed by hand), and an answer half written. */
async function openWhileStreaming() {
  const opened = await withWaitingUpdate(() => null);
  const { page, chat } = opened;
  const composer = page.getByRole("textbox", { name: "Message" });
  await composer.fill("Tell me a long story");
  await composer.press("Enter");
  const stream = await chat.nextStream();
  await stream.send({ type: "start", message_id: "a1" }, { type: "stream", message_id: "a1", content: "Once upon" });
  await page.getByText("Once upon").waitFor();
  return { ...opened, stream };
}

describe("restarting while an answer streams", () => {
  it("asks first, and keeps writing, installs for later or discards as chosen", async () => {
    const { page, context, bridge, stream: s } = await openWhileStreaming();

    const pill = page.getByRole("button", { name: /0\.6\.0/ });
    await pill.click();
    const updateDialog = page.getByRole("dialog", { name: "Update available" });
    const streamDialog = page.getByRole("dialog", { name: "A response is still streaming" });
    await updateDialog.getByRole("button", { name: "Update and restart" }).click();
    await streamDialog
      .getByText("Restarting now will discard the reply currently being written. It cannot be recovered.")
      .waitFor();
    await screenshot(page, "update-stream-dialog");
    await streamDialog.getByRole("button", { name: "Keep writing" }).click();
    await streamDialog.waitFor({ state: "detached" });
    assert.equal(bridge.callsOf("plugin:updater|download_and_install").length, 0);

    await updateDialog.getByRole("button", { name: "Update and restart" }).click();
    await streamDialog.getByRole("button", { name: "Install on next restart" }).click();
    await updateDialog.getByText("Ready to restart").waitFor();
    assert.equal(bridge.callsOf("plugin:updater|download_and_install").length, 1);
    assert.equal(bridge.callsOf("plugin:process|restart").length, 0, "installed for the next start only");

    await updateDialog.getByRole("button", { name: "Restart now" }).click();
    await streamDialog.getByRole("button", { name: "Discard and restart" }).click();
    await waitFor(() => bridge.callsOf("plugin:process|restart").length === 1);
    assert.equal(bridge.callsOf("plugin:updater|download_and_install").length, 1, "restarts into the installed one");

    // Once the answer is complete, a restart needs no question.
    await s.send({ type: "stream", message_id: "a1", content: " a time." }, { type: "done", message_id: "a1" });
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor({ state: "detached" });
    await updateDialog.getByRole("button", { name: "Restart now" }).click();
    await waitFor(() => bridge.callsOf("plugin:process|restart").length === 2);
    assert.equal(await streamDialog.count(), 0);
    await context.close();
  });

  it("asks from the about tab's buttons too", async () => {
    const { page, context, bridge } = await openWhileStreaming();

    const about = await openAboutTab(page);
    const streamDialog = page.getByRole("dialog", { name: "A response is still streaming" });
    await about.getByRole("button", { name: "Install and restart" }).click();
    await streamDialog.getByRole("button", { name: "Install on next restart" }).click();
    await about.getByRole("button", { name: "Restart now" }).waitFor();
    assert.equal(bridge.callsOf("plugin:updater|download_and_install").length, 1);
    assert.equal(bridge.callsOf("plugin:process|restart").length, 0, "installed for the next start only");

    await about.getByRole("button", { name: "Restart now" }).click();
    await streamDialog.getByRole("button", { name: "Keep writing" }).click();
    await streamDialog.waitFor({ state: "detached" });
    assert.equal(bridge.callsOf("plugin:process|restart").length, 0, "the answer keeps streaming");
    await context.close();
  });
});
