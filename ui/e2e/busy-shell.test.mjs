// The table "a press acts once" (busy-table.mjs): the settings, updates and box controls.
import { useBrowser, waitFor } from "./harness.mjs";
import { AccountFake, apiKey } from "./account-bridge.mjs";
import { button, dialog, onPage, pressOnceTable, settingsTab } from "./busy-table.mjs";

const env = useBrowser();
const keys = () => new AccountFake({ keys: [apiKey("k1", "First"), apiKey("k2", "Second")] });

const ROWS = [
  onPage(env, "/me/api-keys", keys, "plugin:updater|check", {
    name: "settings: Check for updates",
    control: async (page) => {
      await settingsTab(page, "About");
      return button(dialog(page), "Check");
    },
    done: (page) => waitFor(() => button(dialog(page), "Check").evaluate((el) => !el.hasAttribute("aria-disabled"))),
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
  }),
  onPage(
    env,
    "/settings/box",
    keys,
    "box_manual_add",
    {
      name: "box settings: Connect",
      control: async (page) => {
        await page.getByLabel("Address").fill("http://192.168.1.20:3000");
        return button(page, "Connect");
      },
      done: (page) => page.getByText("Connecting…").waitFor({ state: "detached" }),
    },
    () => ({ name: "Lab", host: "192.168.1.20", port: 3000, scheme: "http", pinned: false }),
  ),
];

pressOnceTable(ROWS);
