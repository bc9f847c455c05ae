import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { AccountFake, skill } from "./account-bridge.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages();

describe("skills page", () => {
  it("creates, edits, attaches a file to and deletes a skill", async () => {
    const account = new AccountFake({ skills: [] });
    const { page, context, bridge } = await open("/me/skills", { account });
    await page.getByText("No skills yet").waitFor();
    await page.getByRole("button", { name: "New skill" }).click();
    const dialog = page.getByRole("dialog", { name: "New skill" });
    const create = dialog.getByRole("button", { name: "Create" });
    await dialog.getByLabel("Name").fill("Web_Search");
    await dialog.getByText("Use lowercase letters, numbers and single hyphens.").waitFor();
    await dialog.getByLabel("Name").fill("web-search");
    await dialog.getByLabel("Description").fill("x".repeat(1100));
    await dialog.getByText("1100/1024").waitFor();
    await dialog.getByLabel("Instructions").fill("  Look it up  ");
    await dialog.getByLabel("Tags").fill(", alpha ,, beta ,");
    await create.click();
    await page.getByText("Skill created").waitFor();
    assert.deepEqual(bridge.callsOf("skills_create_own"), [
      {
        name: "web-search",
        description: "x".repeat(1100),
        content: "  Look it up  ",
        tags: ["alpha", "beta"],
        enabled: true,
      },
    ]);

    await page.getByRole("button", { name: "Edit web-search" }).click();
    const edit = page.getByRole("dialog", { name: "Edit skill" });
    assert.equal(await edit.getByLabel("Name").isDisabled(), true);
    await edit.getByLabel("Description").fill("Searches the web");
    await edit.getByRole("button", { name: "Save" }).click();
    await page.getByText("Skill updated").waitFor();
    assert.deepEqual(Object.keys(bridge.callsOf("skills_update_own")[0]), [
      "name",
      "description",
      "content",
      "tags",
      "enabled",
    ]);

    await page.getByRole("button", { name: "Files of web-search" }).click();
    await page.getByText("No files attached.").waitFor();
    await page
      .getByLabel("Attach a file")
      .setInputFiles({ name: "notes.bin", mimeType: "", buffer: Buffer.alloc(1536, 7) });
    await page.getByText("File attached").waitFor();
    await page.getByText("1.5 KB").waitFor();
    const [up] = bridge.callsOf("skills_upload_own_resource");
    assert.equal(up.mime, "application/octet-stream");
    assert.equal(up.bytes.length, 1536);
    await page.keyboard.press("Escape");
    await page
      .getByRole("row", { name: /web-search/ })
      .getByRole("cell", { name: "1", exact: true })
      .waitFor();

    await page.getByRole("button", { name: "Delete web-search" }).click();
    await page.getByRole("dialog", { name: "Delete web-search?" }).getByRole("button", { name: "Delete" }).click();
    await page.getByText("Skill deleted").waitFor();
    await page.getByText("No skills yet").waitFor();
    await context.close();
  });

  it("marks own skills in the available list", async () => {
    const account = new AccountFake({
      skills: [skill("summarise")],
      catalogue: [
        { name: "summarise", description: "Mine", tags: [] },
        { name: "translate", description: "Shared", tags: ["language"] },
      ],
    });
    const { page, context } = await open("/me/skills", { account });
    await page.getByRole("tab", { name: "Available" }).click();
    const item = page.getByRole("listitem").filter({ hasText: "summarise" });
    await item.getByText("Yours").waitFor();
    await page.getByRole("listitem").filter({ hasText: "translate" }).getByText("Provided").waitFor();
    await context.close();
  });
});
