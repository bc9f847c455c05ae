// The table "a press acts once" (busy-table.mjs): the account pages' controls.
import { useBrowser, waitFor } from "./harness.mjs";
import { AccountFake, apiKey, mcpServer, skill, upload } from "./account-bridge.mjs";
import { button, confirmRow, dialog, onPage, pressOnceTable, signedIn } from "./busy-table.mjs";

const env = useBrowser();

const keys = () => new AccountFake({ keys: [apiKey("k1", "First"), apiKey("k2", "Second")] });
const skills = () =>
  new AccountFake({
    skills: [
      skill("alpha", { resources: [{ id: "res-1", filename: "notes.md", size_bytes: 120 }], resource_count: 1 }),
      skill("beta"),
    ],
  });

const ROWS = [
  {
    name: "files: Delete",
    open: () =>
      signedIn(env, "/files", {
        account: new AccountFake({
          uploads: {
            data: [upload("u1", "first.txt"), upload("u2", "second.txt")],
            quota: { used_bytes: 4096, quota_bytes: 1 << 30, max_upload_bytes: 1 << 26 },
          },
        }),
        slowed: ["chat_uploads_delete"],
      }),
    control: (page) => button(page, "Delete first.txt"),
    works: ["chat_uploads_delete"],
    done: (page) => page.getByText("first.txt").waitFor({ state: "detached" }),
  },
  confirmRow(
    env,
    "API keys: the revoke dialog's Revoke",
    "/me/api-keys",
    keys,
    "account_revoke_api_key",
    "Revoke First",
    "Revoke",
  ),
  onPage(env, "/me/api-keys", keys, "account_create_api_key", {
    name: "API keys: Create",
    control: async (page) => {
      await button(page, "Create API key").click();
      await dialog(page).getByLabel("Name").fill("Bot");
      return button(dialog(page), "Create");
    },
    done: (page) => page.getByRole("heading", { name: "API key created" }).waitFor(),
  }),
  confirmRow(
    env,
    "skills: the delete dialog's Delete",
    "/me/skills",
    skills,
    "skills_delete_own",
    "Delete alpha",
    "Delete",
  ),
  onPage(env, "/me/skills", skills, "skills_update_own", {
    name: "skills: Save in the editor",
    control: async (page) => {
      await button(page, "Edit alpha").click();
      await dialog(page).getByLabel("Description").waitFor();
      return button(dialog(page), "Save");
    },
    done: (page) => dialog(page).waitFor({ state: "detached" }),
  }),
  onPage(env, "/me/skills", skills, "skills_update_own", {
    name: "skills: the Enable switch",
    control: (page) => page.getByRole("switch", { name: "Enable alpha" }),
    done: (page) => page.getByRole("switch", { name: "Enable alpha", checked: false }).waitFor(),
  }),
  onPage(env, "/me/skills", skills, "skills_delete_own_resource", {
    name: "skills: a file's Remove",
    control: async (page) => {
      await button(page, "Files of alpha").click();
      return button(dialog(page), "Remove notes.md");
    },
    done: (page) => dialog(page).getByText("No files attached.").waitFor(),
  }),
  {
    name: "connections: the Use switch (turns on, then tests the server)",
    open: () =>
      signedIn(env, "/me/connections", {
        account: new AccountFake({ servers: [mcpServer("wiki", { has_my_token: true })] }),
        slowed: ["mcp_set_enabled", "mcp_test_own_server"],
      }),
    control: (page) => page.getByRole("switch", { name: "Use wiki" }),
    works: ["mcp_set_enabled", "mcp_test_own_server"],
    done: (page) =>
      waitFor(() =>
        page
          .getByRole("switch", { name: "Use wiki" })
          .evaluate((el) => el.getAttribute("aria-checked") === "true" && !el.hasAttribute("aria-disabled")),
      ),
  },
  {
    name: "profile: Change password",
    open: () => signedIn(env, "/me/profile", { account: new AccountFake(), slowed: ["auth_change_password"] }),
    control: async (page) => {
      await button(page, "Change").click();
      await page.getByLabel("Current password").fill("old one");
      await page.getByLabel("New password", { exact: true }).fill("a much longer one");
      await page.getByLabel("Confirm new password").fill("a much longer one");
      return button(page, "Change password");
    },
    works: ["auth_change_password"],
    done: (page) => page.getByText("Changing…").waitFor({ state: "detached" }),
  },
];

pressOnceTable(ROWS);
