import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { drawn, fail, held, waitFor } from "./harness.mjs";
import { ChatFake, message, thread } from "./chat-bridge.mjs";
import { awayAndBack } from "./busy-table.mjs";
import { katexPlacementError } from "./katexPlacement.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages({ account: null, lockSidebar: true });

/** Opens the signed-in app on /chat with the chat fake; the sidebar locked open unless asked. */
async function openChat({ path = "/chat", ...options } = {}) {
  const opened = await open(path, options);
  await composer(opened.page).waitFor();
  return opened;
}

const composer = (page) => page.getByRole("textbox", { name: "Message" });
async function send(page, text) {
  await composer(page).fill(text);
  await composer(page).press("Enter");
}
/** Sends `text` and gives the stream the page starts for it. */
async function ask(page, chat, text) {
  await send(page, text);
  return chat.nextStream();
}
const stopButton = (page) => page.getByRole("button", { name: "Stop", exact: true });
const sendButton = (page) => page.getByRole("button", { name: "Send", exact: true });
const assistantText = (page, id) => page.locator(`[data-message-id="${id}"]`).innerText();

describe("chat session", () => {
  it("first send: thread, stream with tools and sources, re-read and title", async () => {
    const { page, context, bridge, chat } = await openChat();
    await page.getByRole("button", { name: "Web search off" }).click();
    const s = await ask(page, chat, "How does Rust ownership work?");
    assert.equal(s.args.threadId, "thread-1");
    assert.equal(s.args.content, "How does Rust ownership work?");
    assert.equal(s.args.enableSearch, true);
    assert.equal(typeof s.args.timeZone, "string");
    assert.ok(bridge.callsOf("chat_list_threads").length >= 2, "the list was reloaded after creating the thread");
    await stopButton(page).waitFor();
    await s.send(
      { type: "start", message_id: "a1" },
      { type: "reasoning", message_id: "a1", reasoning_content: "Recall the book." },
      { type: "tool_start", message_id: "a1", tool_call_id: "c1", tool_name: "search_web" },
    );
    await page.getByText("Searching the web").waitFor();
    await s.send(
      {
        type: "tool_end",
        message_id: "a1",
        tool_call_id: "c1",
        duration_seconds: 1.25,
        detail: "rust ownership",
        sources: [
          { url: "https://doc.rust-lang.org/book/ch04-01.html", title: "What is Ownership? - The Rust Book", index: 1 },
          { url: "https://www.bbc.co.uk/news", title: "News", index: 2 },
        ],
      },
      {
        type: "stream",
        message_id: "a1",
        content: "Each value has one owner [1] [2].\n\n```rust\nlet s = String::new();\n```\n",
      },
      { type: "done", message_id: "a1" },
    );
    await page.getByRole("button", { name: "Thinking" }).waitFor();
    await page.getByText("Searched the web").waitFor();
    await page.getByText("rust ownership", { exact: true }).waitFor();
    await page.getByRole("button", { name: "2 sources" }).waitFor();
    await page.getByRole("link", { name: "What is Ownership? - The Rust Book - doc.rust-lang.org" }).waitFor();
    await page.getByRole("link", { name: "News - bbc.co.uk" }).waitFor();
    await page.getByRole("button", { name: "Copy code" }).waitFor();
    await page.getByRole("button", { name: "Copy message" }).waitFor();
    await page.getByRole("button", { name: "Regenerate" }).waitFor();
    await waitFor(() => bridge.callsOf("chat_update_thread").length === 1);
    assert.deepEqual(bridge.callsOf("chat_completions")[0].body, {
      model: "tavroone/fast",
      messages: [
        {
          role: "system",
          content:
            "Generate a concise 3-6 word title summarising this message. Reply with ONLY the title text - no quotes, no trailing punctuation.",
        },
        { role: "user", content: "How does Rust ownership work?" },
      ],
      max_tokens: 24,
      temperature: 0.3,
    });
    assert.deepEqual(bridge.callsOf("chat_update_thread")[0], { id: "thread-1", name: "Rust ownership basics" });
    await page.getByRole("button", { name: "Rust ownership basics" }).waitFor();
    assert.ok(bridge.callsOf("chat_list_messages").length >= 1, "the thread was read again after done");
    assert.equal(await stopButton(page).count(), 0);
    await context.close();
  });

  it("titles an attachments-only send from the answer and falls back when the model says Untitled", async () => {
    const chat = new ChatFake();
    chat.titleAnswer = "Untitled";
    const { page, context, bridge } = await openChat({ chat });
    await page
      .locator('input[type="file"]')
      .setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello") });
    await page.getByText("notes.txt").waitFor();
    await page.getByRole("button", { name: "Send" }).click();
    const s = await chat.nextStream();
    assert.equal(s.args.content, "(attached files)");
    assert.equal(s.args.attachmentIds.length, 1);
    const answer = "A summary of your notes file that runs on for quite a while, longer than the title may be.";
    await s.send(
      { type: "start", message_id: "a1" },
      { type: "stream", message_id: "a1", content: answer },
      { type: "done", message_id: "a1" },
    );
    await waitFor(() => bridge.callsOf("chat_update_thread").length === 1);
    assert.equal(bridge.callsOf("chat_completions")[0].body.messages[1].content, answer);
    assert.equal(bridge.callsOf("chat_update_thread")[0].name, "A summary of your notes file that runs on for qu…");
    await context.close();
  });

  it("stop, then send again with the stopped stream's done arriving late", async () => {
    const { page, context, chat } = await openChat();
    const s1 = await ask(page, chat, "first");
    await s1.send(
      { type: "start", message_id: "a1" },
      { type: "stream", message_id: "a1", content: "Partial first answer" },
    );
    await stopButton(page).click();
    await page.getByRole("button", { name: "Send" }).waitFor();
    const s2 = await ask(page, chat, "second");
    await s2.send(
      { type: "start", message_id: "a2" },
      { type: "stream", message_id: "a2", content: "Second answer, part one." },
    );
    // The first stream's reader notices the stop only now.
    await s1.send({ type: "done" });
    await drawn(page);
    await stopButton(page).waitFor();
    assert.equal(await page.getByRole("button", { name: "Send" }).count(), 0, "no third send while the second streams");
    await s2.send({ type: "stream", message_id: "a2", content: " Part two." }, { type: "done", message_id: "a2" });
    await page.getByText("Second answer, part one. Part two.").waitFor();
    assert.match(await assistantText(page, "a2"), /Second answer, part one\. Part two\./);
    await context.close();
  });

  it("a transport error ends the stream and shows its text", async () => {
    const { page, context, chat } = await openChat();
    const s = await ask(page, chat, "hello");
    await s.send({ type: "start", message_id: "a1" }, { type: "stream", message_id: "a1", content: "Some text" });
    await s.send({ type: "error", error_code: "transport", error: "Request failed: connection reset" });
    await page.getByRole("alert").filter({ hasText: "Request failed: connection reset" }).waitFor();
    await page.getByRole("button", { name: "Send" }).waitFor();
    assert.equal(await composer(page).isDisabled(), false);
    await page.getByText("Some text").waitFor();
    await context.close();
  });

  it("regenerates the answer of a saved thread with the earlier choices", async () => {
    const chat = ChatFake.savedThread("Saved chat", "Question?", "Old answer");
    const { page, context, bridge } = await openChat({ chat });
    await page.getByRole("button", { name: "Saved chat" }).click();
    await page.getByText("Old answer").waitFor();
    await page.getByText("Old answer").hover();
    await page.getByRole("button", { name: "Regenerate" }).click();
    const s = await chat.nextStream();
    assert.deepEqual(bridge.callsOf("chat_rewind"), [{ id: "t1", toIndex: 0 }]);
    assert.equal(s.args.content, "Question?");
    assert.equal(await page.getByText("Old answer").count(), 0);
    assert.equal(await page.getByText("Question?").count(), 1);
    await s.send(
      { type: "start", message_id: "m2" },
      { type: "stream", message_id: "m2", content: "New answer" },
      { type: "done", message_id: "m2" },
    );
    await page.getByText("New answer").waitFor();
    await context.close();
  });

  it("Regenerate of an answer whose question the box does not hold right before it rewinds nothing and says why", async () => {
    const chat = ChatFake.savedThread("Saved chat", "Question?", "Old answer");
    chat.messages.t1.push(message("m2", "assistant", "Second answer", 2));
    const { page, context, bridge } = await openChat({ chat });
    await page.getByRole("button", { name: "Saved chat" }).click();
    await page.getByText("Second answer").hover();
    const regenerate = page.locator('[data-message-id="m2"]').getByRole("button", { name: "Regenerate" });
    await regenerate.click();
    await page
      .getByRole("alert")
      .filter({ hasText: "Could not try that reply again: the box does not hold its question right before it." })
      .waitFor();
    assert.deepEqual(bridge.callsOf("chat_rewind"), []);
    assert.equal(await regenerate.evaluate((b) => b === document.activeElement), true, "the focus stays on Regenerate");
    await context.close();
  });

  it("switching threads while streaming stops nothing, and the other thread shows no Stop for it", async () => {
    const chat = ChatFake.savedThread("Other chat", "Other question", "Other answer");
    const { page, context, bridge } = await openChat({ chat });
    const s = await ask(page, chat, "new question");
    await s.send({ type: "start", message_id: "a1" }, { type: "stream", message_id: "a1", content: "Streaming..." });
    await page.getByRole("button", { name: "Other chat" }).click();
    await page.getByText("Other answer").waitFor();
    assert.equal(bridge.callsOf("chat_stream_stop").length, 0);
    await sendButton(page).waitFor();
    assert.equal(await stopButton(page).count(), 0);
    const rereads = bridge.callsOf("chat_list_messages").length;
    await s.send({ type: "done", message_id: "a1" });
    await waitFor(() => bridge.callsOf("chat_list_messages").length > rereads);
    assert.equal(bridge.callsOf("chat_list_messages").at(-1).threadId, "t1", "done re-reads the open thread");
    assert.equal(await page.getByText("Streaming...").count(), 0);
    await context.close();
  });
});

/** A box of two saved threads: "Plans" (t1) of one turn and "Trips" (t2) of two. */
const twoThreads = () =>
  new ChatFake({
    threads: [thread("t1", "Plans"), thread("t2", "Trips")],
    messages: {
      t1: [message("u0", "user", "What next?", 0), message("m1", "assistant", "Old answer", 1)],
      t2: [
        message("v0", "user", "Where to?", 0),
        message("n1", "assistant", "Paris first", 1),
        message("v2", "user", "And then?", 2),
        message("n3", "assistant", "Rome", 3),
      ],
    },
  });

describe("a thread's work and view are its own", () => {
  /** Opens the saved thread `name` with its rewind held, and presses Regenerate there. */
  async function regenerateHeld(page, bridge, name, answer) {
    await page.getByRole("button", { name }).click();
    await page.getByText(answer).waitFor();
    await page.getByRole("button", { name: "Regenerate" }).click();
    await waitFor(() => bridge.callsOf("chat_rewind").length === 1);
  }

  it("left and come back while a rewind runs: nothing is sent into the thread, the typed text stays", async () => {
    const chat = ChatFake.savedThread("Plans", "What next?", "Old answer");
    const rewind = held(chat.handlers().chat_rewind);
    const { page, context, bridge } = await openChat({ chat, overrides: { chat_rewind: rewind.handler } });
    await regenerateHeld(page, bridge, "Plans", "Old answer");
    await awayAndBack(page);
    await composer(page).click();
    await page.keyboard.type("hi there", { delay: 50 });
    await page.keyboard.press("Enter");
    await drawn(page);
    assert.equal(bridge.callsOf("chat_stream_start").length, 0, "sent while the rewind runs");
    assert.equal(await composer(page).inputValue(), "hi there");
    assert.equal(await sendButton(page).getAttribute("aria-disabled"), "true");

    rewind.open();
    const s = await chat.nextStream();
    assert.equal(s.args.content, "What next?");
    await s.send(
      { type: "start", message_id: "a2" },
      { type: "stream", message_id: "a2", content: "New answer" },
      { type: "done", message_id: "a2" },
    );
    await page.getByText("New answer").waitFor();
    await sendButton(page).waitFor();
    assert.equal(await composer(page).inputValue(), "hi there");
    // Once the new answer is in, Enter sends what was typed; no earlier message goes again.
    await composer(page).press("Enter");
    const next = await chat.nextStream();
    assert.equal(next.args.content, "hi there");
    await next.send({ type: "start", message_id: "a3" }, { type: "stream", message_id: "a3", content: "Hello!" });
    await page.getByText("Hello!").waitFor();
    assert.equal(chat.streams.length, 2);
    assert.equal(bridge.callsOf("chat_rewind").length, 1);
    for (const text of ["What next?", "New answer", "hi there"])
      assert.equal(await page.getByText(text, { exact: true }).count(), 1, `the view shows ${text} once`);
    assert.equal(await page.getByText("Old answer").count(), 0);
    await context.close();
  });

  it("regenerate in one thread, then open another: that one keeps its view and sends at once", async () => {
    const chat = twoThreads();
    const rewind = held(chat.handlers().chat_rewind);
    const { page, context, bridge } = await openChat({ chat, overrides: { chat_rewind: rewind.handler } });
    await regenerateHeld(page, bridge, "Plans", "Old answer");
    await page.getByRole("button", { name: "Trips" }).click();
    await page.getByText("Rome").waitFor();

    rewind.open();
    const a = await chat.nextStream();
    assert.equal(a.args.threadId, "t1");
    await a.send({ type: "start", message_id: "a2" }, { type: "stream", message_id: "a2", content: "Plans again" });
    await drawn(page);
    for (const text of ["Where to?", "Paris first", "And then?", "Rome"])
      assert.equal(await page.getByText(text, { exact: true }).count(), 1, `Trips still shows ${text}`);
    for (const text of ["What next?", "Plans again"])
      assert.equal(await page.getByText(text, { exact: true }).count(), 0, `Trips shows ${text}`);
    assert.equal(await stopButton(page).count(), 0, "Trips shows a Stop for the answer in Plans");

    await composer(page).fill("hello b");
    await composer(page).press("Enter");
    const b = await chat.nextStream();
    assert.deepEqual([b.args.threadId, b.args.content], ["t2", "hello b"]);

    await page.getByRole("button", { name: "Plans" }).click();
    await page.getByText("Plans again").waitFor();
    await stopButton(page).waitFor();
    await a.send({ type: "stream", message_id: "a2", content: " and on" }, { type: "done", message_id: "a2" });
    await page.getByText("Plans again and on").waitFor();
    assert.equal(await page.getByText("What next?", { exact: true }).count(), 1);
    assert.equal(await page.getByText("Old answer").count(), 0);
    assert.equal(await page.getByText("hello b").count(), 0);
    await context.close();
  });

  it("a send stopped before its answer started, left and come back: Send is busy until that send has started", async () => {
    const chat = ChatFake.savedThread("Plans", "What next?", "Old answer");
    const start = held(chat.handlers().chat_stream_start);
    const { page, context, bridge } = await openChat({ chat, overrides: { chat_stream_start: start.handler } });
    await page.getByRole("button", { name: "Plans" }).click();
    await page.getByText("Old answer").waitFor();
    await send(page, "hello");
    await stopButton(page).click();
    await awayAndBack(page);
    await composer(page).fill("again");
    await composer(page).press("Enter");
    await drawn(page);
    assert.equal(bridge.callsOf("chat_stream_start").length, 1, "a second send while the first starts");
    assert.equal(await composer(page).inputValue(), "again");
    assert.equal(await sendButton(page).getAttribute("aria-disabled"), "true");

    start.open();
    await chat.nextStream();
    await waitFor(() => bridge.callsOf("chat_stream_stop").length === 1);
    await page.locator('button[aria-label="Send"]:not([aria-disabled])').waitFor();
    await composer(page).press("Enter");
    assert.equal((await chat.nextStream()).args.content, "again");
    await context.close();
  });
});

describe("rendering", () => {
  it("writes no markup from answers and links only to http(s)", async () => {
    const { page, context, chat } = await openChat();
    await page.evaluate(() => {
      window.alert = () => {
        window.__alerted = true;
      };
    });
    const s = await ask(page, chat, "fixture");
    const b64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
    const fixture = [
      'An image <img src=x onerror="window.__pwned=1"> and <script>window.__pwned=2</script>.',
      "[js](javascript:window.__pwned=3) [rel](/chat) [cite](tavro-cite:javascript%3Awindow.__pwned%3D4) [1]",
      "Formula $\\href{javascript:window.__pwned=5}{x}$ here.",
      '```mermaid\ngraph TD\n  A["<img src=x onerror=window.__pwned=6>"] --> B\n  click A callback "x"\n  click B "javascript:window.__pwned=7"\n```',
      `![pic](data:image/png;base64,${b64})`,
    ].join("\n\n");
    await s.send(
      { type: "start", message_id: "a1" },
      { type: "tool_start", message_id: "a1", tool_call_id: "c1", tool_name: "search_web", content_offset: 0 },
      {
        type: "tool_end",
        message_id: "a1",
        tool_call_id: "c1",
        duration_seconds: 0.4,
        sources: [{ url: "javascript:window.__pwned=8", title: "Evil source", index: 1 }],
      },
      { type: "stream", message_id: "a1", content: fixture },
      { type: "done", message_id: "a1" },
    );
    const item = page.locator('[data-message-id="a1"]');
    await item.getByText("The file was not saved. Ask for it again.").waitFor();
    await item.getByText("<script>window.__pwned=2</script>", { exact: false }).waitFor();
    await page.getByRole("button", { name: "1 source" }).click();
    await item.getByRole("listitem").getByText("Evil source").waitFor();
    assert.equal(
      await item.getByRole("link", { name: "Evil source" }).count(),
      0,
      "a javascript: source is plain text",
    );
    await item.locator("svg[id^='tavro-mmd-']").waitFor({ timeout: 10_000 }); // mermaid loads and draws
    await drawn(page);
    const hrefs = await item.locator("a").evaluateAll((as) => as.map((a) => a.getAttribute("href")));
    for (const h of hrefs)
      assert.ok(h === null || h === "" || h.startsWith("/") || /^https?:/.test(h), `unsafe href ${h}`);
    assert.equal(await item.locator("script, img[onerror], [onclick]").count(), 0);
    assert.equal(await item.locator('img[src^="data:"]').count(), 0);
    assert.ok(
      (await item.locator(".katex-error, .katex").count()) > 0,
      "the formula is drawn by KaTeX, with its href refused",
    );
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    assert.equal(await page.evaluate(() => window.__alerted ?? null), null);
    await context.close();
  });

  it("shows a diagram with a syntax error as its code block and redraws diagrams on a theme switch", async () => {
    const { page, context, chat } = await openChat();
    const s = await ask(page, chat, "diagrams");
    await s.send(
      { type: "start", message_id: "a1" },
      {
        type: "stream",
        message_id: "a1",
        content: "```mermaid\ngraph TD\n  A --> B\n```\n\n```mermaid\ngraph TD\n  A -->\n```\n",
      },
      { type: "done", message_id: "a1" },
    );
    const item = page.locator('[data-message-id="a1"]');
    await item.locator("svg[id^='tavro-mmd-']").first().waitFor({ timeout: 10_000 });
    await item.getByText("Mermaid", { exact: true }).first().waitFor();
    assert.equal(await item.locator("svg[id^='tavro-mmd-']").count(), 1, "the broken diagram stays code");
    assert.equal(
      await page.locator("body > [id^='dtavro-mmd-'], body > svg[id^='tavro-mmd-']").count(),
      0,
      "no leftovers",
    );
    const before = await item.locator("svg[id^='tavro-mmd-']").getAttribute("id");
    await page.evaluate(() => {
      document.documentElement.classList.remove("light");
      document.documentElement.classList.add("dark");
    });
    await waitFor(
      async () =>
        (await item
          .locator("svg[id^='tavro-mmd-']")
          .getAttribute("id")
          .catch(() => before)) !== before,
      { timeout: 10_000 },
    );
    await context.close();
  });

  it("follows the answer, stops when scrolled up, resumes near the bottom", async () => {
    const { page, context, chat } = await openChat({ viewport: { width: 1000, height: 600 } });
    const s = await ask(page, chat, "long");
    await s.send({ type: "start", message_id: "a1" });
    const line = (i) => `Paragraph ${i} of a long answer.\n\n`;
    const scroller = page.getByTestId("message-scroller");
    const gap = () => scroller.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    // Each batch is drawn (its last paragraph shown) before the view is measured.
    const shown = async (i) => {
      await page.getByText(`Paragraph ${i} of a long answer.`).waitFor();
      await drawn(page);
    };
    for (let i = 0; i < 30; i++) await s.send({ type: "stream", message_id: "a1", content: line(i) });
    await shown(29);
    await waitFor(async () => (await gap()) < 5, { message: "follows while at the bottom" });
    await scroller.hover();
    await page.mouse.wheel(0, -400);
    await waitFor(async () => (await gap()) > 300, { message: "the wheel scrolls up" });
    await drawn(page);
    for (let i = 30; i < 40; i++) await s.send({ type: "stream", message_id: "a1", content: line(i) });
    await shown(39);
    assert.ok((await gap()) > 300, "stays where the user scrolled");
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight - el.clientHeight - 40));
    await page.mouse.wheel(0, 10);
    await waitFor(async () => (await gap()) <= 30, { message: "the wheel scrolls down" });
    await drawn(page);
    for (let i = 40; i < 50; i++) await s.send({ type: "stream", message_id: "a1", content: line(i) });
    await shown(49);
    await waitFor(async () => (await gap()) < 5, { message: "follows again after coming back" });
    await s.send({ type: "done", message_id: "a1" });
    await context.close();
  });

  it("places the parts of formulas where KaTeX's own offsets put them", async () => {
    const { page, context, chat } = await openChat();
    const s = await ask(page, chat, "maths");
    await s.send({ type: "start", message_id: "a1" });
    await s.text(
      "a1",
      "Inline $a_i^2 + \\frac{x}{y} + \\sum_k x_k + \\int f$ and\n\n$$\\sum_{k=1}^n \\frac{1}{k^2} + O\\left(\\frac{1}{n^2}\\right) = \\frac{\\pi^2}{6} - \\sqrt{x_1^2+x_2^2} + \\overrightarrow{AB} + \\lim_{x\\to 0} \\binom{n}{k} + \\underbrace{a+b}_{c}$$\n\nend.",
      { chunk: 40, rate: 200 },
    );
    await s.send({ type: "done", message_id: "a1" });
    const item = page.locator('[data-message-id="a1"]');
    await item.locator(".katex .vlist-row").first().waitFor({ state: "attached" });
    // Each formula beside a copy with KaTeX's own offsets and styles back: every part in the same place.
    const off = await item.evaluate((root, source) => {
      const placementError = (0, eval)(`(${source})`);
      return [...root.querySelectorAll(".katex")].map((f) =>
        placementError(f.parentElement.classList.contains("katex-display") ? f.parentElement : f),
      );
    }, String(katexPlacementError));
    assert.equal(off.length, 2, "two formulas");
    for (const d of off) assert.ok(typeof d === "number" && d < 0.01, `moved by ${d}`);
    // Delimiters and operators that KaTeX does not move are in the flow; the integral sign it
    // moves keeps its offset.
    const symbols = await item.evaluate((root) => ({
      unmoved: root.querySelectorAll(".katex .unmoved").length,
      moved: [...root.querySelectorAll(".katex .op-symbol:not(.unmoved)")].map((e) => e.style.top),
    }));
    assert.ok(symbols.unmoved >= 4, `unmoved ${symbols.unmoved}`);
    assert.deepEqual(symbols.moved, ["-0.0006em"]);
    await context.close();
  });

  it("keeps a block's elements when it closes and when its maths is drawn", async () => {
    const { page, context, chat } = await openChat();
    const s = await ask(page, chat, "keep");
    await s.send({ type: "start", message_id: "a1" });
    await s.send({ type: "stream", message_id: "a1", content: "First **bold** words with $x^2$ in them" });
    const item = page.locator('[data-message-id="a1"]');
    await item.getByText("in them").waitFor();
    // The open block's paragraph and its bold part, by identity.
    await item.evaluate((el) => {
      const p = el.querySelector(".chat-markdown p");
      window.__kept = [p, p.querySelector("strong")];
    });
    await s.send({ type: "stream", message_id: "a1", content: ", closed.\n\nA second paragraph." });
    await item.getByText("A second paragraph.").waitFor();
    await item.locator(".katex").first().waitFor({ state: "attached" });
    const kept = await item.evaluate((el) => {
      const p = el.querySelector(".chat-markdown p");
      return {
        same: window.__kept[0] === p && window.__kept[1] === p.querySelector("strong"),
        text: p.textContent,
        maths: p.querySelectorAll(".katex").length,
      };
    });
    assert.ok(kept.same, "the paragraph and its bold part are the elements drawn while it was open");
    assert.equal(kept.maths, 1);
    assert.match(kept.text, /^First bold words with .* in them, closed\.$/);
    await s.send({ type: "done", message_id: "a1" });
    await context.close();
  });

  it("parses closed blocks in the app's worker, to the tree the page would build", async () => {
    const { page, context, chat } = await openChat();
    const started = page.waitForEvent("worker", { timeout: 30_000 });
    const s = await ask(page, chat, "worker");
    await s.send({ type: "start", message_id: "a1" });
    await s.text("a1", "One &amp; *two*.\n\nThree.\n\nFour", { chunk: 6, rate: 200 });
    await s.send({ type: "done", message_id: "a1" });
    await page.locator('[data-message-id="a1"]').getByText("Four").waitFor();
    // The worker the stream started, asked again directly: it answers with the tree.
    const url = (await started).url();
    assert.match(url, /treeWorker/);
    const reply = await page.evaluate(
      (url) =>
        new Promise((done) => {
          const w = new Worker(url, { type: "module" });
          w.onerror = (e) => done(`error: ${e.message}`);
          w.onmessage = (e) => done(e.data);
          w.postMessage("One &amp; *two*.");
          setTimeout(() => done("no answer within 10 s"), 10_000);
        }),
      url,
    );
    const text = (n) => (n.type === "text" ? n.value : (n.children ?? []).map(text).join(""));
    assert.equal(typeof reply, "object", String(reply));
    assert.equal(reply.text, "One &amp; *two*.");
    assert.equal(reply.tree.children[0].tagName, "p");
    assert.equal(text(reply.tree), "One & two.");
    await context.close();
  });

  it("keeps following an answer with display maths through a moment of shrinking content", async () => {
    const { page, context, chat } = await openChat({ viewport: { width: 800, height: 600 } });
    const s = await ask(page, chat, "sums");
    await s.send({ type: "start", message_id: "a1" });
    const scroller = page.getByTestId("message-scroller");
    const gap = () => scroller.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    const prose = Array.from({ length: 12 }, (_, i) => `Paragraph ${i} leads up to the formula.\n\n`).join("");
    const tail = "$$\\sum_{i=1}^n i$$\n\nso the total is quadratic, and the answer ends here.";
    await s.text("a1", prose, { chunk: 12, rate: 200 });
    await waitFor(async () => (await gap()) < 5, { message: "follows while at the bottom" });
    // The answer's drawing shrinks and grows back before the browser reports the scroll it
    // clamped, as when a block is redrawn in its full rendering: the browser's own upward move.
    await page.evaluate(() => {
      const el = document.querySelector("[data-testid=message-scroller]");
      const md = document.querySelector('[data-message-id="a1"] .chat-markdown');
      md.style.display = "none";
      void el.scrollTop;
      md.style.display = "";
    });
    await s.text("a1", tail, { chunk: 4, rate: 200 });
    await s.send({ type: "done", message_id: "a1" });
    await page.getByRole("button", { name: "Send" }).waitFor();
    const item = page.locator('[data-message-id="a1"]');
    await item.locator(".katex").first().waitFor({ state: "attached" });
    await waitFor(async () => (await gap()) < 5, { message: "the view is at the end of the answer" });
    const end = item.getByText("the answer ends here");
    const [box, view] = [await end.boundingBox(), await scroller.boundingBox()];
    assert.ok(box && box.y + box.height <= view.y + view.height, "the last line is on screen");
    const text = await item.innerText();
    assert.ok(text.includes("Paragraph 11 leads up to the formula."), text);
    assert.ok(text.includes("so the total is quadratic, and the answer ends here."), text);
    await context.close();
  });
});

describe("composer", () => {
  it("waits for uploads, drops failed ones after the send, Enter sends and Shift+Enter breaks", async () => {
    const chat = new ChatFake();
    let release;
    const gate = new Promise((r) => (release = r));
    const { page, context, bridge } = await openChat({
      chat,
      overrides: {
        chat_uploads_create: async (args) => {
          if (args.filename === "bad.bin") return { __fail: { code: "bad_request", message: "File type not allowed" } };
          await gate;
          return chat.handlers().chat_uploads_create(args);
        },
        chat_capabilities: () => ({ training: false, adapters: false, reasoning: false, search: false }),
      },
    });
    assert.equal(await page.getByRole("button", { name: /Web search/ }).count(), 0, "no search without the capability");
    await page.locator('input[type="file"]').setInputFiles([
      { name: "bad.bin", mimeType: "application/octet-stream", buffer: Buffer.from([1, 2]) },
      { name: "doc.txt", mimeType: "text/plain", buffer: Buffer.from("abc") },
    ]);
    await page.locator('span[title="File type not allowed"]').waitFor();
    await composer(page).fill("line one");
    await composer(page).press("Shift+Enter");
    await composer(page).pressSequentially("line two");
    assert.equal(await composer(page).inputValue(), "line one\nline two");
    await composer(page).press("Enter");
    assert.equal(bridge.callsOf("chat_stream_start").length, 0, "nothing is sent while a file uploads");
    assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
    release();
    await page.getByRole("button", { name: "Remove doc.txt" }).waitFor();
    await waitFor(async () => !(await page.getByRole("button", { name: "Send" }).isDisabled()));
    await composer(page).press("Enter");
    const s = await chat.nextStream();
    assert.equal(s.args.content, "line one\nline two");
    assert.deepEqual(s.args.attachmentIds, [chat.uploads[0].id]);
    assert.equal(await page.getByText("bad.bin").count(), 0, "the failed chip is gone after the send");
    await s.send({ type: "done" });
    await context.close();
  });

  it("picks a model by keyboard and groups third-party models", async () => {
    const chat = new ChatFake({
      models: {
        data: [
          { id: "zeta", owned_by: "openai", input_modalities: [] },
          { id: "tavroone/b", owned_by: "tavro" },
          { id: "alpha", owned_by: "anthropic", input_modalities: ["image", "file"] },
          { id: "tavroone/a", owned_by: "tavro" },
        ],
      },
    });
    const { page, context } = await openChat({ chat });
    const picker = page.getByRole("button", { name: "zeta" });
    await picker.waitFor();
    await picker.focus();
    await page.keyboard.press("Enter");
    const list = page.getByRole("listbox", { name: "Models" });
    await list.waitFor();
    const text = await list.innerText();
    assert.ok(
      text.indexOf("Tavro One") < text.indexOf("tavroone/a") &&
        text.indexOf("Third-party models") < text.indexOf("alpha"),
    );
    assert.ok(text.indexOf("alpha") < text.indexOf("zeta"));
    await list.getByRole("option", { name: /alpha/ }).getByText("PDFs").waitFor();
    await list.getByRole("option", { name: /zeta/ }).getByText("Text only").waitFor();
    await page.keyboard.press("Home");
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "tavroone/a" }).waitFor();
    await context.close();
  });
});

describe("incognito", () => {
  it("inlines files, sends the whole conversation, and guards the window's close", async () => {
    const chat = new ChatFake();
    const { page, context, bridge } = await openChat({ chat });
    await page.getByRole("button", { name: "Start an incognito chat" }).click();
    await page.getByText("Incognito - this chat is not saved").waitFor();
    assert.equal(await page.getByRole("complementary", { name: "Sidebar" }).count(), 0, "no sidebar in incognito");
    await page.locator('input[type="file"]').setInputFiles([
      { name: "a.txt", mimeType: "text/plain", buffer: Buffer.from("A") },
      { name: "b.png", mimeType: "image/png", buffer: Buffer.from("B") },
    ]);
    await page.getByRole("button", { name: "Remove b.png" }).waitFor();
    const [a, b] = chat.uploads;
    chat.previews[a.id] = { data: { filename: "a.txt", text: "file text", truncated: true } };
    chat.previews[b.id] = { data: { filename: "b.png", text: "", truncated: false } };
    const s1 = await ask(page, chat, "  read these  ");
    const inlined =
      "read these\n\n--- a.txt ---\nfile text\n[The file is longer than this; the rest was cut.]\n\n--- b.png ---\n[No readable text could be extracted from this file.]";
    assert.deepEqual(s1.args.messages, [{ role: "user", content: inlined }]);
    assert.equal(s1.args.enableSearch, false);
    await waitFor(() => bridge.callsOf("chat_uploads_delete_permanent").length === 2);
    await s1.send({ type: "reasoning", reasoning_content: "hidden" }, { type: "stream", content: "First reply" });
    await stopButton(page).click();
    await page.getByText("First reply").waitFor();
    assert.equal(await page.getByText("hidden").count(), 0, "reasoning is not shown");
    await page.getByText("a.txt").waitFor();
    const s2 = await ask(page, chat, "again");
    assert.deepEqual(s2.args.messages, [
      { role: "user", content: inlined },
      { role: "assistant", content: "First reply" },
      { role: "user", content: "again" },
    ]);
    await s2.send({ type: "stream", content: "Second" }, { type: "done" });
    await page.getByText("Second").waitFor();
    assert.deepEqual(bridge.callsOf("plugin:event|listen").at(-1), { event: "close-requested" });
    await page.evaluate(() => window.__TAVRO_IPC__.event("close-requested", null));
    await page.getByRole("heading", { name: "Quit and discard this incognito chat?" }).waitFor();
    await page.getByRole("button", { name: "Keep it open" }).click();
    await page.getByText("Second").waitFor();
    await page.evaluate(() => window.__TAVRO_IPC__.event("close-requested", null));
    await page.getByRole("button", { name: "Discard and quit" }).click();
    await waitFor(() => bridge.callsOf("plugin:window|destroy").length === 1);
    // The real window is gone now; the fake one stays, so close the dialog to go on.
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Leave" }).click();
    await page.getByRole("heading", { name: "Leave this incognito chat?" }).waitFor();
    await page.getByRole("button", { name: "Discard and leave" }).click();
    await page.getByRole("button", { name: "Start an incognito chat" }).waitFor();
    // Every registration the guard made is undone by its id: the window closes normally again.
    await waitFor(() => bridge.callsOf("plugin:event|unlisten").length >= 1);
    await waitFor(() => chat.listeners.size === 0);
    assert.ok(bridge.callsOf("plugin:event|listen").length >= 1);
    assert.equal(bridge.callsOf("chat_stream_start").length, 0, "nothing went to the saved chat");
    await context.close();
  });

  it("keeps attachments to the chat they were attached in", async () => {
    const chat = new ChatFake();
    let release;
    const gate = new Promise((r) => (release = r));
    const { page, context, bridge } = await openChat({
      chat,
      overrides: {
        chat_uploads_create: async (args) => {
          if (args.filename === "slow.txt") await gate;
          return chat.handlers().chat_uploads_create(args);
        },
      },
    });
    const attach = (...names) =>
      page
        .locator('input[type="file"]')
        .setInputFiles(names.map((name) => ({ name, mimeType: "text/plain", buffer: Buffer.from(name) })));

    // Saved to incognito: deleted the saved chat's way, never inlined.
    await attach("notes.txt");
    await page.getByRole("button", { name: "Remove notes.txt" }).waitFor();
    await waitFor(async () => !(await page.getByRole("button", { name: "Send" }).isDisabled()));
    const notes = chat.uploads[0];
    await page.getByRole("button", { name: "Start an incognito chat" }).click();
    await page.getByText("Incognito - this chat is not saved").waitFor();
    assert.equal(await page.getByRole("button", { name: /^Remove / }).count(), 0, "no chip crossed over");
    await waitFor(() => bridge.callsOf("chat_uploads_delete").length === 1);
    assert.deepEqual(bridge.callsOf("chat_uploads_delete"), [{ id: notes.id }]);
    await send(page, "incognito message");
    const i = await chat.nextStream();
    assert.deepEqual(i.args.messages, [{ role: "user", content: "incognito message" }]);
    assert.equal(bridge.callsOf("chat_uploads_preview").length, 0);
    await i.send({ type: "done" });
    await page.getByRole("button", { name: "Leave" }).click();
    await page.getByRole("button", { name: "Discard and leave" }).click();

    // Incognito to saved: what was attached is deleted for good, also an upload still running.
    await page.getByRole("button", { name: "Start an incognito chat" }).click();
    await attach("secret.txt", "slow.txt");
    await page.getByRole("button", { name: "Remove slow.txt" }).waitFor();
    await page.getByRole("button", { name: "Leave" }).click();
    await page.getByRole("button", { name: "Start an incognito chat" }).waitFor();
    assert.equal(await page.getByRole("button", { name: /^Remove / }).count(), 0, "no chip crossed over");
    release();
    await waitFor(() => bridge.callsOf("chat_uploads_delete_permanent").length === 2);
    assert.deepEqual(
      bridge.callsOf("chat_uploads_delete_permanent").map((a) => a.id),
      chat.uploads.slice(1).map((u) => u.id),
    );
    assert.equal(bridge.callsOf("chat_uploads_delete").length, 1, "incognito files are not merely deleted");
    const s = await ask(page, chat, "saved message");
    assert.equal(s.args.attachmentIds ?? null, null, "nothing from incognito goes to the saved thread");
    await s.send({ type: "done" });
    await context.close();
  });

  it("leaves an empty incognito chat without asking", async () => {
    const { page, context } = await openChat();
    await page.getByRole("button", { name: "Start an incognito chat" }).click();
    await page.getByRole("button", { name: "Leave" }).click();
    await page.getByRole("button", { name: "Start an incognito chat" }).waitFor();
    await context.close();
  });
});

describe("the chat acts on the conversation it shows, and keeps each one's work with it", () => {
  const alert = (page) => page.getByRole("alert");
  const openThread = async (page, name, shows) => {
    await page.getByRole("button", { name }).click();
    await page.getByText(shows).waitFor();
  };
  const regenerateOn = async (page, answer) => {
    await page.getByText(answer).hover();
    await page.getByRole("button", { name: "Regenerate" }).click();
  };

  it("Regenerate on an answer still shown while another thread loads rewinds the answer's thread", async () => {
    const chat = twoThreads();
    const list = held(chat.handlers().chat_list_messages, { when: (a) => a.threadId === "t2" });
    const { page, context, bridge } = await openChat({ chat, overrides: { chat_list_messages: list.handler } });
    await openThread(page, "Plans", "Old answer");
    await page.getByRole("button", { name: "Trips" }).click();
    await waitFor(() => bridge.callsOf("chat_list_messages").some((a) => a.threadId === "t2"));
    await regenerateOn(page, "Old answer");
    const s = await chat.nextStream();
    assert.deepEqual(bridge.callsOf("chat_rewind"), [{ id: "t1", toIndex: 0 }]);
    assert.deepEqual([s.args.threadId, s.args.content], ["t1", "What next?"]);
    assert.equal(chat.messages.t2.length, 4, "Trips keeps every message on the box");
    list.open();
    await page.getByText("Rome").waitFor();
    await s.send({ type: "start", message_id: "a2" }, { type: "stream", message_id: "a2", content: "Plans anew" });
    await drawn(page);
    assert.equal(await page.getByText("Plans anew").count(), 0, "Trips shows the answer of Plans");
    await openThread(page, "Plans", "Plans anew");
    await context.close();
  });

  /** A row whose command `cmd`, started by `press`, is refused with `message` when the test lets it answer. */
  const refused = (cmd, message, press) => {
    let gate;
    return {
      overrides() {
        gate = held(() => fail({ code: "upstream_error", message }));
        return { [cmd]: gate.handler };
      },
      async start(page) {
        await press(page);
        return () => gate.open();
      },
    };
  };
  // Each failure of work in Plans comes while the person is in Trips: Trips shows nothing of it,
  // Plans shows it on return; a message the box did not take waits there, sent again on a press.
  const failures = [
    {
      name: "an error event mid-stream",
      overrides: () => ({}),
      async start(page, chat) {
        const s = await ask(page, chat, "Tell me more");
        await s.send({ type: "start", message_id: "a2" }, { type: "stream", message_id: "a2", content: "Some words" });
        return () => s.send({ type: "error", error: "The model went away." });
      },
      text: "The model went away.",
      shows: "Some words",
    },
    {
      name: "a send the box refuses before its answer starts",
      overrides(chat) {
        chat.storeUserMessages = false;
        return {};
      },
      async start(page, chat) {
        const s = await ask(page, chat, "Tell me more");
        return () => s.send({ type: "error", error_code: "upstream_error", error: "HTTP 500 Internal Server Error: " });
      },
      text: "HTTP 500 Internal Server Error",
      unsent: "Tell me more",
    },
    {
      name: "a failed send",
      ...refused("chat_stream_start", "HTTP 500 Internal Server Error", (page) => send(page, "Tell me more")),
      text: "Could not send that message.",
      unsent: "Tell me more",
    },
    {
      name: "a failed rewind",
      ...refused("chat_rewind", "The box could not rewind.", (page) => regenerateOn(page, "Old answer")),
      text: "The box could not rewind.",
      shows: "Old answer",
    },
  ];
  for (const f of failures)
    it(`${f.name} in a thread left meanwhile shows there on return, not in the other thread`, async () => {
      const chat = twoThreads();
      const { page, context, bridge } = await openChat({ chat, overrides: f.overrides(chat) });
      await openThread(page, "Plans", "Old answer");
      const failNow = await f.start(page, chat);
      await openThread(page, "Trips", "Rome");
      await failNow();
      await drawn(page);
      assert.equal(await alert(page).count(), 0, "Trips shows the failure of Plans");
      await openThread(page, "Plans", "What next?");
      await alert(page).filter({ hasText: f.text }).waitFor();
      if (f.shows) await page.getByText(f.shows).waitFor();
      if (f.unsent) {
        await page.getByText("Not sent").waitFor();
        bridge.set("chat_stream_start", chat.handlers().chat_stream_start);
        await page.getByRole("button", { name: "Send again" }).click();
        const again = await chat.nextStream();
        assert.deepEqual([again.args.threadId, again.args.content], ["t1", f.unsent]);
        await page.getByText("Not sent").waitFor({ state: "detached" });
        assert.equal(await page.getByText(f.unsent, { exact: true }).count(), 1);
      }
      // Seen once, it goes with the next visit elsewhere.
      await openThread(page, "Trips", "Rome");
      await openThread(page, "Plans", "What next?");
      assert.equal(await alert(page).count(), 0);
      await context.close();
    });

  it("a new chat whose thread could not be made keeps its message: an empty chat shows the way to it, to send again", async () => {
    const chat = twoThreads();
    const create = held(() => fail({ code: "upstream_error", message: "Could not reach the box." }));
    const { page, context, bridge } = await openChat({ chat, overrides: { chat_create_thread: create.handler } });
    await send(page, "Plan a picnic");
    await waitFor(() => bridge.callsOf("chat_create_thread").length === 1);
    await openThread(page, "Trips", "Rome");
    create.open();
    await drawn(page);
    assert.equal(await alert(page).count(), 0, "Trips shows the failure of the new chat");
    await page.getByRole("link", { name: "New chat" }).click();
    await page.getByRole("button", { name: "Show the message not sent" }).click();
    await alert(page).filter({ hasText: "Could not reach the box." }).waitFor();
    await page.getByText("Plan a picnic").waitFor();
    bridge.set("chat_create_thread", chat.handlers().chat_create_thread);
    await page.getByRole("button", { name: "Send again" }).click();
    const s = await chat.nextStream();
    assert.deepEqual([s.args.threadId, s.args.content], ["thread-1", "Plan a picnic"]);
    await context.close();
  });

  it("a second new chat before the first has its thread is a conversation of its own", async () => {
    const chat = twoThreads();
    const create = held(chat.handlers().chat_create_thread);
    const { page, context } = await openChat({ chat, overrides: { chat_create_thread: create.handler } });
    await send(page, "First question");
    await page.getByText("First question").waitFor();
    await page.getByRole("link", { name: "New chat" }).click();
    await page.getByText("First question").waitFor({ state: "detached" });
    await composer(page).click();
    await page.keyboard.type("my draft");
    await drawn(page);
    assert.equal(await stopButton(page).count(), 0, "the fresh chat shows Stop for the first send");
    assert.equal(await sendButton(page).getAttribute("aria-disabled"), null, "Send is busy for the first send");
    create.open();
    const s = await chat.nextStream();
    assert.deepEqual([s.args.threadId, s.args.content], ["thread-1", "First question"]);
    await s.send({ type: "start", message_id: "a1" }, { type: "stream", message_id: "a1", content: "First answer" });
    await drawn(page);
    assert.equal(await page.getByText("First answer").count(), 0, "the view jumped into the first thread");
    assert.equal(await composer(page).inputValue(), "my draft");
    assert.ok(await composer(page).evaluate((el) => el === document.activeElement), "the focus left the field");
    await context.close();
  });

  it("a thread come back to during its rewind and its slow list shows the new answer, never the one rewound", async () => {
    const chat = twoThreads();
    const rewind = held(chat.handlers().chat_rewind);
    const list = held(chat.handlers().chat_list_messages, { asked: true, when: (a) => a.threadId === "t1" });
    const { page, context, bridge } = await openChat({ chat, overrides: { chat_rewind: rewind.handler } });
    await openThread(page, "Plans", "Old answer");
    await regenerateOn(page, "Old answer");
    await openThread(page, "Trips", "Rome");
    // Back in Plans, its list is read while the rewind still runs and answered after it.
    bridge.set("chat_list_messages", list.handler);
    await page.getByRole("button", { name: "Plans" }).click();
    await waitFor(() => bridge.callsOf("chat_list_messages").at(-1).threadId === "t1");
    rewind.open();
    const s = await chat.nextStream();
    await s.send({ type: "start", message_id: "a2" }, { type: "stream", message_id: "a2", content: "Brand new" });
    await page.getByText("Brand new").waitFor();
    list.open();
    await s.send({ type: "stream", message_id: "a2", content: " plan" });
    await page.getByText("Brand new plan").waitFor();
    await s.send({ type: "done", message_id: "a2" });
    await waitFor(() => bridge.callsOf("chat_list_messages").filter((a) => a.threadId === "t1").length >= 2);
    await drawn(page);
    assert.equal(await page.getByText("Old answer").count(), 0, "the rewound answer shows again");
    assert.equal(await page.getByText("Brand new plan").count(), 1);
    assert.equal(await page.getByText("What next?", { exact: true }).count(), 1);
    await context.close();
  });

  it("a thread come back to while it streams, its list slow, loses no word and shows none twice", async () => {
    const chat = twoThreads();
    const list = held(chat.handlers().chat_list_messages, { asked: true, when: (a) => a.threadId === "t1" });
    const { page, context, bridge } = await openChat({ chat });
    await openThread(page, "Plans", "Old answer");
    const s = await ask(page, chat, "Count for me");
    await s.send({ type: "start", message_id: "a2" }, { type: "stream", message_id: "a2", content: "one" });
    await page.getByText("one", { exact: true }).waitFor();
    await openThread(page, "Trips", "Rome");
    await s.send({ type: "stream", message_id: "a2", content: " two" });
    bridge.set("chat_list_messages", list.handler);
    await page.getByRole("button", { name: "Plans" }).click();
    await waitFor(() => bridge.callsOf("chat_list_messages").at(-1).threadId === "t1");
    await s.send({ type: "stream", message_id: "a2", content: " three" });
    list.open();
    await s.send({ type: "stream", message_id: "a2", content: " four" }, { type: "end", message_id: "a2" });
    await sendButton(page).waitFor();
    assert.equal(await assistantText(page, "a2"), "one two three four");
    assert.equal(await page.getByText("Count for me", { exact: true }).count(), 1);
    await context.close();
  });

  it("another thread's done leaves the open new thread untitled until its own done", async () => {
    const chat = twoThreads();
    const { page, context, bridge } = await openChat({ chat });
    await openThread(page, "Plans", "Old answer");
    const p = await ask(page, chat, "Keep going");
    await p.send({ type: "start", message_id: "p1" }, { type: "stream", message_id: "p1", content: "Going" });
    await page.getByRole("link", { name: "New chat" }).click();
    const n = await ask(page, chat, "Tell me about owls");
    await n.send({ type: "start", message_id: "o1" });
    const lists = bridge.callsOf("chat_list_threads").length;
    await p.send({ type: "done", message_id: "p1" });
    await waitFor(() => bridge.callsOf("chat_list_threads").length > lists);
    await drawn(page);
    assert.equal(bridge.callsOf("chat_update_thread").length, 0, "the new thread was titled by another's done");
    await n.send(
      { type: "stream", message_id: "o1", content: "Owls hunt at night." },
      { type: "done", message_id: "o1" },
    );
    await waitFor(() => bridge.callsOf("chat_update_thread").length === 1);
    assert.deepEqual(bridge.callsOf("chat_update_thread")[0], { id: "thread-1", name: "Rust ownership basics" });
    assert.equal(bridge.callsOf("chat_completions")[0].body.messages[1].content, "Tell me about owls");
    await context.close();
  });
});
