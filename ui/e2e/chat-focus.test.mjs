// Where the keyboard's focus goes in the chat after each action: never to the page body. Each
// case reads the focused element back after the action, as a person would find it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answeredAndDrawn, waitFor } from "./harness.mjs";
import { installContrast } from "./a11y.mjs";
import { ChatFake, uuid } from "./chat-bridge.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages({ account: null, lockSidebar: true });

async function openChat(options = {}) {
  const opened = await open("/chat", options);
  await composer(opened.page).waitFor();
  await focusSettles(opened.page, "Message", "the chat opened");
  return opened;
}

const composer = (page) => page.getByRole("textbox", { name: "Message" });

/** The focused element as a person would name it: its label, its model row, or its text. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    return el.getAttribute("aria-label") ?? el.getAttribute("data-model") ?? el.textContent.trim();
  });

async function focusSettles(page, expected, what) {
  let last;
  await waitFor(async () => (last = await focused(page)) === expected).catch(() =>
    assert.fail(`${what}: focus on ${JSON.stringify(last)}, expected ${JSON.stringify(expected)}`),
  );
}

/** Types a message and sends it by Enter, as a person does; gives the stream it starts. */
async function sendByKeyboard(page, chat, text) {
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
  return chat.nextStream();
}

const answer = (s, id, text) =>
  s.kind === "chat"
    ? s.send({ type: "start", message_id: id }, { type: "stream", message_id: id, content: text })
    : s.send({ type: "stream", content: text });
const finish = (s, id) => s.send(s.kind === "chat" ? { type: "done", message_id: id } : { type: "done" });

describe("focus while an answer streams", () => {
  const chats = [
    ["saved chat", async () => {}],
    [
      "incognito chat",
      async (page) => {
        await page.getByRole("button", { name: "Start an incognito chat" }).click();
        await page.getByText("Incognito - this chat is not saved").waitFor();
        await composer(page).focus();
      },
    ],
  ];
  /** The text a started stream sends as the person's message. */
  const sent = (s) => s.args.content ?? JSON.stringify(s.args);

  for (const [kind, setUp] of chats) {
    it(`${kind}: the box keeps the focus and what is typed on; Enter sends nothing until the answer ends`, async () => {
      const { page, context, chat, bridge } = await openChat();
      await setUp(page);
      let s = await sendByKeyboard(page, chat, "first");
      for (const [round, id] of [
        ["first send (the page changes from the greeting to the thread)", "a1"],
        ["later send", "a2"],
      ]) {
        await focusSettles(page, "Message", `${kind}, ${round}, while the answer streams`);
        await answer(s, id, `Answer in ${id}`);
        // A fast typist goes on: keys, a space and Enter while the answer streams.
        await page.keyboard.type("ok thanks", { delay: 30 });
        await page.keyboard.press("Enter");
        await page.getByText(`Answer in ${id}`).waitFor();
        assert.equal(await composer(page).inputValue(), "ok thanks", `${kind}, ${round}: nothing lost, no line break`);
        assert.equal(await focused(page), "Message", `${kind}, ${round}: still in the box as text arrives`);
        assert.equal(chat.streams.length, round.startsWith("first") ? 1 : 2, `${kind}, ${round}: nothing sent`);
        assert.equal(bridge.callsOf("chat_stream_stop").length, 0, `${kind}, ${round}: nothing stopped`);
        await finish(s, id);
        await page.getByRole("button", { name: "Send" }).waitFor();
        await focusSettles(page, "Message", `${kind}, ${round}, after the answer ends`);
        assert.equal(await composer(page).inputValue(), "ok thanks");
        await page.keyboard.press("Enter");
        s = await chat.nextStream();
        assert.match(sent(s), /ok thanks/, `${kind}, ${round}: Enter after the answer sends it`);
        assert.equal(await composer(page).inputValue(), "");
      }
      await context.close();
    });

    it(`${kind}: Stop by keyboard gives the focus back to the box`, async () => {
      const { page, context, chat } = await openChat();
      await setUp(page);
      const s = await sendByKeyboard(page, chat, "long question");
      await answer(s, "a1", "Partial");
      await page.getByRole("button", { name: "Stop" }).focus();
      await page.keyboard.press("Enter");
      await focusSettles(page, "Message", `${kind}, after Stop`);
      assert.equal(await composer(page).isDisabled(), false);
      await context.close();
    });
  }

  it("Regenerate by keyboard: the box takes the focus and keeps what is typed while the new answer streams", async () => {
    const chat = ChatFake.savedThread("Plans", "What next?", "Old answer");
    const { page, context, bridge } = await openChat({ chat });
    await page.getByRole("button", { name: "Plans" }).click();
    await page.getByText("Old answer").waitFor();
    await page.getByRole("button", { name: "Regenerate" }).focus();
    await page.keyboard.press("Enter");
    const s = await chat.nextStream();
    await focusSettles(page, "Message", "the answer it replaces went");
    await answer(s, "a2", "New answer");
    await page.keyboard.type("ok thanks", { delay: 30 });
    await page.keyboard.press("Enter");
    await page.getByText("New answer").waitFor();
    assert.equal(await composer(page).inputValue(), "ok thanks");
    assert.equal(bridge.callsOf("chat_stream_stop").length, 0);
    await finish(s, "a2");
    await page.getByRole("button", { name: "Send" }).waitFor();
    await focusSettles(page, "Message", "after the new answer");
    assert.equal(chat.streams.length, 1);
    await context.close();
  });

  it("leaves the focus where the person put it meanwhile", async () => {
    const { page, context, chat } = await openChat();
    const s = await sendByKeyboard(page, chat, "question");
    await focusSettles(page, "Message", "streaming");
    await page.getByRole("button", { name: "Search chats" }).click();
    await focusSettles(page, "Search chats", "the sidebar's search field opened");
    await page.keyboard.type("rust");
    await answer(s, "a1", "The answer");
    await finish(s, "a1");
    await page.getByRole("button", { name: "Send" }).waitFor();
    await page.keyboard.type(" book");
    assert.equal(await focused(page), "Search chats", "the answer's end takes no focus from another field");
    assert.equal(await page.getByRole("textbox", { name: "Search chats" }).inputValue(), "rust book");
    assert.equal(await composer(page).inputValue(), "");
    await context.close();
  });
});

describe("a person who clicked into the text keeps their place", () => {
  /** Double-clicks a word of `target` as a person selecting it does; the selected text. */
  async function selectWord(page, target) {
    await target.dblclick({ position: { x: 12, y: 8 } });
    return page.evaluate(() => String(getSelection()));
  }
  const place = (page) =>
    page.evaluate(() => ({
      body: document.activeElement === document.body,
      selected: String(getSelection()),
    }));

  it("through an answer's end and a dialog the window opens and closes meanwhile", async () => {
    const { page, context, chat } = await openChat();
    const s = await sendByKeyboard(page, chat, "Plans?");
    await answer(s, "a1", "Gardening");
    // While the answer streams, the person selects a word of the text under the composer.
    const word = await selectWord(page, page.getByText("Tavro can make mistakes."));
    assert.ok(word.trim() !== "", "a word is selected");
    assert.deepEqual(await place(page), { body: true, selected: word });
    await finish(s, "a1");
    await page.getByRole("button", { name: "Send" }).waitFor();
    // The page's own rereads after the answer's end have come back and been drawn.
    await answeredAndDrawn(page);
    assert.deepEqual(await place(page), { body: true, selected: word }, "the answer's end");
    // A dialog the window opens meanwhile (the menu's update check) gives the place back on closing.
    await page.evaluate(() => window.__TAVRO_IPC__.event("check-for-updates", null));
    await page.getByRole("dialog").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await answeredAndDrawn(page);
    assert.deepEqual(await place(page), { body: true, selected: word }, "the dialog closed");
    await context.close();
  });
});

describe("focus after controls that go away", () => {
  it("removing attachment chips: to the next chip, the previous after the last, the box when none is left", async () => {
    const { page, context } = await openChat();
    await page
      .locator('input[type="file"]')
      .setInputFiles(
        ["a.txt", "b.txt", "c.txt"].map((name) => ({ name, mimeType: "text/plain", buffer: Buffer.from(name) })),
      );
    await page.getByRole("button", { name: "Remove c.txt" }).waitFor();
    for (const [remove, next] of [
      ["b.txt", "Remove c.txt"],
      ["c.txt", "Remove a.txt"],
      ["a.txt", "Message"],
    ]) {
      await page.getByRole("button", { name: `Remove ${remove}` }).focus();
      await page.keyboard.press("Enter");
      await page.getByRole("button", { name: `Remove ${remove}` }).waitFor({ state: "detached" });
      await focusSettles(page, next, `after removing ${remove}`);
    }
    await context.close();
  });

  it("incognito: Start, Leave of an empty chat, the leave dialog's answers and the quit dialog's", async () => {
    const { page, context, chat } = await openChat();
    const press = async (name) => {
      await page.getByRole("button", { name, exact: true }).focus();
      await page.keyboard.press("Enter");
    };
    const steps = [
      ["Start an incognito chat", "Message"],
      ["Leave", "Message"],
      ["Start an incognito chat", "Message"],
    ];
    for (const [control, next] of steps) {
      await press(control);
      await focusSettles(page, next, `after ${control}`);
    }
    const s = await sendByKeyboard(page, chat, "secret");
    await answer(s, "i1", "Secret answer");
    await finish(s, "i1");
    await focusSettles(page, "Message", "after the incognito answer");

    // The leave dialog: Stay gives the focus back to Leave; Escape too; Discard and leave to the box.
    for (const [close, next] of [
      ["Stay", "Leave"],
      ["Escape", "Leave"],
      ["Discard and leave", "Message"],
    ]) {
      await press("Leave");
      await page.getByRole("heading", { name: "Leave this incognito chat?" }).waitFor();
      if (close === "Escape") await page.keyboard.press("Escape");
      else await press(close);
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await focusSettles(page, next, `leave dialog, ${close}`);
    }

    // The quit dialog, opened by the window's close request while the box had the focus.
    await press("Start an incognito chat");
    const s2 = await sendByKeyboard(page, chat, "again");
    await finish(s2, "i2");
    await focusSettles(page, "Message", "after the second incognito answer");
    for (const close of ["Keep it open", "Escape"]) {
      await page.evaluate(() => window.__TAVRO_IPC__.event("close-requested", null));
      await page.getByRole("heading", { name: "Quit and discard this incognito chat?" }).waitFor();
      if (close === "Escape") await page.keyboard.press("Escape");
      else await press(close);
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await focusSettles(page, "Message", `quit dialog, ${close}`);
    }
    await context.close();
  });

  it("an upload chip in an answer keeps the focus while it saves", async () => {
    const chat = new ChatFake();
    const file = {
      id: uuid(),
      filename: "report.csv",
      mime: "text/csv",
      size_bytes: 10,
      created_at: "",
      source: "export",
    };
    chat.uploads.push({ ...file, extraction_status: "ok" });
    let release;
    const gate = new Promise((r) => (release = r));
    const { page, context, bridge } = await openChat({
      chat,
      overrides: {
        chat_uploads_save: async (args) => {
          await gate;
          return chat.handlers().chat_uploads_save(args);
        },
      },
    });
    const s = await sendByKeyboard(page, chat, "export it");
    await answer(s, "a1", `Here it is: [report.csv](https://box.example/v1/chat/uploads/${file.id})`);
    await finish(s, "a1");
    const chip = page.getByRole("button", { name: "report.csv" });
    await chip.focus();
    await page.keyboard.press("Enter");
    await waitFor(() => bridge.callsOf("chat_uploads_save").length === 1);
    assert.equal(await chip.getAttribute("aria-disabled"), "true", "it shows that it saves");
    assert.equal(await focused(page), "report.csv", "the focus stays on the chip while it saves");
    await page.keyboard.press("Enter");
    release();
    await page.getByText("Saved to Downloads").waitFor();
    assert.equal(bridge.callsOf("chat_uploads_save").length, 1, "a second Enter while saving saves nothing more");
    assert.equal(await focused(page), "report.csv");
    await context.close();
  });
});

describe("model picker and composer frame", () => {
  const models = {
    data: [
      { id: "zeta", owned_by: "openai", input_modalities: [] },
      { id: "tavroone/b", owned_by: "tavro" },
      { id: "alpha", owned_by: "anthropic", input_modalities: ["image", "file"] },
      { id: "tavroone/a", owned_by: "tavro" },
    ],
  };

  it("moves with the arrows, Home and End, picks with Enter and closes when Tab leaves it", async () => {
    const chat = new ChatFake({ models });
    const { page, context } = await openChat({ chat });
    const picker = page.getByRole("button", { name: "zeta" });
    await picker.waitFor();
    await picker.focus();
    await page.keyboard.press("Enter");
    const list = page.getByRole("listbox", { name: "Models" });
    await list.waitFor();
    await focusSettles(page, "zeta", "the list opens on the chosen model");
    // Rows in the list's order: tavroone/a, tavroone/b, alpha, zeta.
    for (const [key, row] of [
      ["ArrowUp", "alpha"],
      ["ArrowUp", "tavroone/b"],
      ["Home", "tavroone/a"],
      ["ArrowUp", "tavroone/a"],
      ["ArrowDown", "tavroone/b"],
      ["End", "zeta"],
      ["ArrowDown", "zeta"],
      ["Home", "tavroone/a"],
    ])
      await page.keyboard.press(key).then(() => focusSettles(page, row, `after ${key}`));
    // One row in the tab order: Tab goes on to the reasoning switch, then out of the picker.
    await page.keyboard.press("Tab");
    await focusSettles(page, "Extended reasoning", "Tab from the list");
    await page.keyboard.press("Shift+Tab");
    await focusSettles(page, "tavroone/a", "Shift+Tab back to the list's row");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await list.waitFor({ state: "detached" });
    assert.notEqual(await focused(page), "body");

    await picker.focus();
    await page.keyboard.press("Enter");
    await focusSettles(page, "zeta", "opened again, on the chosen model");
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await list.waitFor({ state: "detached" });
    await focusSettles(page, "tavroone/b", "the picker's button, named by the model picked");
    assert.equal(await page.getByRole("button", { name: "tavroone/b" }).getAttribute("aria-expanded"), "false");
    await context.close();
  });

  for (const colorScheme of ["light", "dark"]) {
    it(`shows the focused row and the focused box with a ring of at least 3:1 (${colorScheme})`, async () => {
      const chat = new ChatFake({ models });
      const { page, context } = await openChat({ chat, colorScheme });
      await page.evaluate((dark) => {
        document.documentElement.classList.toggle("dark", dark);
        document.documentElement.classList.toggle("light", !dark);
      }, colorScheme === "dark");
      await installContrast(page);
      // The box has the focus (from the keyboard's point of view: it is a text field).
      await composer(page).focus();
      const frame = (p) =>
        p.evaluate(() => window.__contrast.ring(document.activeElement.closest("[data-composer-frame]")));
      const boxRing = await frame(page);
      assert.ok(boxRing >= 3, `the box's focus ring is ${boxRing.toFixed(2)}:1`);
      await page.getByRole("button", { name: "zeta" }).focus();
      await page.keyboard.press("Enter");
      await focusSettles(page, "zeta", "opened");
      await page.keyboard.press("ArrowUp");
      await focusSettles(page, "alpha", "moved");
      const rows = await page.evaluate(() => {
        const [on, off] = [document.activeElement, document.querySelector('[role="option"][data-model="zeta"]')];
        return { on: window.__contrast.ring(on), off: window.__contrast.ring(off) };
      });
      assert.ok(rows.on >= 3, `the focused row's ring is ${rows.on.toFixed(2)}:1`);
      assert.ok(rows.off < 1.5, "the other rows carry no ring");
      const outside = await page.evaluate(() => {
        document.activeElement.blur();
        return window.__contrast.ring(document.querySelector("[data-composer-frame]"));
      });
      assert.ok(outside < 1.5, "no ring on the box's frame without the focus in the box");
      await context.close();
    });
  }
});
