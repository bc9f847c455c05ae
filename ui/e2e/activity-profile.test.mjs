import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { cmdError } from "./harness.mjs";
import { AccountFake } from "./account-bridge.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages();

describe("activity page", () => {
  it("loads each range by itself: 30 daily bars, 13 weekly bars, and a failed range alone", async () => {
    const { page, context, bridge } = await open("/me/activity", {
      overrides: {
        account_get_usage: ({ days }) =>
          days === 30
            ? cmdError("upstream_error", "Internal Server Error")
            : new AccountFake().handlers().account_get_usage({ days }),
      },
    });
    await page.getByText("Daily requests").waitFor();
    await page.getByText("3 of 7 days with activity").waitFor();
    assert.equal(await page.locator("[data-bar]").count(), 7);
    const pick = async (label) => {
      await page.getByRole("combobox", { name: "Range" }).click();
      await page.getByRole("option", { name: label }).click();
    };
    await pick("Last 90 days");
    await page.getByText("Weekly requests").waitFor();
    assert.equal(await page.locator("[data-bar]").count(), 13);
    await page.getByText("By tokens, last 90 days").waitFor();
    await pick("Last 30 days");
    await page.getByText("Could not load your activity.").waitFor();
    assert.equal(await page.locator("[data-bar]").count(), 0, "a failed range shows only the notice");
    assert.deepEqual(
      bridge
        .callsOf("account_get_usage")
        .map((a) => a.days)
        .filter((d, i, all) => all.indexOf(d) === i),
      [7, 90, 30],
    );
    await context.close();
  });
});

describe("profile page", () => {
  it("shows the role and keeps the sign-out dialog open when signing out everywhere fails", async () => {
    const account = new AccountFake();
    account.me = { ...account.me, name: "   ", is_platform_admin: true };
    const { page, context } = await open("/me/profile", {
      account,
      overrides: { auth_logout_all: () => cmdError("network_error", "The box did not answer") },
    });
    await page.getByText("Platform admin").waitFor();
    await page.getByRole("definition").filter({ hasText: /^-$/ }).waitFor();
    await page.getByRole("button", { name: "Sign out everywhere" }).click();
    const dialog = page.getByRole("dialog", { name: "Sign out everywhere" });
    await dialog.getByRole("button", { name: "Sign out everywhere" }).click();
    await dialog.getByText("The box did not answer").waitFor();
    assert.equal(await dialog.isVisible(), true);
    await context.close();
  });
});

describe("files page", () => {
  it("shows the quota, badges only for odd statuses, and removes a deleted row", async () => {
    const up = (id, over) => ({
      id,
      filename: `${id}.txt`,
      mime: "text/plain",
      size_bytes: 10,
      created_at: "2026-12-01T10:00:00Z",
      source: "upload",
      extraction_status: "ok",
      ...over,
    });
    const account = new AccountFake({
      uploads: {
        data: [
          up("a", { extraction_status: "failed" }),
          up("b", { extraction_status: "pending" }),
          up("c", { mime: "audio/ogg", extraction_status: "failed" }),
          up("d", { source: "export" }),
        ],
        quota: { used_bytes: 2000, quota_bytes: 1000, max_upload_bytes: 500 },
      },
    });
    const { page, context } = await open("/files", { account });
    await page.getByRole("progressbar", { name: "100% of quota used" }).waitFor();
    assert.equal(await page.getByText("failed", { exact: true }).count(), 1);
    await page.getByText("Exported").waitFor();
    await page.getByRole("button", { name: "Delete a.txt" }).click();
    await page.getByText("a.txt").waitFor({ state: "detached" });
    await context.close();
  });
});
