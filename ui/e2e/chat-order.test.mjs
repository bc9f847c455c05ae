// The chat's view says what the box said last, in the order it was asked: a list asked before a
// later send or list never removes or moves what those brought, and a message is "Not sent" only
// when the box, asked after the failure, does not hold it. Each row checks the view against the
// fake box's own record of the thread.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { drawn, fail, held, waitFor } from "./harness.mjs";
import { ChatFake, message, thread } from "./chat-bridge.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages({ account: null, lockSidebar: true });

const composer = (page) => page.getByRole("textbox", { name: "Message" });
const newChat = (page) => page.getByRole("link", { name: "New chat" });
const sendAgain = (page) => page.getByRole("button", { name: "Send again" });

async function openChat(options) {
  const opened = await open("/chat", options);
  await composer(opened.page).waitFor();
  return opened;
}
async function send(page, text) {
  await composer(page).fill(text);
  await composer(page).press("Enter");
}
const openThread = async (page, name, shows) => {
  await page.getByRole("button", { name }).click();
  await page.getByText(shows, { exact: true }).waitFor();
};

/**
 * The drawn messages, as [role, text]; a message not sent says so. An answer's text is read from
 * its Markdown box, drawn fully or (older history, until an idle moment) as plain text first.
 */
const shown = (page) =>
  page.locator("[data-message-id]").evaluateAll((els) =>
    els.map((el) => {
      const notSent = el.innerText.includes("Not sent");
      const text = notSent
        ? el.innerText.replace(/\s*Not sent[\s\S]*$/, "").trim()
        : el.querySelector(".chat-markdown, p")?.innerText.trim();
      return [el.dataset.role, notSent ? `${text} (not sent)` : text];
    }),
  );
/** What the box holds of a thread, as [role, text]. */
const boxHolds = (chat, threadId) => (chat.messages[threadId] ?? []).map((m) => [m.role, m.content]);
/** The view shows exactly what the box holds of the thread (once the page has drawn). */
async function matchesBox(page, chat, threadId) {
  await drawn(page);
  assert.deepEqual(await shown(page), boxHolds(chat, threadId));
}
/** The number of lists of a thread asked so far. */
const listsOf = (bridge, threadId) =>
  bridge.callsOf("chat_list_messages").filter((a) => a.threadId === threadId).length;

/** Plans: a question "ok" answered, then "continue" answered: texts a send may repeat. */
const plans = () =>
  new ChatFake({
    threads: [thread("t1", "Plans"), thread("t2", "Trips")],
    messages: {
      t1: [
        message("u0", "user", "ok", 0),
        message("m1", "assistant", "Old answer", 1),
        message("u2", "user", "continue", 2),
        message("m3", "assistant", "More of it", 3),
      ],
      t2: [message("v0", "user", "Where to?", 0), message("n1", "assistant", "Rome", 1)],
    },
  });

/** Holds the first `n` lists of thread t1 (answered as the box had it when asked); the others answer at once. */
function slowLists(chat, n = 1) {
  let seen = 0;
  return held(chat.handlers().chat_list_messages, {
    asked: true,
    when: (a) => a.threadId === "t1" && seen++ < n,
  });
}

describe("a failed send: the box's list, read after the failure, decides", () => {
  const cuts = [
    ["the box stored it, then answered 500", "HTTP 500 Internal Server Error: ", "upstream_error"],
    ["the box stored it and the stream was cut before any event", "Stream interrupted: connection reset", "transport"],
  ];
  for (const [name, error, code] of cuts)
    it(`${name}: one copy, as sent, no Send again, not sent twice`, async () => {
      const chat = plans();
      const { page, context, bridge } = await openChat({ chat });
      await openThread(page, "Plans", "More of it");
      await send(page, "ok");
      const s = await chat.nextStream();
      const lists = listsOf(bridge, "t1");
      await s.send({ type: "error", error_code: code, error });
      await page.getByRole("alert").filter({ hasText: error.trim() }).waitFor();
      // The box is asked after the failure, and what it says is drawn.
      await waitFor(() => listsOf(bridge, "t1") > lists, { message: "the box was not asked after the failure" });
      await matchesBox(page, chat, "t1");
      assert.equal(await sendAgain(page).count(), 0);
      await openThread(page, "Trips", "Rome");
      await openThread(page, "Plans", "More of it");
      await matchesBox(page, chat, "t1");
      assert.equal(chat.messages.t1.filter((m) => m.content === "ok").length, 2, "the box holds it twice");
      await context.close();
    });

  it("the box did not store it: Not sent, and Send again stores it once", async () => {
    const chat = plans();
    const { page, context, bridge } = await openChat({ chat });
    await openThread(page, "Plans", "More of it");
    chat.storeUserMessages = false;
    await send(page, "continue");
    const s = await chat.nextStream();
    await s.send({ type: "error", error_code: "upstream_error", error: "HTTP 500 Internal Server Error: " });
    await sendAgain(page).waitFor();
    chat.storeUserMessages = true;
    await sendAgain(page).click();
    const again = await chat.nextStream();
    assert.deepEqual([again.args.threadId, again.args.content], ["t1", "continue"]);
    await again.send({ type: "start", message_id: "a9" }, { type: "stream", message_id: "a9", content: "Going on" });
    await again.send({ type: "done", message_id: "a9" });
    await waitFor(() => bridge.callsOf("chat_list_threads").length >= 2);
    await matchesBox(page, chat, "t1");
    assert.deepEqual(
      chat.messages.t1.map((m) => m.content),
      ["ok", "Old answer", "continue", "More of it", "continue", "Going on"],
    );
    await context.close();
  });
});

describe("lists of a thread are merged in the order they were asked", () => {
  for (const question of ["q one", "ok"])
    it(`a list asked before a send and answered after its re-read takes nothing away ("${question}")`, async () => {
      const chat = plans();
      const lists = slowLists(chat);
      const { page, context, bridge } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
      await page.getByRole("button", { name: "Plans" }).click();
      await lists.reached(1);
      await openThread(page, "Trips", "Rome");
      await openThread(page, "Plans", "More of it");
      await send(page, question);
      const s = await chat.nextStream();
      await s.send(
        { type: "start", message_id: "a9" },
        { type: "stream", message_id: "a9", content: "The new answer" },
        { type: "done", message_id: "a9" },
      );
      await waitFor(() => listsOf(bridge, "t1") >= 3);
      await matchesBox(page, chat, "t1");
      lists.open();
      await matchesBox(page, chat, "t1");
      assert.equal(chat.messages.t1.length, 6);
      await context.close();
    });

  for (const question of ["ok", "continue"])
    it(`a message sent while the list loads is not the earlier question of its text ("${question}")`, async () => {
      const chat = plans();
      const lists = slowLists(chat);
      const { page, context, bridge } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
      await page.getByRole("button", { name: "Plans" }).click();
      await lists.reached(1);
      await send(page, question);
      const s = await chat.nextStream();
      await s.send({ type: "start", message_id: "a9" }, { type: "stream", message_id: "a9", content: "Fresh words" });
      await page.getByText("Fresh words").waitFor();
      // The list asked before the send answers while the answer streams.
      lists.open();
      await waitFor(async () => (await shown(page)).length === 6, { message: "the list was not merged" });
      await matchesBox(page, chat, "t1");
      await s.send({ type: "done", message_id: "a9" });
      await waitFor(() => listsOf(bridge, "t1") >= 2);
      await matchesBox(page, chat, "t1");
      await context.close();
    });
});

describe("New chat and the views kept", () => {
  it("New chat is empty after two failed new chats; each message waits to be sent again", async () => {
    const chat = plans();
    const { page, context, bridge } = await openChat({
      chat,
      overrides: { chat_create_thread: () => fail({ code: "upstream_error", message: "Could not reach the box." }) },
    });
    const emptyChat = async () => {
      await newChat(page).click();
      await page.getByRole("button", { name: "Start an incognito chat" }).waitFor();
      assert.equal(await page.locator("[data-message-id]").count(), 0);
    };
    await send(page, "First picnic");
    await page.getByText("Not sent").waitFor();
    await emptyChat();
    await send(page, "Second picnic");
    await page.getByText("Not sent").waitFor();
    for (let i = 0; i < 3; i++) await emptyChat();
    // Each is reachable from an empty chat, oldest first, and sent again into a thread of its own.
    bridge.set("chat_create_thread", chat.handlers().chat_create_thread);
    for (const text of ["First picnic", "Second picnic"]) {
      await page.getByRole("button", { name: "Show the message not sent" }).click();
      await page.getByText(text).waitFor();
      await sendAgain(page).click();
      const s = await chat.nextStream();
      assert.equal(s.args.content, text);
      await s.send(
        { type: "start", message_id: `a-${text}` },
        { type: "stream", message_id: `a-${text}`, content: `Answer to ${text}` },
        { type: "done", message_id: `a-${text}` },
      );
      await page.getByText(`Answer to ${text}`).waitFor();
      await matchesBox(page, chat, s.args.threadId);
      await emptyChat();
    }
    assert.equal(await page.getByRole("button", { name: "Show the message not sent" }).count(), 0);
    await context.close();
  });

  it("a thread's view is let go once the person has left it, and read from the box when opened again", async () => {
    const chat = plans();
    const { page, context, bridge } = await openChat({ chat });
    await openThread(page, "Plans", "More of it");
    await openThread(page, "Trips", "Rome");
    // Meanwhile the box's thread changes elsewhere; the next open shows the box's, not a kept copy.
    chat.messages.t1.push(message("u4", "user", "From the phone", 4), message("m5", "assistant", "Phone answer", 5));
    const lists = slowLists(chat);
    bridge.set("chat_list_messages", lists.handler);
    await page.getByRole("button", { name: "Plans" }).click();
    await lists.reached(1);
    await drawn(page);
    assert.equal(await page.getByText("Old answer").count(), 0, "a kept view of Plans was drawn");
    lists.open();
    await page.getByText("Phone answer").waitFor();
    await matchesBox(page, chat, "t1");
    await context.close();
  });
});
