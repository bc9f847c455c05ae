import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  BOX,
  bridgeAnswers,
  cmdError,
  drawn,
  emitEvent,
  FakeBridge,
  openApp,
  screenshot,
  session,
  useBrowser,
  waitFor,
} from "./harness.mjs";
import { ChatFake, message, thread } from "./chat-bridge.mjs";
import { signedInPages } from "./pages.mjs";
import { awayAndBack } from "./busy-table.mjs";

const env = useBrowser();
const open = signedInPages({ account: null }, env);

/** Opens the signed-in app (on /chat unless asked) with the chat fake, once its sidebar shows. */
async function openShell({ path = "/chat", ...options } = {}) {
  const opened = await open(path, options);
  await opened.page.getByRole("complementary", { name: "Sidebar" }).waitFor();
  return opened;
}

describe("sidebar", () => {
  it("keeps its lock across a reload and searches threads after a pause", async () => {
    const chat = new ChatFake({ threads: [thread("t1", "Alpha plans"), thread("t2", "   ")] });
    // The page's clock is stepped past the collapse and search delays instead of waiting them out.
    const { page, context, bridge } = await openShell({ chat, beforeGoto: (p) => p.clock.install() });
    const pastDelays = async () => {
      await page.clock.runFor(500);
      await drawn(page);
    };
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.hover();
    await page.getByRole("button", { name: "Lock sidebar open" }).click();
    await page.mouse.move(900, 400);
    await pastDelays();
    await page.getByRole("button", { name: "Untitled" }).waitFor();
    await page.reload();
    await page.getByRole("button", { name: "Unlock sidebar" }).waitFor();
    await page.mouse.move(900, 400);
    await pastDelays();
    assert.equal(await page.getByText("Recent chats").count(), 1, "a locked sidebar stays expanded");
    const before = bridge.callsOf("chat_list_threads").length;
    await page.getByRole("button", { name: "Search chats" }).click();
    await page.keyboard.type("alp");
    await waitFor(() => bridge.callsOf("chat_list_threads").length > before);
    await pastDelays();
    await page.getByRole("button", { name: "Close search" }).click();
    await waitFor(() => bridge.callsOf("chat_list_threads").length >= before + 2);
    assert.deepEqual(
      bridge.callsOf("chat_list_threads").slice(before),
      [{ q: "alp", limit: 50 }, { limit: 50 }],
      "one search for the typed text, one plain list on closing",
    );
    await context.close();
  });

  it("switches modes, keeps the mode on pages without one, and answers the native events", async () => {
    const { page, context } = await openShell({ path: "/dashboard" });
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.hover();
    await page.getByRole("link", { name: "API keys" }).waitFor();
    await page.evaluate(() => {
      history.pushState({}, "", "/me/profile");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.getByRole("heading", { name: "Profile" }).waitFor();
    await sidebar.hover();
    await page.getByRole("link", { name: "Playground" }).waitFor();
    await page.getByRole("button", { name: "Chat", exact: true }).click();
    await page.waitForURL((u) => u.pathname === "/chat");
    await page.getByRole("link", { name: "Files" }).click();
    await page.waitForURL((u) => u.pathname === "/files");
    await emitEvent(page, "new-chat");
    await page.waitForURL((u) => u.pathname === "/chat");
    await emitEvent(page, "check-for-updates");
    await page.getByRole("tab", { name: "About", selected: true }).waitFor();
    await page.getByText("Version 0.5.0").waitFor();
    await context.close();
  });
});

/**
 * The contrast of an element's own background against what shows around it (WCAG ratio), once its
 * colours have settled (a row just marked current fades to its fill).
 */
async function fillContrast(locator) {
  await drawn(locator.page(), { animations: true });
  return locator.evaluate((el) => {
    const ctx = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
    const rgba = (c) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = "#000";
      ctx.fillStyle = c;
      ctx.fillRect(0, 0, 1, 1);
      return [...ctx.getImageData(0, 0, 1, 1).data];
    };
    const fill = (e) => {
      for (; e; e = e.parentElement) {
        const c = rgba(getComputedStyle(e).backgroundColor);
        if (c[3] === 255) return c;
      }
      return [255, 255, 255, 255];
    };
    const lum = ([r, g, b]) =>
      [r, g, b]
        .map((v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    const [a, b] = [lum(fill(el)), lum(fill(el.parentElement.parentElement))].sort((x, y) => y - x);
    return (a + 0.05) / (b + 0.05);
  });
}

describe("sidebar states", () => {
  it("shows the loading look until the thread list arrives, and its empty text only once it has", async () => {
    let release;
    const arrived = new Promise((r) => (release = r));
    const chat = new ChatFake();
    const list = chat.handlers().chat_list_threads;
    const { page, context } = await openShell({
      chat,
      overrides: { chat_list_threads: async (args) => (await arrived, list(args)) },
    });
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.hover();
    await sidebar.getByRole("status", { name: "Loading" }).waitFor();
    assert.equal(await sidebar.getByText("No recent chats").count(), 0, "not known to be empty yet");
    release();
    await sidebar.getByText("No recent chats").waitFor();
    assert.equal(await sidebar.getByRole("status").count(), 0);
    await context.close();
  });

  it("shows a search's answer, not the first list that arrives after it", async () => {
    let release;
    const arrived = new Promise((r) => (release = r));
    const chat = new ChatFake({ threads: [thread("t1", "Alpha plans"), thread("t2", "Beta notes")] });
    const list = chat.handlers().chat_list_threads;
    const { page, context, bridge } = await openShell({
      chat,
      overrides: { chat_list_threads: async (args) => (args.q ? list(args) : (await arrived, list(args))) },
    });
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.hover();
    await page.getByRole("button", { name: "Search chats" }).click();
    await page.keyboard.type("alp");
    await sidebar.getByRole("button", { name: "Alpha plans" }).waitFor();
    release();
    // The page has had every list it asked for, the late first one last, and has drawn what it
    // made of them.
    await waitFor(async () => {
      const asked = bridge.callsOf("chat_list_threads").length;
      return asked >= 2 && (await bridgeAnswers(page, "chat_list_threads")) === asked;
    });
    await drawn(page);
    assert.equal(
      await sidebar.getByRole("button", { name: "Beta notes" }).count(),
      0,
      "the late first list is dropped",
    );
    await context.close();
  });

  it("says nothing about a thread list that could not be loaded", async () => {
    const { page, context, bridge } = await openShell({
      overrides: { chat_list_threads: () => cmdError("network_error", "The box went away") },
    });
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.hover();
    await waitFor(() => bridge.callsOf("chat_list_threads").length > 0);
    await sidebar.getByText("Recent chats").waitFor();
    // Loading shows until the failure is known; after it, nothing.
    await sidebar.getByRole("status").waitFor({ state: "detached" });
    await drawn(page);
    assert.equal(await sidebar.getByText("No recent chats").count(), 0);
    assert.equal(await sidebar.getByRole("status").count(), 0);
    await context.close();
  });

  for (const colorScheme of ["light", "dark"])
    it(`marks the open chat or the page as current, never "New chat" (${colorScheme})`, async () => {
      const chat = new ChatFake({
        threads: [thread("t1", "Alpha plans"), thread("t2", "Budget"), thread("t3", "Cycling")],
        messages: { t2: [message("m1", "user", "Hello", 0, { thread_id: "t2" })] },
      });
      const { page, context } = await openShell({ chat, colorScheme });
      const sidebar = page.getByRole("complementary", { name: "Sidebar" });
      await sidebar.hover();
      const current = sidebar.locator('[aria-current="page"]');
      await sidebar.getByRole("button", { name: "Budget" }).click();
      await page.getByText("Hello").waitFor();
      await sidebar.hover();
      assert.equal(await current.count(), 1);
      assert.equal(await current.innerText(), "Budget");
      // The indicator stands out from the sidebar and from the rows beside it.
      const ratio = await fillContrast(current);
      assert.ok(ratio >= 3, `current chat ${ratio.toFixed(2)}:1`);
      for (const name of ["Alpha plans", "Cycling"])
        assert.ok((await fillContrast(sidebar.getByRole("button", { name }))) < 1.2, `${name} looks plain`);
      assert.ok((await fillContrast(sidebar.getByRole("link", { name: "New chat" }))) < 1.2, "New chat looks plain");
      await sidebar.getByRole("link", { name: "Files" }).click();
      await page.waitForURL((u) => u.pathname === "/files");
      await sidebar.hover();
      assert.equal(await current.count(), 1);
      assert.equal(await current.innerText(), "Files");
      assert.ok((await fillContrast(current)) >= 3);
      await context.close();
    });
});

describe("focus on arrival", () => {
  const active = (page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label"));

  it('puts the focus in the message field after sign-in and after "New chat"', async () => {
    const chat = new ChatFake({
      threads: [thread("t1", "Alpha plans")],
      messages: { t1: [message("m1", "user", "Earlier question", 0, { thread_id: "t1" })] },
    });
    const bridge = new FakeBridge({
      ...chat.handlers(),
      auth_password_login: () => ({ kind: "session", ...session() }),
    });
    const { page, context } = await openApp(env, bridge, { path: "/chat" });
    chat.attach(page);
    await page.getByLabel("Email").fill("ada@example.com");
    await page.getByLabel("Email").press("Enter");
    await page.getByLabel("Password", { exact: true }).fill("pw");
    await page.getByLabel("Password", { exact: true }).press("Enter");
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    await waitFor(async () => (await active(page)) === "Message");
    await page.keyboard.type("typed at once");
    assert.equal(await page.getByRole("textbox", { name: "Message" }).inputValue(), "typed at once");

    // From an open chat, by keyboard.
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.hover();
    await sidebar.getByRole("button", { name: "Alpha plans" }).click();
    await page.getByText("Earlier question").waitFor();
    await sidebar.getByRole("link", { name: "New chat" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("heading").filter({ hasText: /Ada/ }).first().waitFor();
    await waitFor(async () => (await active(page)) === "Message");

    // From the empty chat it is already on, and from another page, by pointer.
    await sidebar.hover();
    await sidebar.getByRole("link", { name: "New chat" }).click();
    await waitFor(async () => (await active(page)) === "Message");
    await sidebar.hover();
    await sidebar.getByRole("link", { name: "Files" }).click();
    await page.waitForURL((u) => u.pathname === "/files");
    await sidebar.hover();
    await sidebar.getByRole("link", { name: "New chat" }).click();
    await page.waitForURL((u) => u.pathname === "/chat");
    await waitFor(async () => (await active(page)) === "Message");
    await context.close();
  });
});

describe("settings", () => {
  it("opens on the tab its caller asks for and shows the box details", async () => {
    const { page, context, bridge } = await openShell({
      overrides: { box_current: () => ({ ...BOX, port: 3000, pinned: false, name: "Studio" }) },
    });
    await page.getByRole("button", { name: "Connected" }).click();
    await page.getByRole("tab", { name: "Connection", selected: true }).waitFor();
    const rows = await page.getByRole("dialog").innerText();
    assert.ok(rows.indexOf("Host") < rows.indexOf("Port") && rows.indexOf("3000") < rows.indexOf("Scheme"));
    await page.getByText("Standard HTTPS").waitFor();
    await page.getByRole("tab", { name: "About" }).click();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("tab", { name: "Account", selected: true }).waitFor();
    // The sidebar's account button shows the name too: read it in the dialog.
    await page.getByRole("dialog").getByText("Ada Lovelace").waitFor();
    await page.getByRole("dialog").getByText("ada@example.com").waitFor();
    await screenshot(page, "settings-account-light");
    // A failed sign-out leaves the dialog usable.
    bridge.set("auth_logout", () => cmdError("network_error", "offline"));
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Connected" }).click();
    await page.getByRole("tab", { name: "Connection", selected: true }).waitFor();
    await context.close();
  });

  it("follows the system theme until one is chosen", async () => {
    const { page, context } = await openShell();
    const dark = () => page.evaluate(() => document.documentElement.classList.contains("dark"));
    assert.equal(await dark(), false);
    await page.emulateMedia({ colorScheme: "dark" });
    await waitFor(dark);
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("tab", { name: "Appearance" }).click();
    await page.getByRole("button", { name: "Light", exact: true }).click();
    assert.equal(await dark(), false);
    // A listener of the test's own, added after the app's, hears each change after the app would.
    await page.evaluate(() => {
      window.__systemDark = matchMedia("(prefers-color-scheme: dark)");
      window.__systemDarkSeen = [];
      window.__systemDark.addEventListener("change", (e) => window.__systemDarkSeen.push(e.matches));
    });
    const heard = (matches) => waitFor(() => page.evaluate((m) => window.__systemDarkSeen.at(-1) === m, matches));
    await page.emulateMedia({ colorScheme: "light" });
    await heard(false);
    await page.emulateMedia({ colorScheme: "dark" });
    await heard(true);
    assert.equal(await dark(), false, "a chosen theme ignores the system");
    assert.equal(await page.evaluate(() => localStorage.getItem("theme")), "light");
    await context.close();
  });
});

describe("box settings", () => {
  it("falls back to the certificate on port 443 when the plain port fails, then switches", async () => {
    const cert = { sha256_hex: "ab".repeat(32), subject: "CN=tavro-one", not_after: "2030-01-01" };
    const switchedBox = {
      ...BOX,
      host: "192.168.1.20",
      name: null,
      lan_host: "192.168.1.20",
      public_host: "one.example.org",
    };
    const { page, context, bridge } = await openShell({
      path: "/settings/box",
      overrides: {
        mdns_browse: () => [],
        box_recents: (_a, n) => (n > 1 ? [switchedBox, BOX] : [BOX]),
        box_manual_add: () => cmdError("network_error", "refused"),
        box_fetch_cert: () => cert,
        box_enrol: () => switchedBox,
      },
    });
    await page.getByText("No Tavro Ones found. Try Scan, or use an address on the right.").waitFor();
    await page.getByLabel("Address").fill("192.168.1.20");
    await page.getByLabel("Address").press("Enter");
    await page.getByRole("heading", { name: "Trust this Tavro One?" }).waitFor();
    assert.deepEqual(bridge.callsOf("box_manual_add"), [
      { host: "192.168.1.20", port: 3000, publicHost: null, name: null, scheme: null },
    ]);
    assert.deepEqual(bridge.callsOf("box_fetch_cert"), [{ host: "192.168.1.20", port: 443 }]);
    await page.getByText("AB:AB:AB").waitFor();
    await page.getByRole("button", { name: "Trust & connect" }).click();
    await page.getByText("Connected to 192.168.1.20").waitFor();
    assert.equal(bridge.callsOf("box_enrol")[0].expectedSha256, cert.sha256_hex);
    await page.getByText("LAN · Public").waitFor();
    await context.close();
  });

  it("connects once for all its Connect buttons pressed in one task, and shows the switch on a page opened meanwhile", async () => {
    const lab = { name: "Lab", host: "192.168.1.20", port: 3000, public_host: null };
    const labView = { ...lab, scheme: "https", pinned: false, lan_host: "192.168.1.20" };
    let saved = BOX;
    let release;
    const { page, context, bridge } = await openShell({
      path: "/settings/box",
      overrides: {
        mdns_browse: () => [lab],
        box_current: () => saved,
        box_recents: () => [BOX],
        box_manual_add: () =>
          new Promise((r) => {
            release = () => {
              saved = labView;
              r(labView);
            };
          }),
      },
    });
    const connectSelected = page.getByRole("button", { name: "Connect selected" });
    await connectSelected.and(page.locator(":enabled")).waitFor();
    await page.getByLabel("Address").fill("192.168.1.30");
    await page.evaluate(() => {
      const named = (name) => [...document.querySelectorAll("button")].filter((b) => b.textContent.trim() === name);
      named("Connect selected")[0].click();
      for (const b of named("Connect")) b.click();
    });
    await waitFor(() => bridge.callsOf("box_manual_add").length >= 1);
    await drawn(page);
    assert.deepEqual(bridge.callsOf("box_manual_add"), [
      { host: "192.168.1.20", port: 3000, publicHost: null, name: "Lab", scheme: null },
    ]);
    assert.equal(bridge.callsOf("box_reconnect").length, 0);

    await awayAndBack(page);
    await page.getByTitle("https://tavro-studio.local").waitFor();
    release();
    await page.getByTitle("https://192.168.1.20:3000").waitFor();
    assert.equal(bridge.callsOf("box_manual_add").length, 1);
    await context.close();
  });

  it("unpairs and keeps the recent boxes", async () => {
    const { page, context } = await openShell({ path: "/settings/box", overrides: { box_recents: () => [BOX] } });
    await page.getByRole("button", { name: "Unpair" }).click();
    await page.getByText("Tavro One unpaired").waitFor();
    await page.getByText("No Tavro One connected").waitFor();
    await page.getByRole("button", { name: "Connect", exact: true }).first().waitFor();
    await context.close();
  });
});
