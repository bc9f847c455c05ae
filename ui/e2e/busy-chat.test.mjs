// The table "a press acts once" (busy-table.mjs): the chat's controls.
import assert from "node:assert/strict";
import { useBrowser, waitFor } from "./harness.mjs";
import { ChatFake } from "./chat-bridge.mjs";
import { awayAndBack, button, composer, pressOnceTable, signedIn } from "./busy-table.mjs";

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
