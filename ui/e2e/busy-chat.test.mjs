// The table "a press acts once" (busy-table.mjs): the chat's controls.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { drawn, held, useBrowser, waitFor } from "./harness.mjs";
import { ChatFake, message } from "./chat-bridge.mjs";
import { awayAndBack, button, composer, focused, pressOnceTable, signedIn } from "./busy-table.mjs";
import { signedInPages } from "./pages.mjs";

const env = useBrowser();

const plans = () => ChatFake.savedThread("Plans", "What next?", "Old answer");
async function openPlans(page) {
  await button(page, "Plans").click();
  await page.getByText("Old answer").waitFor();
}
async function sendHello(page) {
  await composer(page).fill("hello");
  return page.getByRole("button", { name: "Send" });
}
/** The incognito chat, with "hello" sent and its answer streaming. */
async function incognitoAnswering(page, chat) {
  await button(page, "Start an incognito chat").click();
  await page.getByText("Incognito - this chat is not saved").waitFor();
  await composer(page).fill("hello");
  await composer(page).press("Enter");
  const s = await chat.nextStream();
  await s.send({ type: "stream", content: "Partial" });
  await page.getByText("Partial").waitFor();
  return page.getByRole("button", { name: "Stop" });
}
/** A send's end (its answer streams) and where the keys typed meanwhile go. */
const TYPED_INTO_THE_MESSAGE_FIELD = {
  done: async (page, { chat }) => {
    await chat.nextStream();
    await page.getByRole("button", { name: "Stop" }).waitFor();
  },
  keeps: composer,
  lands: "Message",
  landed: "ab c",
};

/** Sends "ab c" as the next message, as the keys typed on after Stop do. */
async function typeTheNextMessage(page) {
  await composer(page).fill("ab c");
  await composer(page).press("Enter");
}

// Send and Stop give way to each other at the press, in every drawing of the chat: no Send is
// drawn again while its answer is on its way, nor a Stop of the answer it ended. (A Send drawn
// again after Stop while its send still runs: chat.test.mjs.) The incognito chat cannot be left
// while it answers: the sidebar is hidden and Leave waits for the answer.
const ROWS = [
  {
    // The greeting gives way to the conversation, composer and all: the new message field takes
    // the focus and what is typed, and Enter there sends nothing while the first send runs.
    name: "chat: Send in a new chat",
    open: () => signedIn(env, "/chat", { slowed: ["chat_create_thread"] }),
    control: sendHello,
    works: ["chat_create_thread", "chat_stream_start"],
    ...TYPED_INTO_THE_MESSAGE_FIELD,
  },
  {
    // Stop takes Send's place at once, and the message field the focus.
    name: "chat: Send in an open chat",
    open: () => signedIn(env, "/chat", { chat: plans(), slowed: ["chat_stream_start"] }),
    control: async (page) => {
      await openPlans(page);
      return sendHello(page);
    },
    works: ["chat_stream_start"],
    ...TYPED_INTO_THE_MESSAGE_FIELD,
  },
  {
    name: "chat: Regenerate",
    open: () => signedIn(env, "/chat", { chat: plans(), slowed: ["chat_rewind"] }),
    control: async (page) => {
      await openPlans(page);
      return page.getByRole("button", { name: "Regenerate" });
    },
    works: ["chat_rewind", "chat_stream_start"],
    done: (_page, { chat }) => chat.nextStream(),
    keeps: composer,
    lands: "Message",
    landed: "ab c",
    leave: async (page) => {
      await awayAndBack(page);
      await page.getByText("Old answer").waitFor();
      return page.getByRole("button", { name: "Regenerate" });
    },
  },
  {
    // The answer ends at once; the message field is ready again, and Enter there sends what was
    // typed as the next message (the field's own Enter, whole).
    name: "chat: Stop",
    open: () => signedIn(env, "/chat", { slowed: ["chat_stream_stop"] }),
    control: async (page, { chat }) => {
      await composer(page).fill("hello");
      await composer(page).press("Enter");
      const s = await chat.nextStream();
      await s.send({ type: "start", message_id: "a1" }, { type: "stream", message_id: "a1", content: "Partial" });
      await page.getByText("Partial").waitFor();
      return page.getByRole("button", { name: "Stop" });
    },
    works: ["chat_stream_stop", "chat_stream_start"],
    done: async (_page, { bridge, chat }) => {
      await waitFor(() => bridge.calls.some((c) => c.cmd === "chat_stream_stop"));
      const next = await chat.nextStream();
      assert.equal(next.args.content, "ab c", "the message typed after Stop, whole");
    },
    keeps: composer,
    lands: "Message",
    afterTwice: typeTheNextMessage,
  },
  {
    name: "incognito chat: Send",
    open: () => signedIn(env, "/chat", { slowed: ["incognito_stream_start"] }),
    control: async (page) => {
      await button(page, "Start an incognito chat").click();
      await page.getByText("Incognito - this chat is not saved").waitFor();
      return sendHello(page);
    },
    works: ["incognito_stream_start"],
    ...TYPED_INTO_THE_MESSAGE_FIELD,
  },
  {
    // As in the saved chat: the answer ends at once, and what is typed on is the next message.
    name: "incognito chat: Stop",
    open: () => signedIn(env, "/chat", { slowed: ["chat_stream_stop"] }),
    control: (page, { chat }) => incognitoAnswering(page, chat),
    works: ["chat_stream_stop", "incognito_stream_start"],
    done: async (_page, { bridge, chat }) => {
      await waitFor(() => bridge.calls.some((c) => c.cmd === "chat_stream_stop"));
      const next = await chat.nextStream();
      assert.equal(next.args.messages.at(-1).content, "ab c", "the message typed after Stop, whole");
    },
    keeps: composer,
    lands: "Message",
    afterTwice: typeTheNextMessage,
  },
];

pressOnceTable(ROWS);

const open = signedInPages({ account: null, lockSidebar: true }, env);
const refusal = { type: "error", error_code: "upstream_error", error: "HTTP 500 Internal Server Error: " };

describe("Regenerate while Send again's check of the box runs", () => {
  it("is drawn busy, keeps the focus and asks nothing of the box; ready again once the check ends", async () => {
    const chat = plans();
    let holding = false;
    const check = held(chat.handlers().chat_list_messages, { when: () => holding });
    const { page, context, bridge } = await open("/chat", { chat, overrides: { chat_list_messages: check.handler } });
    await openPlans(page);
    // "bq new" refused without being stored: Not sent, with Send again.
    chat.storeUserMessages = false;
    await composer(page).fill("bq new");
    await composer(page).press("Enter");
    await (await chat.nextStream()).send(refusal);
    const sendAgain = button(page, "Send again");
    await sendAgain.waitFor();
    // The box stored it late: the check finds it and sends nothing, so no answer follows the check.
    chat.messages.t1.push(message("late", "user", "bq new", 2));
    holding = true;
    await sendAgain.click();
    await check.reached(1);
    await drawn(page);
    const regenerate = button(page, "Regenerate");
    assert.equal(await regenerate.getAttribute("aria-disabled"), "true", "Regenerate is drawn ready during the check");
    await regenerate.focus();
    await page.keyboard.press("Enter");
    await regenerate.click({ force: true });
    await drawn(page);
    assert.equal(await focused(page), "<button> Regenerate", "the press moved the focus");
    assert.equal(bridge.callsOf("chat_rewind").length, 0, "a busy Regenerate asked the box to rewind");
    check.open();
    await waitFor(async () => (await regenerate.getAttribute("aria-disabled")) === null, {
      message: "Regenerate stayed busy after the check",
    });
    assert.equal(chat.streams.length, 1, "the check sent the message the box holds");
    await regenerate.click();
    await waitFor(() => bridge.callsOf("chat_rewind").length === 1, { message: "Regenerate did nothing once ready" });
    await context.close();
  });
});

// The words saying what a message waits for come into one polite status region that the chat page
// holds from the start (empty), so that screen readers announce them; beside the message they are
// plain text.
describe("the chat page's status region says what a new send waits for", () => {
  const waits = [
    {
      name: "a send into a thread whose list loads",
      chat: plans,
      cmd: "chat_list_messages",
      gate: (chat) => held(chat.handlers().chat_list_messages, { asked: true }),
      async before(page, gate) {
        await button(page, "Plans").click();
        await gate.reached(1);
      },
      words: "Waiting for this chat's messages to load…",
    },
    {
      name: "the first message of a new chat whose thread is being made",
      chat: () => new ChatFake(),
      cmd: "chat_create_thread",
      gate: (chat) => held(chat.handlers().chat_create_thread),
      after: (page, gate) => gate.reached(1),
      words: "Waiting for the new chat to be made…",
    },
  ];
  for (const w of waits)
    it(`${w.name}: the region there before the send holds the words, then nothing`, async () => {
      const chat = w.chat();
      const gate = w.gate(chat);
      const { page, context } = await open("/chat", { chat, overrides: { [w.cmd]: gate.handler } });
      await composer(page).waitFor();
      await w.before?.(page, gate);
      const region = page.getByTestId("wait-status");
      assert.equal(await region.getAttribute("role"), "status");
      assert.equal(await region.textContent(), "", "the region says something before the send");
      await region.evaluate((el) => (el.dataset.before = "yes"));
      await composer(page).fill("bq new");
      await composer(page).press("Enter");
      await w.after?.(page, gate);
      const same = page.locator("[data-testid=wait-status][data-before=yes]");
      await same.filter({ hasText: w.words }).waitFor();
      assert.equal(await page.getByTestId("wait-status").count(), 1);
      // Beside the message the words stay visible, as plain text: no second region.
      const user = page.locator("[data-role=user]");
      assert.equal(await user.locator("[data-waits]").innerText(), w.words);
      assert.equal(await user.locator("[role=status], [aria-live]").count(), 0);
      gate.open();
      await chat.nextStream();
      await waitFor(async () => (await same.count()) === 1 && (await same.textContent()) === "", {
        message: "the region kept the words once the wait ended",
      });
      await context.close();
    });
});
