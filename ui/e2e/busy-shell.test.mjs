// The table "a press acts once" (busy-table.mjs): the settings, updates and box controls, the
// out-of-date and connection screens, and the playground.
import assert from "node:assert/strict";
import { FakeBridge, openApp, recentBox, useBrowser, waitFor } from "./harness.mjs";
import { AccountFake, apiKey } from "./account-bridge.mjs";
import { ChatFake } from "./chat-bridge.mjs";
import { openSignedIn } from "./pages.mjs";
import { awayAndBack, button, dialog, onPage, pressOnceTable, settingsTab, signedIn, slow } from "./busy-table.mjs";

const env = useBrowser();
const keys = () => new AccountFake({ keys: [apiKey("k1", "First"), apiKey("k2", "Second")] });

/** Waits until `control` takes presses: neither disabled nor busy. */
const idle = (control) => control.and(control.page().locator(":not([disabled]):not([aria-disabled])")).waitFor();
/** The control `find` gives, once it takes presses. */
const ready = (find) => async (page) => {
  await idle(find(page));
  return find(page);
};
/** Waits until `control` is not busy (the playground's Send is disabled on a page opened anew). */
const notBusy = (control) => control.and(control.page().locator(":not([aria-disabled])")).waitFor();
/** Waits until nothing matches `locator`. */
const gone = (locator) => waitFor(async () => (await locator.count()) === 0, { timeout: 10_000 });

/** Closes the settings dialog and opens it again on `tab`; gives the control `name` drawn anew. */
const reopened = (tab, name) => async (page) => {
  await page.keyboard.press("Escape");
  await dialog(page).waitFor({ state: "detached" });
  await settingsTab(page, tab);
  return button(dialog(page), name);
};

// Updates: a release found by the check at start, installed only when asked.
const RELEASE = {
  rid: 7,
  currentVersion: "0.5.0",
  version: "0.6.0",
  date: "2026-12-01T10:00:00Z",
  body: "Faster answers.",
  rawJson: { version: "0.6.0" },
};
const withRelease = () =>
  openSignedIn(env, "/me/api-keys", {
    account: keys(),
    lockSidebar: true,
    beforeGoto: (p) => p.addInitScript(() => localStorage.setItem("tavro.update.autoInstall", "false")),
    overrides: {
      "plugin:updater|check": () => RELEASE,
      "plugin:updater|download_and_install": slow(() => null),
      "plugin:process|restart": () => null,
    },
  });
const INSTALL = ["plugin:updater|download_and_install"];
const INSTALL_RESTART = ["plugin:updater|download_and_install", "plugin:process|restart"];
const aboutButton = (name) => async (page) => {
  await settingsTab(page, "About");
  return ready((p) => button(dialog(p), name))(page);
};
const installedInRows = (page) => dialog(page).getByText("Version 0.6.0 installed").waitFor();
/** The title row's badge opens the update dialog. */
const badgeButton = (name) => async (page) => {
  await page.getByTitle("Version 0.6.0 is available").click();
  return button(dialog(page), name);
};

// The box settings page with one box found on the network and one recent box.
const LAB = { name: "Lab", host: "192.168.1.20", port: 3000, public_host: null };
const LAB_VIEW = { ...LAB, scheme: "https", pinned: false, lan_host: null };
const boxSettings = (cmd, answer, more = {}) => ({
  open: () =>
    openSignedIn(env, "/settings/box", {
      account: keys(),
      lockSidebar: true,
      overrides: {
        box_recents: () => [recentBox()],
        mdns_browse: () => [LAB],
        ...more,
        [cmd]: slow(answer),
      },
    }),
  works: [cmd],
});
const addressConnect = (page) => page.locator("form").getByRole("button");
const connectSelected = (page) =>
  page.getByRole("radiogroup", { name: "Boxes on this network" }).locator("xpath=following-sibling::button");
const recentConnect = (page) => page.getByRole("listitem").filter({ hasText: "Office" }).getByRole("button");
/** Reaches the control on the page again after leaving it. */
const cameBack = (control) => async (page) => {
  await awayAndBack(page);
  return control(page);
};

// The connection screen (no box saved yet).
const CERT = { sha256_hex: "ab01" + "9f".repeat(30), subject: "CN=tavro-studio.local", not_after: "Dec 14 2027" };
const FOUND = { name: "Studio box", host: "tavro-studio.local", port: 443, public_host: null };
const connectScreen = (cmd, answer, more = {}) => ({
  open: async () => {
    const bridge = new FakeBridge({
      box_current: () => null,
      mdns_browse: () => [FOUND],
      box_fetch_cert: () => CERT,
      ...more,
      [cmd]: slow(answer),
    });
    return { ...(await openApp(env, bridge)), bridge };
  },
  works: [cmd],
});
const trustShown = (page) => page.getByRole("heading", { name: "Trust this Tavro One?" }).waitFor();
const signInShown = (page) => page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
/** The box is browsed once at open and once for the press; a scan never starts while one runs. */
const scannedTwice = async (page, { bridge }, scanButton) => {
  await idle(scanButton);
  assert.equal(bridge.callsOf("mdns_browse").length, 2, "browses of the box");
};

const ROWS = [
  onPage(env, "/me/api-keys", keys, "plugin:updater|check", {
    name: "settings: Check for updates",
    control: aboutButton("Check"),
    done: (page) => idle(button(dialog(page), "Check")),
    leave: reopened("About", "Check"),
  }),
  onPage(env, "/me/api-keys", keys, "auth_logout", {
    name: "settings: Sign out",
    control: async (page) => {
      await settingsTab(page, "Account");
      return button(dialog(page), "Sign out");
    },
    // Signing out also forgets the box (the screen after it is the connection screen).
    works: ["auth_logout", "box_clear"],
    done: (page) => page.getByText("Signing out…").waitFor({ state: "detached" }),
    leave: reopened("Account", "Signing out…"),
  }),
  {
    name: "settings: Install on next restart",
    open: withRelease,
    control: aboutButton("Install on next restart"),
    works: INSTALL,
    done: installedInRows,
    // Both install buttons are one installation.
    leave: reopened("About", "Install and restart"),
  },
  {
    name: "settings: Install and restart",
    open: withRelease,
    control: aboutButton("Install and restart"),
    works: INSTALL_RESTART,
    done: installedInRows,
    leave: reopened("About", "Installing…"),
  },
  // The update dialog cannot be closed while it installs, and nothing behind it can be reached.
  {
    name: "update dialog: Install on next restart",
    open: withRelease,
    control: badgeButton("Install on next restart"),
    works: INSTALL,
    done: (page) => dialog(page).getByText("Ready to restart").waitFor(),
  },
  {
    name: "update dialog: Update and restart",
    open: withRelease,
    control: badgeButton("Update and restart"),
    works: INSTALL_RESTART,
    done: (page) => dialog(page).getByText("Ready to restart").waitFor(),
  },
  // The out-of-date screen has no way back to it: "Connect to a different Tavro One" forgets the box.
  {
    name: "out-of-date screen: Check for updates",
    open: async () => {
      const bridge = new FakeBridge({
        box_meta_version: () => ({
          backend_version: "2.3.1",
          os_version: "x",
          min_app_version: "0.6.0",
          enforcement: "block",
        }),
        "plugin:updater|check": slow(() => null),
      });
      return { ...(await openApp(env, bridge)), bridge };
    },
    control: ready((page) => button(page, "Check for updates")),
    works: ["plugin:updater|check"],
    done: (page) => idle(button(page, "Check for updates")),
  },

  {
    name: "box settings: Connect",
    ...boxSettings("box_manual_add", () => LAB_VIEW, { mdns_browse: () => [] }),
    control: async (page) => {
      await page.getByLabel("Address").fill("http://192.168.1.20:3000");
      return addressConnect(page);
    },
    done: (page) => gone(page.getByText("Connecting…")),
    leave: cameBack(addressConnect),
  },
  {
    name: "box settings: Connect selected",
    ...boxSettings("box_manual_add", () => LAB_VIEW),
    control: ready((page) => button(page, "Connect selected")),
    done: (page) => gone(page.getByText("Connecting…")),
    leave: cameBack(connectSelected),
  },
  {
    name: "box settings: a recent box's Connect",
    ...boxSettings("box_reconnect", () => recentBox()),
    control: ready(recentConnect),
    done: (page) => idle(recentConnect(page)),
    leave: cameBack(recentConnect),
  },
  {
    name: "box settings: Scan",
    ...boxSettings("mdns_browse", () => [LAB]),
    control: ready((page) => button(page, "Scan")),
    // Browsing only reads.
    works: [],
    done: (page, opened) => scannedTwice(page, opened, button(page, "Scan")),
    leave: cameBack((page) => button(page, "Scanning…")),
  },
  {
    name: "box settings: Unpair",
    ...boxSettings("box_clear", () => null),
    control: ready((page) => button(page, "Unpair")),
    done: (page) => gone(page.getByText("Unpairing…")),
    leave: cameBack((page) => button(page, "Unpairing…")),
  },

  // The connection screen cannot be left while its work runs: the gate shows it until a box is
  // saved, and its certificate view and address form are not opened or closed while it connects.
  {
    name: "connect screen: Connect (a box found)",
    ...connectScreen("box_fetch_cert", () => CERT),
    control: ready((page) => button(page, "Connect")),
    done: trustShown,
  },
  {
    name: "connect screen: Connect (an address)",
    ...connectScreen("box_fetch_cert", () => CERT, { mdns_browse: () => [] }),
    control: async (page) => {
      await button(page, "Enter address manually").click();
      await page.getByLabel("Address").fill("tavro.example.org");
      return button(page, "Connect");
    },
    done: trustShown,
  },
  {
    name: "connect screen: Scan again",
    ...connectScreen("mdns_browse", () => [FOUND]),
    control: ready((page) => button(page, "Scan again")),
    works: [],
    done: (page, opened) => scannedTwice(page, opened, button(page, "Scan again")),
  },
  {
    name: "connect screen: Trust & connect",
    ...connectScreen("box_enrol", () => ({ ...FOUND, scheme: "https", pinned: true, lan_host: null })),
    control: async (page) => {
      await idle(button(page, "Connect"));
      await button(page, "Connect").click();
      await trustShown(page);
      return button(page, "Trust & connect");
    },
    done: signInShown,
  },
  {
    name: "connect screen: a recent box",
    ...connectScreen("box_reconnect", () => recentBox(), {
      box_recents: () => [recentBox()],
      box_probe_recents: () => [{ host: "office.lan", port: 443, reachable: true }],
    }),
    control: async (page) => {
      const row = page.getByRole("button", { name: /^Office/ });
      await idle(row);
      return row;
    },
    done: signInShown,
  },

  {
    name: "playground: Send",
    open: () => {
      const chat = new ChatFake();
      return signedIn(env, "/me/api-playground", {
        chat,
        slowed: ["playground_stream_start"],
        answer: (args) => chat.started("playground", args),
      });
    },
    control: async (page) => {
      await page.getByLabel("User message").fill("Hello");
      await idle(button(page, "Send"));
      return button(page, "Send");
    },
    works: ["playground_stream_start"],
    done: async (page, { chat }) => {
      const stream = await chat.nextStream();
      await stream.send({ type: "done" });
      await notBusy(button(page, "Send"));
    },
    leave: cameBack((page) => button(page, "Send")),
  },
];

pressOnceTable(ROWS);
