import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { cmdError } from "./harness.mjs";
import { AccountFake, apiKey } from "./account-bridge.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages();

describe("API keys page", () => {
  it("creates a 7-day key with a trimmed name, copies it, and forgets it after Done", async () => {
    const { page, context, bridge } = await open("/me/api-keys");
    await page.getByText("No API keys yet.").waitFor();
    await page.getByRole("button", { name: "Create API key" }).first().click();
    const create = page.getByRole("button", { name: "Create", exact: true });
    await page.getByLabel("Name").fill("   ");
    await page.getByLabel("Name").press("Enter");
    assert.equal(await create.isDisabled(), true, "a blank name cannot be submitted");
    await page.getByLabel("Name").fill("  Build bot  ");
    await page.getByRole("combobox", { name: "Expires" }).click();
    await page.getByRole("option", { name: "7 days" }).click();
    const before = Date.now();
    await create.click();
    await page.getByRole("heading", { name: "API key created" }).waitFor();
    const [args] = bridge.callsOf("account_create_api_key");
    assert.equal(args.name, "Build bot");
    const ahead = Date.parse(args.expiresAt) - before;
    assert.ok(Math.abs(ahead - 7 * 86_400_000) < 60_000, `expiry ${args.expiresAt}`);
    assert.match(args.expiresAt, /Z$/);
    await page.getByRole("button", { name: "Copy", exact: true }).click();
    await page.getByRole("button", { name: "Copied!" }).waitFor();
    assert.deepEqual(bridge.callsOf("copy_api_key_30s"), [{ value: "tvr_secret_key1xyz" }]);
    await page.getByRole("button", { name: "Done" }).click();
    await page.getByRole("cell", { name: "Build bot", exact: true }).waitFor();
    assert.equal(await page.getByText("tvr_secret_key1xyz").count(), 0);
    assert.equal(await page.evaluate(() => JSON.stringify(localStorage).includes("tvr_secret")), false);
    await page.getByRole("button", { name: "Create API key" }).first().click();
    assert.equal(await page.getByLabel("Name").inputValue(), "", "reopening shows an empty form");
    await context.close();
  });

  it("shows an expired but active key as Expired with Revoke, and keeps the revoke dialog on failure", async () => {
    const account = new AccountFake({
      keys: [
        apiKey("old1", "Old", { expires_at: new Date(Date.now() - 3600_000).toISOString() }),
        apiKey("gone", "Gone", { is_active: false }),
      ],
    });
    const { page, context, bridge } = await open("/me/api-keys", {
      account,
      overrides: { account_revoke_api_key: () => cmdError("forbidden", "Key belongs to another account") },
    });
    const row = page.getByRole("row", { name: /Old/ });
    await row.getByText("Expired").first().waitFor();
    assert.equal(await row.getByText("Expired").count(), 2, "status and relative text");
    assert.equal(await page.getByRole("row", { name: /Gone/ }).getByRole("button").count(), 0);
    await row.getByRole("button", { name: "Revoke Old" }).click();
    await page.getByText('Revoke "Old"? This cannot be undone').waitFor();
    await page.getByRole("dialog").getByRole("button", { name: "Revoke", exact: true }).click();
    await page.getByRole("dialog").getByText("Key belongs to another account").waitFor();
    assert.equal(await page.getByRole("dialog").count(), 1);
    assert.deepEqual(bridge.callsOf("account_revoke_api_key"), [{ keyId: "old1" }]);
    await context.close();
  });
});
