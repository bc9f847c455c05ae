// The table "a press acts once" (busy-table.mjs), the double click: its second click never presses
// what took the first's place. Each row clicks a control once, waits until what the press changed
// is drawn (another control in its place, or the row after it moved up), then gives the second
// click of the double click at the same spot: it presses nothing.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { drawn, held, useBrowser } from "./harness.mjs";
import { AccountFake, upload } from "./account-bridge.mjs";
import { ChatFake } from "./chat-bridge.mjs";
import { button, composer, signedIn, signInScreen, works } from "./busy-table.mjs";

const env = useBrowser();

/**
 * The double click on `control`: its first click, then, once `between` has seen the page change,
 * its second click (click count 2) where the first one came.
 */
async function doubleClick(page, control, between) {
  const box = await control.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down({ clickCount: 1 });
  await page.mouse.up({ clickCount: 1 });
  await between();
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
  await drawn(page);
}

const ROWS = [
  {
    // Stop is drawn in Send's place as the message goes.
    name: "chat: Send, its second click on Stop",
    open: () => signedIn(env, "/chat", { chat: ChatFake.savedThread("Plans", "What next?", "Old answer") }),
    control: async (page) => {
      await button(page, "Plans").click();
      await page.getByText("Old answer").waitFor();
      await composer(page).fill("hello");
      return button(page, "Send");
    },
    between: async (page, { chat }) => {
      await chat.nextStream();
      await button(page, "Stop").waitFor();
    },
    works: ["chat_stream_start"],
    check: async (page) => assert.equal(await button(page, "Stop").count(), 1, "the answer was stopped"),
  },
  {
    // Send comes back in Stop's place, with a follow-up typed while the answer streamed.
    name: "chat: Stop, its second click on Send with a follow-up typed",
    open: () => signedIn(env, "/chat"),
    control: async (page, { chat }) => {
      await composer(page).fill("hello");
      await composer(page).press("Enter");
      await chat.nextStream();
      await button(page, "Stop").waitFor();
      await composer(page).fill("follow-up");
      return button(page, "Stop");
    },
    between: (page) => button(page, "Send").waitFor(),
    works: ["chat_stream_stop"],
    check: async (page) => assert.equal(await composer(page).inputValue(), "follow-up", "the follow-up was sent"),
  },
  {
    // Two chips of equal width: the second moves into the first's place as it goes.
    name: "composer: Remove photo1.txt, its second click on photo2.txt's",
    open: () => signedIn(env, "/chat"),
    control: async (page, { bridge }) => {
      await page
        .locator('input[type="file"]')
        .setInputFiles(
          ["photo1.txt", "photo2.txt"].map((name) => ({ name, mimeType: "text/plain", buffer: Buffer.from("same") })),
        );
      await page.getByRole("button", { name: "Remove photo2.txt" }).waitFor();
      await drawn(page);
      assert.equal(bridge.callsOf("chat_uploads_create").length, 2);
      return page.getByRole("button", { name: "Remove photo1.txt" });
    },
    between: (page) => page.getByRole("button", { name: "Remove photo1.txt" }).waitFor({ state: "detached" }),
    works: ["chat_uploads_delete"],
    check: async (page) =>
      assert.equal(await page.getByRole("button", { name: "Remove photo2.txt" }).count(), 1, "photo2.txt was removed"),
  },
  {
    // The next file's row moves up as the deleted one goes.
    name: "files: Delete first.txt, its second click on second.txt's",
    open: () =>
      signedIn(env, "/files", {
        account: new AccountFake({
          uploads: {
            data: [upload("u1", "first.txt"), upload("u2", "second.txt"), upload("u3", "third.txt")],
            quota: { used_bytes: 4096, quota_bytes: 1 << 30, max_upload_bytes: 1 << 26 },
          },
        }),
      }),
    control: (page) => button(page, "Delete first.txt"),
    between: (page) => page.getByText("first.txt").waitFor({ state: "detached" }),
    works: ["chat_uploads_delete"],
    check: async (page, { bridge }) => {
      assert.deepEqual(bridge.callsOf("chat_uploads_delete"), [{ id: "u1" }]);
      assert.equal(await button(page, "Delete second.txt").count(), 1, "second.txt was deleted");
    },
  },
  {
    // The next remembered account moves up as the removed one goes.
    name: "sign-in: remove a remembered account, its second click on the next one's",
    open: () => signInScreen(env, {}, ["ann@example.com", "bo@example.com"]),
    control: (page) => button(page, "Remove ann@example.com from remembered accounts"),
    between: (page) => button(page, "ann@example.com").waitFor({ state: "detached" }),
    works: [],
    check: async (page) => assert.equal(await button(page, "bo@example.com").count(), 1, "bo@example.com was removed"),
  },
  (() => {
    // Continue becomes "Continue with …" in the same place once the address is identified.
    const identify = held(() => ({ next: "provider", label: "Contoso Login" }));
    return {
      name: "sign-in: Continue, its second click on Continue with the directory",
      open: async () => {
        const opened = await signInScreen(env, {
          auth_identify: identify.handler,
          auth_directory_start: () => ({ ticket: "t-1" }),
          auth_directory_poll: () => ({ pending: true }),
        });
        // Typed and pressed before the form's own 350 ms identification.
        await opened.page.getByLabel("Email").fill("ada@contoso.com");
        return opened;
      },
      control: (page) => button(page, "Continue"),
      between: async (page) => {
        identify.open();
        await button(page, "Continue with Contoso Login").waitFor();
      },
      works: [],
      check: async (page) =>
        assert.equal(
          await page.getByText("Finish sign-in in the Microsoft window.").count(),
          0,
          "the directory opened",
        ),
    };
  })(),
];

describe("a double click presses once: its second click never presses what took the first's place", () => {
  for (const row of ROWS) {
    it(row.name, async () => {
      const opened = await row.open();
      const { page, context, bridge } = opened;
      const control = await row.control(page, opened);
      await drawn(page);
      const from = bridge.calls.length;
      await doubleClick(page, control, () => row.between(page, opened));
      // Identifying an address only reads what comes next (the form's own timer asks too).
      assert.deepEqual(
        works(bridge, from).filter((cmd) => cmd !== "auth_identify"),
        row.works,
        `${row.name}: the box's work from the double click`,
      );
      await row.check(page, opened);
      await context.close();
    });
  }
});
