// The chat's view says what the box said last, in the order it was asked: a list asked before a
// later send or list never removes or moves what those brought, and a message is "Not sent" only
// when the box, asked after the failure, does not hold it. A message whose fate is not known is
// never drawn as sent, nor taken for another of its text. Each row checks the view against the
// fake box's own record of the thread.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answeredAndDrawn, drawn, fail, held, pauseClock, runClockUntil, waitFor } from "./harness.mjs";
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

/** What a message in doubt says beside it that it waits for. */
const WAITS = {
  list: "Waiting for this chat's messages to load…",
  check: "Checking whether the box has it before sending it again…",
  thread: "Waiting for the new chat to be made…",
  asking: "Checking whether the box got it…",
};
/**
 * The drawn messages, as [role, text]; after the text, in brackets, what is drawn of a message not
 * taken as sent: "not sent", the words saying what it waits for, "busy" for one drawn busy without
 * them. An answer's text is read from its Markdown box, drawn fully or (older history, until an
 * idle moment) as plain text first.
 */
const shown = (page) =>
  page.locator("[data-message-id]").evaluateAll((els) =>
    els.map((el) => {
      const text = el.querySelector(".chat-markdown, p")?.innerText.trim();
      const waits = el.querySelector("[data-waits]")?.innerText.trim();
      const busy = !waits && el.querySelector("[aria-busy=true]");
      const marks = [el.innerText.includes("Not sent") && "not sent", waits, busy && "busy"].filter(Boolean);
      return [el.dataset.role, marks.length > 0 ? `${text} (${marks.join(", ")})` : text];
    }),
  );
/** What the box holds of a thread, as [role, text]. */
const boxHolds = (chat, threadId) => (chat.messages[threadId] ?? []).map((m) => [m.role, m.content]);
/** The view shows exactly what the box holds of the thread, then `more` (once the page has drawn). */
async function matchesBox(page, chat, threadId, more = []) {
  await drawn(page);
  assert.deepEqual(await shown(page), [...boxHolds(chat, threadId), ...more]);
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

const unreachable = () => fail({ code: "network_error", message: "Could not reach the box." });
/**
 * Answers a thread's lists (t1's unless `threadId` names another) by `plan(n)` for its n-th list
 * (from 1): "hold" at a gate (answered as the box had it when asked, once `open()`), "fail",
 * "hold-fail" at a gate of its own that fails once `openFailing()`, or anything else at once;
 * other threads' at once.
 */
function planLists(chat, plan, threadId = "t1") {
  const answer = chat.handlers().chat_list_messages;
  const gate = held(answer, { asked: true });
  const failing = held(unreachable);
  let n = 0;
  return {
    handler: (args) => {
      if (args.threadId !== threadId) return answer(args);
      const step = plan(++n);
      if (step === "hold") return gate.handler(args);
      if (step === "hold-fail") return failing.handler(args);
      if (step === "fail") return unreachable();
      return answer(args);
    },
    open: gate.open,
    reached: gate.reached,
    openFailing: failing.open,
    failingReached: failing.reached,
  };
}
/**
 * Refuses the first `n` lists of thread t2 (all of them until `answer()`); the others answer at
 * once. `left`: the refusals still to come.
 */
function refusedTrips(chat, n = Infinity) {
  const answer = chat.handlers().chat_list_messages;
  let left = n;
  return {
    handler: (args) => (args.threadId === "t2" && left-- > 0 ? unreachable() : answer(args)),
    answer: () => (left = 0),
    get left() {
      return Math.max(left, 0);
    },
  };
}
/** Holds the first `n` lists of thread t1; the others answer at once. */
const slowLists = (chat, n = 1) => planLists(chat, (k) => (k <= n ? "hold" : "now"));
const refusal = { type: "error", error_code: "upstream_error", error: "HTTP 500 Internal Server Error: " };
/** Sends `text` into Plans, which the box refuses without storing it: it shows Not sent. */
async function refusedInPlans(page, chat, text) {
  await openThread(page, "Plans", "More of it");
  chat.storeUserMessages = false;
  await send(page, text);
  const s = await chat.nextStream();
  await s.send(refusal);
  await sendAgain(page).waitFor();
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
    await refusedInPlans(page, chat, "continue");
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
    it(`a message sent while the list loads waits for that list, and is not the earlier question of its text ("${question}")`, async () => {
      const chat = plans();
      const lists = slowLists(chat);
      const { page, context, bridge } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
      await page.getByRole("button", { name: "Plans" }).click();
      await lists.reached(1);
      await send(page, question);
      await drawn(page);
      assert.deepEqual(await shown(page), [["user", `${question} (${WAITS.list})`]], "drawn as sent while it waits");
      // The list asked before the send tells what the box held: the send asks none of its own.
      lists.open();
      const s = await chat.nextStream();
      assert.equal(s.args.content, question);
      assert.equal(listsOf(bridge, "t1"), 1, "the send read the thread again");
      await s.send({ type: "start", message_id: "a9" }, { type: "stream", message_id: "a9", content: "Fresh words" });
      await page.getByText("Fresh words").waitFor();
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

describe("a message whose fate is not known is never drawn as sent, nor taken for another", () => {
  // "ok" is sent in Plans and answered; "ok" again at once, which the box refuses without storing
  // it, while Plans' list after the answer is slow or fails.
  const repeats = [
    {
      name: "the list after the answer slow",
      plan: (n) => (n === 2 ? "hold" : "now"),
      back: (page, lists) => lists.reached(1),
    },
    {
      name: "the list after the answer failing",
      plan: (n) => (n === 2 ? "fail" : "now"),
      back: (page, lists, bridge) => waitFor(() => listsOf(bridge, "t1") === 2),
    },
    {
      name: "left while it streamed, back while its list is slow",
      plan: (n) => (n === 2 ? "hold" : "now"),
      away: (page) => openThread(page, "Trips", "Rome"),
      async back(page, lists) {
        await page.getByRole("button", { name: "Plans" }).click();
        await page.getByText("Sure thing").waitFor();
        await lists.reached(1);
      },
    },
  ];
  for (const r of repeats)
    it(`a refused repeat of the message just answered stays, Not sent (${r.name})`, async () => {
      const chat = plans();
      const lists = planLists(chat, r.plan);
      const { page, context, bridge } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
      await openThread(page, "Plans", "More of it");
      await send(page, "ok");
      const first = await chat.nextStream();
      await first.send(
        { type: "start", message_id: "a9" },
        { type: "stream", message_id: "a9", content: "Sure thing" },
      );
      await page.getByText("Sure thing").waitFor();
      await r.away?.(page);
      await first.send({ type: "done", message_id: "a9" });
      await r.back(page, lists, bridge);
      chat.storeUserMessages = false;
      await send(page, "ok");
      const second = await chat.nextStream();
      await second.send(refusal);
      await sendAgain(page).waitFor();
      await matchesBox(page, chat, "t1", [["user", "ok (not sent)"]]);
      // The slow list lands last, and changes nothing.
      lists.open();
      await answeredAndDrawn(page);
      await matchesBox(page, chat, "t1", [["user", "ok (not sent)"]]);
      await context.close();
    });

  it("a refused message whose first re-read fails: the page asks again, and it is Not sent", async () => {
    const chat = plans();
    const lists = planLists(chat, (n) => (n === 2 ? "fail" : n === 3 ? "hold" : "now"));
    const { page, context } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
    await openThread(page, "Plans", "More of it");
    chat.storeUserMessages = false;
    await send(page, "continue");
    const s = await chat.nextStream();
    await s.send(refusal);
    // Asked again after the failed read: meanwhile the message is not drawn as sent.
    await lists.reached(1);
    await drawn(page);
    assert.deepEqual((await shown(page)).at(-1), ["user", `continue (${WAITS.asking})`]);
    lists.open();
    await sendAgain(page).waitFor();
    await matchesBox(page, chat, "t1", [["user", "continue (not sent)"]]);
    await context.close();
  });

  it("a message the box stored before refusing it, no re-read answering: Not sent, and Send again sends nothing twice", async () => {
    const chat = plans();
    let failing = true;
    const lists = planLists(chat, (n) => (n >= 2 && failing ? "fail" : "now"));
    const { page, context } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
    await openThread(page, "Plans", "More of it");
    await send(page, "continue");
    const s = await chat.nextStream();
    await s.send(refusal);
    await sendAgain(page).waitFor();
    failing = false;
    // Send again asks the box first: it holds the message, which is then shown once, as sent.
    await sendAgain(page).click();
    await page.getByText("Not sent").waitFor({ state: "detached" });
    await matchesBox(page, chat, "t1");
    assert.equal(chat.streams.length, 1, "the message was sent again");
    assert.equal(chat.messages.t1.filter((m) => m.content === "continue").length, 2);
    await context.close();
  });

  it("a thread that could not be opened shows that, with Try again, and nothing of the thread before", async () => {
    const chat = plans();
    const trips = refusedTrips(chat);
    const { page, context } = await openChat({ chat, overrides: { chat_list_messages: trips.handler } });
    await openThread(page, "Plans", "More of it");
    await page.getByRole("button", { name: "Trips" }).click();
    await page.getByRole("alert").filter({ hasText: "Could not reach the box." }).waitFor();
    await drawn(page);
    assert.deepEqual(await shown(page), [], "Plans' messages are drawn under Trips");
    assert.equal(await page.getByRole("button", { name: "Regenerate" }).count(), 0);
    trips.answer();
    await page.getByRole("button", { name: "Try again" }).focus();
    await page.keyboard.press("Enter");
    await page.getByText("Rome").waitFor();
    await matchesBox(page, chat, "t2");
    assert.equal(await page.getByRole("alert").count(), 0, "the error line stays with the messages drawn");
    // The button went with the error line: the person goes on in the message field.
    await waitFor(() => composer(page).evaluate((el) => el === document.activeElement), {
      message: "the focus did not go to the message field",
    });
    await context.close();
  });

  it("a list read between a stream's first events and their drawing shows each word once", async () => {
    const chat = plans();
    const { page, context, bridge } = await openChat({ chat, beforeGoto: (p) => p.clock.install() });
    await openThread(page, "Plans", "More of it");
    await send(page, "Count");
    const s = await chat.nextStream();
    // The page's clock holds the batch that would draw the events; the box has them already.
    await pauseClock(page);
    await s.send({ type: "start", message_id: "a9" }, { type: "stream", message_id: "a9", content: "Fresh words" });
    const lists = listsOf(bridge, "t1");
    await page.getByRole("button", { name: "Plans" }).click();
    await waitFor(() => listsOf(bridge, "t1") > lists);
    await page.getByText("Fresh words").waitFor();
    await page.clock.resume();
    await matchesBox(page, chat, "t1");
    // Ended by Stop, no list is read again to mend it.
    await page.getByRole("button", { name: "Stop" }).click();
    await matchesBox(page, chat, "t1");
    await context.close();
  });
});

describe("a message that waits, or that the box took late, is told truly", () => {
  // A message the box answers 500 for and stores after the page's check (a gateway that gives up
  // while the box goes on): Not sent at first, then the box's copy, once, when the box is read again.
  const lateReads = [
    {
      name: "left and opened again",
      read: async (page) => {
        await openThread(page, "Trips", "Rome");
        await openThread(page, "Plans", "More of it");
      },
    },
    { name: "Send again, which then sends nothing", read: (page) => sendAgain(page).click() },
  ];
  for (const r of lateReads)
    it(`a message the box stored late is its copy once read again (${r.name}), and its failure goes`, async () => {
      const chat = plans();
      const { page, context } = await openChat({ chat });
      await refusedInPlans(page, chat, "alpha one");
      chat.messages.t1.push(message("late", "user", "alpha one", 4));
      chat.storeUserMessages = true;
      await r.read(page);
      await page.getByText("Not sent").waitFor({ state: "detached" });
      await answeredAndDrawn(page);
      await matchesBox(page, chat, "t1");
      assert.equal(chat.streams.length, 1, "the message was sent again");
      assert.equal(chat.messages.t1.filter((m) => m.content === "alpha one").length, 1);
      assert.equal(await page.getByRole("alert").count(), 0, "the refusal's error line stayed");
      await context.close();
    });

  // Two waits before a send: the message is drawn waiting, saying what for, and Stop ends the wait at
  // once, with the page's clock standing still (so the wait's bound cannot): it is Not sent, its
  // words gone, and nothing goes out.
  const waits = [
    {
      name: "a send waiting for its thread's list",
      plan: () => "hold",
      async press(page, chat, lists) {
        await page.getByRole("button", { name: "Plans" }).click();
        await lists.reached(1);
        await send(page, "bq new");
      },
      waits: WAITS.list,
      starts: 0,
    },
    {
      name: "Send again's check of the box",
      plan: (n) => (n > 2 ? "hold" : "now"),
      async press(page, chat, lists) {
        await refusedInPlans(page, chat, "bq new");
        await sendAgain(page).click();
        await lists.reached(1);
      },
      waits: WAITS.check,
      starts: 1,
    },
  ];
  for (const w of waits)
    it(`${w.name} is drawn waiting, and Stop ends the wait at once: nothing goes out`, async () => {
      const chat = plans();
      const lists = planLists(chat, w.plan);
      const { page, context, bridge } = await openChat({
        chat,
        overrides: { chat_list_messages: lists.handler },
        beforeGoto: (p) => p.clock.install(),
      });
      await w.press(page, chat, lists);
      await drawn(page);
      assert.deepEqual((await shown(page)).at(-1), ["user", `bq new (${w.waits})`]);
      await pauseClock(page);
      await page.getByRole("button", { name: "Stop" }).click();
      await sendAgain(page).waitFor();
      await page.clock.resume();
      // The composer takes a send again.
      await page.getByRole("button", { name: "Send", exact: true }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Send", exact: true }).getAttribute("aria-busy"), null);
      lists.open();
      await answeredAndDrawn(page);
      await matchesBox(page, chat, "t1", [["user", "bq new (not sent)"]]);
      assert.equal(bridge.callsOf("chat_stream_start").length, w.starts, "the message went out");
      await context.close();
    });

  it("a send whose thread's list never comes waits a bounded time and says why it was not sent", async () => {
    const chat = plans();
    const lists = slowLists(chat, 99);
    const { page, context, bridge } = await openChat({
      chat,
      overrides: { chat_list_messages: lists.handler },
      beforeGoto: (p) => p.clock.install(),
    });
    await page.getByRole("button", { name: "Plans" }).click();
    await lists.reached(1);
    await send(page, "bq new");
    const why = page.getByRole("alert").filter({ hasText: "did not load in time" });
    await runClockUntil(page, () => why.count());
    await sendAgain(page).waitFor();
    assert.equal(bridge.callsOf("chat_stream_start").length, 0);
    assert.equal(await page.getByRole("button", { name: "Send", exact: true }).getAttribute("aria-busy"), null);
    lists.open();
    await context.close();
  });

  it("a thread that could not be opened keeps its error and Try again whatever is sent there", async () => {
    const chat = plans();
    const trips = refusedTrips(chat);
    const { page, context, bridge } = await openChat({ chat, overrides: { chat_list_messages: trips.handler } });
    await page.getByRole("button", { name: "Trips" }).click();
    const openError = page.getByRole("alert").filter({ hasText: "Could not reach the box." });
    await openError.waitFor();
    await send(page, "bq new");
    await sendAgain(page).waitFor();
    await drawn(page);
    assert.equal(await openError.count(), 1, "the open's error went");
    assert.equal(await page.getByRole("button", { name: "Try again" }).count(), 1, "Try again went");
    assert.equal(bridge.callsOf("chat_stream_start").length, 0);
    trips.answer();
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByText("Rome").waitFor();
    await matchesBox(page, chat, "t2", [["user", "bq new (not sent)"]]);
    await context.close();
  });

  it("a second Try again by pointer, the first failing, leaves the focus in the message field", async () => {
    const chat = plans();
    const trips = refusedTrips(chat, 2);
    const { page, context } = await openChat({ chat, overrides: { chat_list_messages: trips.handler } });
    await page.getByRole("button", { name: "Trips" }).click();
    const tryAgain = page.getByRole("button", { name: "Try again" });
    await tryAgain.waitFor();
    await tryAgain.click();
    await waitFor(() => trips.left === 0);
    await answeredAndDrawn(page);
    await tryAgain.click();
    await page.getByText("Rome").waitFor();
    await waitFor(() => composer(page).evaluate((el) => el === document.activeElement), {
      message: "the focus did not go to the message field",
    });
    await page.keyboard.type("typed on");
    assert.equal(await composer(page).inputValue(), "typed on");
    await context.close();
  });

  it("a stream whose start failed carries nothing more to the page", async () => {
    const chat = plans();
    const { page, context, bridge } = await openChat({
      chat,
      overrides: { chat_stream_start: () => fail({ code: "upstream_error", message: "HTTP 503" }) },
    });
    await openThread(page, "Plans", "More of it");
    await send(page, "ok");
    await sendAgain(page).waitFor();
    const [{ onEvent }] = bridge.callsOf("chat_stream_start");
    await chat.emit(onEvent.__channel, [
      { type: "start", message_id: "ghost" },
      { type: "stream", message_id: "ghost", content: "Ghost words" },
    ]);
    await drawn(page);
    assert.equal(await page.getByText("Ghost words").count(), 0, "the failed start's channel stayed open");
    await context.close();
  });
});

/** Streams a whole answer, `text`, as `id`; waits until it is drawn and the thread read again. */
async function answerWith(page, stream, id, text) {
  await stream.send(
    { type: "start", message_id: id },
    { type: "stream", message_id: id, content: text },
    { type: "done", message_id: id },
  );
  await page.getByText(text).waitFor();
  await answeredAndDrawn(page);
}
/** Plans shows what the box holds, with `text` Not sent after its first four messages. */
async function notSentInPlans(page, chat, text) {
  const box = boxHolds(chat, "t1");
  assert.deepEqual(await shown(page), [...box.slice(0, 4), ["user", `${text} (not sent)`], ...box.slice(4)]);
  assert.equal(await sendAgain(page).count(), 1);
}

describe("the same words sent again, against a box that refuses, stores late or fails", () => {
  it("a message not sent never takes the box's copy of a later send of its text, read before that one's answer", async () => {
    const chat = plans();
    const { page, context, bridge } = await openChat({ chat });
    await refusedInPlans(page, chat, "ok");
    chat.storeUserMessages = true;
    await send(page, "ok");
    // The box has stored the second "ok"; its answer has not started when the thread is read.
    const s = await chat.nextStream();
    const lists = listsOf(bridge, "t1");
    await openThread(page, "Trips", "Rome");
    await page.getByRole("button", { name: "Plans" }).click();
    await waitFor(() => listsOf(bridge, "t1") > lists);
    await answeredAndDrawn(page);
    await answerWith(page, s, "a9", "Sure thing");
    await notSentInPlans(page, chat, "ok");
    await context.close();
  });

  it("an answer's error in a thread whose re-open failed shows beside the open's, and outlives the next good read", async () => {
    const chat = plans();
    // The re-open fails, and so does the read the cut answer asks for; Try again's succeeds.
    const lists = planLists(chat, (n) => (n === 2 || n === 3 ? "fail" : "now"));
    const { page, context } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
    await openThread(page, "Plans", "More of it");
    await send(page, "Count");
    const s = await chat.nextStream();
    await s.send({ type: "start", message_id: "a9" }, { type: "stream", message_id: "a9", content: "One two" });
    await page.getByText("One two").waitFor();
    await openThread(page, "Trips", "Rome");
    await page.getByRole("button", { name: "Plans" }).click();
    const openError = page.getByRole("alert").filter({ hasText: "Could not reach the box." });
    await openError.waitFor();
    await s.send({ type: "error", error_code: "transport", error: "Stream interrupted: connection reset" });
    const answerError = page.getByRole("alert").filter({ hasText: "Stream interrupted" });
    await answerError.waitFor();
    assert.equal(await openError.count(), 1);
    // The next good read ends the open's failure, not the answer's.
    await page.getByRole("button", { name: "Try again" }).click();
    await openError.waitFor({ state: "detached" });
    await drawn(page);
    assert.equal(await answerError.count(), 1, "the answer's failure went with the open's");
    await context.close();
  });

  it("an open's failure that lands after a later read succeeded changes nothing, and hides no later failure", async () => {
    const chat = plans();
    // Trips: the open fails, so does the send's first read; Try again's is held, then fails.
    const lists = planLists(chat, (n) => (n <= 2 ? "fail" : n === 3 ? "hold-fail" : "now"), "t2");
    const { page, context, bridge } = await openChat({
      chat,
      overrides: { chat_list_messages: lists.handler },
      beforeGoto: (p) => p.clock.install(),
    });
    await page.getByRole("button", { name: "Trips" }).click();
    const openError = page.getByRole("alert").filter({ hasText: "Could not reach the box." });
    await openError.waitFor();
    // The page's clock stands still in the pause before the send reads again: Try again is pressed there.
    await pauseClock(page);
    await send(page, "bq new");
    await waitFor(() => listsOf(bridge, "t2") === 2);
    await page.getByRole("button", { name: "Try again" }).click();
    await lists.failingReached(1);
    await page.clock.runFor(2000);
    await page.clock.resume();
    const s = await chat.nextStream();
    await s.send(
      { type: "start", message_id: "a9" },
      { type: "stream", message_id: "a9", content: "Fresh words" },
      { type: "done", message_id: "a9" },
    );
    await page.getByText("Fresh words").waitFor();
    // Its list after the answer is read; Try again's is still held.
    await waitFor(() => listsOf(bridge, "t2") >= 5);
    // Try again's failure lands last.
    lists.openFailing();
    await answeredAndDrawn(page);
    assert.equal(await openError.count(), 0, "a stale failure says the thread could not be opened");
    assert.equal(await page.getByRole("button", { name: "Try again" }).count(), 0);
    await matchesBox(page, chat, "t2");
    // The next send, refused, says why.
    chat.storeUserMessages = false;
    await send(page, "bq two");
    await (await chat.nextStream()).send(refusal);
    await sendAgain(page).waitFor();
    await page.getByRole("alert").filter({ hasText: refusal.error.trim() }).waitFor();
    await context.close();
  });

  it("a new chat's first message waits a bounded time for its thread to show in the list, then goes", async () => {
    const chat = plans();
    const threadList = held(chat.handlers().chat_list_threads, { when: () => chat.threads.length > 2 });
    const { page, context } = await openChat({
      chat,
      overrides: { chat_list_threads: threadList.handler },
      beforeGoto: (p) => p.clock.install(),
    });
    await send(page, "Picnic plans");
    await threadList.reached(1);
    await drawn(page);
    assert.deepEqual(await shown(page), [["user", `Picnic plans (${WAITS.thread})`]]);
    await runClockUntil(page, () => chat.streams.length > 0);
    const s = await chat.nextStream();
    assert.equal(s.args.content, "Picnic plans");
    threadList.open();
    await context.close();
  });

  it("Regenerate keeps a message not sent that stands before its question", async () => {
    const chat = plans();
    const { page, context } = await openChat({ chat });
    await refusedInPlans(page, chat, "bq new");
    chat.storeUserMessages = true;
    await send(page, "q one");
    await answerWith(page, await chat.nextStream(), "a1", "First try");
    await page.getByRole("button", { name: "Regenerate" }).last().click();
    const again = await chat.nextStream();
    assert.equal(again.args.content, "q one");
    await answerWith(page, again, "a2", "Second try");
    await notSentInPlans(page, chat, "bq new");
    await context.close();
  });
});

describe("a rewind, a stopped new chat and a later send, against a box that refuses or stores late", () => {
  // "bq new" refused, Not sent; the box stores it late, after a regenerate's rewind and new answer.
  const rewinds = [
    { name: "the first answer", regenerate: (page) => page.getByRole("button", { name: "Regenerate" }).first() },
    {
      name: "the last answer, a question the box stored without an answer after it",
      async before(page, chat) {
        await send(page, "q one");
        await (await chat.nextStream()).send(refusal);
        await page.getByText("Not sent").waitFor({ state: "detached" });
        await answeredAndDrawn(page);
        await matchesBox(page, chat, "t1");
      },
      regenerate: (page) => page.getByRole("button", { name: "Regenerate" }).last(),
    },
  ];
  for (const r of rewinds)
    it(`a message not sent, kept through a regenerate of ${r.name}, is the copy the box stores after it, once`, async () => {
      const chat = plans();
      const { page, context } = await openChat({ chat });
      await openThread(page, "Plans", "More of it");
      await r.before?.(page, chat);
      await refusedInPlans(page, chat, "bq new");
      chat.storeUserMessages = true;
      const streams = chat.streams.length;
      await r.regenerate(page).click();
      const again = await chat.nextStream();
      await again.send({ type: "start", message_id: "a2" }, { type: "stream", message_id: "a2", content: "Again" });
      const t1 = chat.messages.t1;
      t1.push(message("late", "user", "bq new", t1.length));
      await again.send({ type: "done", message_id: "a2" });
      await answeredAndDrawn(page);
      await matchesBox(page, chat, "t1");
      assert.equal(await sendAgain(page).count(), 0, "its own copy stands beside it, Not sent");
      assert.equal(chat.streams.length, streams + 1, "the regenerate sent more than its question");
      await context.close();
    });

  it("Stop while a new chat's thread is made: the thread the box made is listed, its message Not sent there", async () => {
    const chat = plans();
    const creating = held(chat.handlers().chat_create_thread);
    const { page, context, bridge } = await openChat({ chat, overrides: { chat_create_thread: creating.handler } });
    await send(page, "Picnic plans");
    await creating.reached(1);
    await page.getByRole("button", { name: "Stop" }).click();
    creating.open();
    await sendAgain(page).waitFor();
    await page.getByRole("button", { name: "Untitled" }).waitFor();
    assert.equal(bridge.callsOf("chat_stream_start").length, 0);
    await openThread(page, "Plans", "More of it");
    await openThread(page, "Untitled", "Picnic plans");
    await matchesBox(page, chat, "thread-1", [["user", "Picnic plans (not sent)"]]);
    await context.close();
  });

  it("a message not sent takes its copy the box stored late before a later send's question, the later send of its words none", async () => {
    const chat = plans();
    // Plans' third list (after "hi" is answered) is held while "ok" is typed again.
    const lists = planLists(chat, (n) => (n === 3 ? "hold" : "now"));
    const { page, context } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
    await refusedInPlans(page, chat, "ok");
    chat.storeUserMessages = true;
    // The box stores the refused "ok" late, just before "hi" comes.
    chat.messages.t1.push(message("late", "user", "ok", 4));
    await send(page, "hi");
    const hi = await chat.nextStream();
    await hi.send(
      { type: "start", message_id: "a9" },
      { type: "stream", message_id: "a9", content: "Hello" },
      { type: "done", message_id: "a9" },
    );
    await lists.reached(1);
    await send(page, "ok");
    const ok = await chat.nextStream();
    const heldList = boxHolds(chat, "t1").slice(0, -1);
    lists.open();
    await answeredAndDrawn(page);
    assert.deepEqual(await shown(page), [...heldList, ["user", "ok"]]);
    await answerWith(page, ok, "a10", "Fine");
    await matchesBox(page, chat, "t1");
    await context.close();
  });

  it("while a thread's answer streams, Send again on its message not sent is drawn busy and takes no press", async () => {
    const chat = plans();
    const { page, context, bridge } = await openChat({ chat });
    await refusedInPlans(page, chat, "bq new");
    chat.storeUserMessages = true;
    await send(page, "q one");
    const s = await chat.nextStream();
    await s.send({ type: "start", message_id: "a1" }, { type: "stream", message_id: "a1", content: "First words" });
    await page.getByText("First words").waitFor();
    assert.equal(await sendAgain(page).getAttribute("aria-disabled"), "true");
    await sendAgain(page).focus();
    await page.keyboard.press("Enter");
    await sendAgain(page).click({ force: true });
    await answeredAndDrawn(page);
    assert.equal(bridge.callsOf("chat_stream_start").length, 2, "Send again sent while the answer streamed");
    await s.send({ type: "done", message_id: "a1" });
    await answeredAndDrawn(page);
    assert.equal(await sendAgain(page).getAttribute("aria-disabled"), null);
    await context.close();
  });
});

/** Plans as plans() has it, asked "hello" and "more": an "ok" sent there repeats none of its words. */
function greeted() {
  const chat = plans();
  const [, first, , second] = chat.messages.t1;
  chat.messages.t1 = [message("u0", "user", "hello", 0), first, message("u2", "user", "more", 2), second];
  return chat;
}
/** Opens Plans again from another thread and waits until the list that opening asks is drawn. */
async function backToPlans(page, bridge) {
  const lists = listsOf(bridge, "t1");
  await page.getByRole("button", { name: "Plans" }).click();
  await waitFor(() => listsOf(bridge, "t1") > lists, { message: "Plans was not read when opened" });
  await answeredAndDrawn(page);
}
/** Plans' view: the box's first `n` messages, then `text` Not sent, then the rest of the box's. */
const notSentAt = (chat, n, text) => {
  const box = boxHolds(chat, "t1");
  return [...box.slice(0, n), ["user", `${text} (not sent)`], ...box.slice(n)];
};
const unreadable = fail({ code: "upstream_error", message: "Failed to parse response: error decoding response body" });

describe("the box says where it was rewound, where a regenerated question stands and which question an answer answers", () => {
  // "ok", refused and Not sent in Plans; the box is rewound without the page seeing where, then
  // stores "ok" late, after what the rewind kept.
  const rewinds = [
    {
      name: "another device rewound it to before its first message, while the person was in Trips",
      async rewind(page, chat) {
        await openThread(page, "Trips", "Rome");
        chat.messages.t1 = [];
      },
    },
    {
      name: "this page's Regenerate, carried out by the box, whose answer could not be read",
      overrides: (chat) => {
        const rewind = chat.handlers().chat_rewind;
        return { chat_rewind: (args) => (rewind(args), unreadable) };
      },
      async rewind(page) {
        const view = await shown(page);
        await page.getByRole("button", { name: "Regenerate" }).last().click();
        await page.getByRole("alert").filter({ hasText: "Failed to parse response" }).waitFor();
        await answeredAndDrawn(page);
        assert.deepEqual(await shown(page), view, "the view changed with a rewind it could not read");
        await openThread(page, "Trips", "Rome");
      },
    },
  ];
  for (const r of rewinds)
    it(`a message not sent is the copy the box stored late after a rewind the page did not see (${r.name}): once, as sent`, async () => {
      const chat = greeted();
      const { page, context, bridge } = await openChat({ chat, overrides: r.overrides?.(chat) });
      await refusedInPlans(page, chat, "ok");
      await r.rewind(page, chat);
      const t1 = chat.messages.t1;
      t1.push(message("late", "user", "ok", t1.length));
      chat.storeUserMessages = true;
      await backToPlans(page, bridge);
      await matchesBox(page, chat, "t1");
      assert.equal(await sendAgain(page).count(), 0, "Send again would store it a second time");
      assert.equal(chat.messages.t1.filter((m) => m.content === "ok").length, 1, "the box holds it twice");
      await context.close();
    });

  it("a refused message kept through a Regenerate of its own words stays Not sent; the regenerated question is the box's one copy", async () => {
    const chat = plans();
    // The list after the refusal is held, then fails; the next, asked after the rewind, is held.
    const lists = planLists(chat, (n) => (n === 2 ? "hold-fail" : n === 3 ? "hold" : "now"));
    const { page, context } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
    await openThread(page, "Plans", "More of it");
    chat.storeUserMessages = false;
    await send(page, "continue");
    await (await chat.nextStream()).send(refusal);
    await lists.failingReached(1);
    await drawn(page);
    assert.deepEqual((await shown(page)).at(-1), ["user", `continue (${WAITS.asking})`]);
    // Regenerate of the first "continue": the box rewinds to before it and stores it again.
    chat.storeUserMessages = true;
    await page.getByRole("button", { name: "Regenerate" }).last().click();
    const again = await chat.nextStream();
    assert.equal(again.args.content, "continue");
    lists.openFailing();
    // A list read before the new answer starts holds the regenerated question.
    await lists.reached(1);
    lists.open();
    await answeredAndDrawn(page);
    assert.deepEqual(boxHolds(chat, "t1").at(-1), ["user", "continue"]);
    assert.deepEqual(await shown(page), notSentAt(chat, 2, "continue"));
    await answerWith(page, again, "a2", "Going on again");
    assert.deepEqual(await shown(page), notSentAt(chat, 2, "continue"));
    assert.equal(chat.messages.t1.filter((m) => m.content === "continue").length, 1);
    await context.close();
  });

  it("a copy the box stored late between a later question and its answer is the refused message's, not the question's", async () => {
    const chat = plans();
    const lists = planLists(chat, (n) => (n === 2 ? "hold" : "now"));
    const { page, context } = await openChat({ chat, overrides: { chat_list_messages: lists.handler } });
    await openThread(page, "Plans", "More of it");
    chat.storeUserMessages = false;
    await send(page, "ok");
    await (await chat.nextStream()).send(refusal);
    // Its fate still asked, "hello" is sent: it goes once the list under way has come.
    await lists.reached(1);
    chat.storeUserMessages = true;
    await send(page, "hello");
    lists.open();
    const hello = await chat.nextStream();
    assert.equal(hello.args.content, "hello");
    // The box stores "ok" late, after "hello" and before hello's answer starts.
    const t1 = chat.messages.t1;
    t1.push(message("late", "user", "ok", t1.length));
    await answerWith(page, hello, "a9", "Greetings back");
    assert.deepEqual(boxHolds(chat, "t1").slice(4), [
      ["user", "hello"],
      ["user", "ok"],
      ["assistant", "Greetings back"],
    ]);
    await matchesBox(page, chat, "t1");
    assert.equal(await sendAgain(page).count(), 0, 'Send again would store a second "ok"');
    await context.close();
  });

  it("Send again takes no press while its thread's Regenerate rewinds (pressed before that is drawn too), nor until the new answer ends", async () => {
    const chat = plans();
    const rewinding = held(chat.handlers().chat_rewind);
    const { page, context } = await openChat({ chat, overrides: { chat_rewind: rewinding.handler } });
    await refusedInPlans(page, chat, "bq new");
    chat.storeUserMessages = true;
    await answeredAndDrawn(page);
    /** What the page has asked of the bridge so far, by command. */
    const asked = () => page.evaluate(() => ({ ...window.__bridgeAsked }));
    /** Presses Send again, drawn busy, by key and by pointer. */
    const pressSendAgain = async () => {
      assert.equal(await sendAgain(page).getAttribute("aria-disabled"), "true");
      await sendAgain(page).focus();
      await page.keyboard.press("Enter");
      await sendAgain(page).click({ force: true });
      await drawn(page);
    };
    const before = await asked();
    // Regenerate, then Send again in the same task, before the page has drawn either busy.
    await page.evaluate(() => {
      document.querySelectorAll("button[aria-label=Regenerate]")[1].click();
      [...document.querySelectorAll("button")].find((b) => b.textContent === "Send again").click();
    });
    await rewinding.reached(1);
    await pressSendAgain();
    const after = await asked();
    assert.equal(after.chat_stream_start, before.chat_stream_start, "Send again sent while the rewind ran");
    assert.equal(after.chat_list_messages, before.chat_list_messages, "Send again asked the box while the rewind ran");
    rewinding.open();
    const again = await chat.nextStream();
    await again.send({ type: "start", message_id: "a2" }, { type: "stream", message_id: "a2", content: "Second try" });
    await page.getByText("Second try").waitFor();
    await pressSendAgain();
    assert.equal(chat.streams.length, 2, "Send again sent while the new answer streamed");
    await again.send({ type: "done", message_id: "a2" });
    await answeredAndDrawn(page);
    assert.equal(await sendAgain(page).getAttribute("aria-disabled"), null);
    assert.deepEqual(await shown(page), notSentAt(chat, 2, "bq new"));
    await context.close();
  });
});

describe("an answer's question and a long thread, as the box holds them", () => {
  it("Regenerate acts on an answer whose question's copy a list brought before its stream started", async () => {
    const chat = plans();
    const { page, context, bridge } = await openChat({ chat });
    await openThread(page, "Plans", "More of it");
    await send(page, "ok");
    // The box has stored "ok"; its answer starts late, and the person clicks the open thread meanwhile.
    const s = await chat.nextStream();
    await backToPlans(page, bridge);
    await answerWith(page, s, "a9", "A late answer");
    await page.getByRole("button", { name: "Regenerate" }).last().click();
    await waitFor(() => bridge.callsOf("chat_rewind").length === 1, { message: "Regenerate did nothing" });
    assert.deepEqual(bridge.callsOf("chat_rewind")[0], { id: "t1", toIndex: 4 });
    assert.equal(await page.getByRole("alert").count(), 0, "Regenerate said it could not act");
    await context.close();
  });

  it("a message typed and stopped while a long thread's first page loads stays at the bottom and Send again sends it once", async () => {
    // Forty-two messages; the box answers the newest twenty with a cursor, the first list held.
    const long = Array.from({ length: 42 }, (_, i) =>
      message(`m${i}`, i % 2 ? "assistant" : "user", i % 2 ? `Answer ${i}` : `Question ${i}`, i),
    );
    const chat = new ChatFake({ threads: [thread("t1", "Long")], messages: { t1: long } });
    const page20 = (args) => {
      const all = chat.messages[args.threadId] ?? [];
      return { data: all.slice(-20), next_cursor: all.length > 20 ? "older" : null };
    };
    const first = held(page20, { when: () => first.calls === 0 });
    const { page, context } = await openChat({ chat, overrides: { chat_list_messages: first.handler } });
    await page.getByRole("button", { name: "Long" }).click();
    await first.reached(1);
    await send(page, "ok hi");
    await page.getByRole("button", { name: "Stop" }).click();
    first.open();
    await page.getByText("Question 40", { exact: true }).waitFor();
    await answeredAndDrawn(page);
    assert.deepEqual((await shown(page)).at(-1), ["user", "ok hi (not sent)"]);
    await sendAgain(page).click();
    const s = await chat.nextStream();
    assert.equal(s.args.content, "ok hi");
    await answerWith(page, s, "a99", "Sent at last");
    assert.equal(chat.messages.t1.filter((m) => m.content === "ok hi").length, 1);
    assert.equal(await page.getByRole("alert").count(), 0);
    await context.close();
  });
});
