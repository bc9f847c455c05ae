import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { drawn, waitFor } from "./harness.mjs";
import { signedInPages } from "./pages.mjs";
import { ChatFake } from "./chat-bridge.mjs";
import { awayAndBack } from "./busy-table.mjs";

const open = signedInPages();

describe("playground", () => {
  it("streams an answer, then sends a single request and shows an error event unchanged", async () => {
    const { page, context, bridge, chat } = await open("/me/api-playground");
    await page.getByLabel("User message").fill("Say it's fine");
    await page.getByRole("tab", { name: "cURL" }).click();
    await page.getByText(`"content": "Say it'\\''s fine"`, { exact: false }).waitFor();
    await page.getByRole("tab", { name: "Response" }).click();
    await page.getByRole("button", { name: "Send" }).click();
    const stream = await chat.nextStream();
    assert.equal(
      JSON.stringify(stream.args.body),
      '{"model":"tavroone/fast","messages":[{"role":"user","content":"Say it\'s fine"}],"temperature":0.7,"max_tokens":1024,"chat_template_kwargs":{"enable_thinking":false},"stream":true}',
    );
    await stream.send(
      { type: "reasoning", reasoning_content: "Pondering" },
      { type: "stream", content: "All " },
      { type: "stream", content: "fine." },
    );
    await page.getByText("All fine.").waitFor();
    await stream.send({ type: "done" });
    await page.getByRole("button", { name: "Send" }).waitFor();
    await page.getByText("Streamed as server-sent events.", { exact: false }).waitFor();

    await page.getByLabel("Streaming").click();
    await page.getByRole("option", { name: "Off" }).click();
    bridge.set("chat_completions", () => ({ choices: [{ message: { content: "" }, finish_reason: "length" }] }));
    await page.getByRole("button", { name: "Send" }).click();
    await page.getByText("The model returned no content.").waitFor();
    await page.getByText("The token budget ran out", { exact: false }).waitFor();
    assert.equal(bridge.callsOf("chat_completions").at(-1).body.stream, undefined);

    await page.getByLabel("Streaming").click();
    await page.getByRole("option", { name: "On" }).click();
    await page.getByRole("button", { name: "Send" }).click();
    const second = await chat.nextStream();
    await second.send({ type: "error", error_code: "upstream_error", error: "HTTP 503 Service Unavailable: busy" });
    await page.getByText("HTTP 503 Service Unavailable: busy").waitFor();
    await page.getByRole("button", { name: "Send" }).waitFor();
    await context.close();
  });

  it("stops a stream whose id arrives after Stop was pressed", async () => {
    let release;
    const gate = new Promise((r) => (release = r));
    const chat = new ChatFake();
    const { page, context, bridge } = await open("/me/api-playground", {
      chat,
      overrides: {
        playground_stream_start: async (args) => {
          await gate;
          return chat.started("playground", args);
        },
      },
    });
    await page.getByLabel("User message").fill("Hello");
    await page.getByRole("button", { name: "Send" }).click();
    await page.getByRole("button", { name: "Stop" }).click();
    await page.getByRole("button", { name: "Send" }).waitFor();
    assert.equal(bridge.callsOf("chat_stream_stop").length, 0);
    release();
    const s = await chat.nextStream();
    await waitFor(() => bridge.callsOf("chat_stream_stop").length === 1);
    assert.deepEqual(bridge.callsOf("chat_stream_stop")[0], { streamId: s.id });
    await s.send({ type: "stream", content: "late words" });
    await drawn(page);
    assert.equal(await page.getByText("late words").count(), 0, "a stopped stream's events are dropped");
    await context.close();
  });

  it("keeps Send busy on a page opened while its stream runs, which offers Stop for it", async () => {
    const { page, context, bridge, chat } = await open("/me/api-playground");
    await page.getByLabel("User message").fill("Hello");
    await page.getByRole("button", { name: "Send" }).click();
    const stream = await chat.nextStream();
    await awayAndBack(page);
    const send = page.getByRole("button", { name: "Send" });
    await page.getByRole("button", { name: "Stop" }).waitFor();
    assert.equal(await send.getAttribute("aria-disabled"), "true");
    await page.getByRole("button", { name: "Stop" }).click();
    await waitFor(() => bridge.callsOf("chat_stream_stop").length === 1);
    assert.deepEqual(bridge.callsOf("chat_stream_stop")[0], { streamId: stream.id });
    await page.getByRole("button", { name: "Stop" }).waitFor({ state: "detached" });
    assert.equal(await send.getAttribute("aria-disabled"), null);
    assert.equal(bridge.callsOf("playground_stream_start").length, 1);
    await context.close();
  });
});

describe("playground focus", () => {
  /** The focused element's name; "body" when no control has it. */
  const focused = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      return !el || el === document.body ? "body" : el.id || el.textContent.trim();
    });

  for (const viewport of [
    { width: 1280, height: 720 },
    { width: 800, height: 600 },
  ])
    it(`Send keeps the focus while busy and after the answer, streamed or not, and Stop gives it to the user message (${viewport.width}x${viewport.height})`, async () => {
      const { page, context, bridge, chat } = await open("/me/api-playground", { viewport });
      await page.getByLabel("User message").fill("Hello");
      // Tab from the message to Send, as a person does.
      await page.getByLabel("User message").focus();
      for (let i = 0; i < 10 && (await focused(page)) !== "Send"; i++) await page.keyboard.press("Tab");
      assert.equal(await focused(page), "Send");
      const send = page.getByRole("button", { name: "Send" });
      const onSendAndShown = async (what) => {
        assert.equal(await focused(page), "Send", what);
        const f = await send.evaluate(shownPart);
        assert.ok(f.shown > 0.99, `${what}: Send shows ${JSON.stringify(f)}`);
      };

      for (const round of [1, 2, 3]) {
        await page.keyboard.press("Enter");
        const s = await chat.nextStream();
        await waitFor(async () => (await send.getAttribute("aria-disabled")) === "true");
        await onSendAndShown(`round ${round}, streaming`);
        // Enter and Space on the busy button send nothing more.
        await page.keyboard.press("Enter");
        await page.keyboard.press("Space");
        await s.send({ type: "stream", content: `Answer ${round}` });
        await page.getByText(`Answer ${round}`).waitFor();
        await onSendAndShown(`round ${round}, as text arrives`);
        await s.send({ type: "done" });
        await waitFor(async () => (await send.getAttribute("aria-disabled")) === null);
        await drawn(page);
        await onSendAndShown(`round ${round}, after the answer`);
      }
      assert.equal(bridge.callsOf("playground_stream_start").length, 3, "one request per Enter on Send");

      // Not streamed: Send stays focused while the request runs and after it.
      await page.getByLabel("Streaming").click();
      await page.getByRole("option", { name: "Off" }).click();
      let release = () => {};
      bridge.set("chat_completions", async () => {
        await new Promise((r) => (release = r));
        return { choices: [{ message: { content: "Whole answer" }, finish_reason: "stop" }] };
      });
      await send.focus();
      await page.keyboard.press("Enter");
      await waitFor(() => bridge.callsOf("chat_completions").length === 1);
      await onSendAndShown("waiting for the single answer");
      release();
      await page.getByText("Whole answer", { exact: true }).waitFor();
      await drawn(page);
      await onSendAndShown("after the single answer");

      // Stop is the next stop after Send; stopping, by keyboard or pointer, gives the focus to the
      // user message, where the next request is written.
      await page.getByLabel("Streaming").click();
      await page.getByRole("option", { name: "On" }).click();
      for (const [how, stops] of [
        ["keyboard", () => page.keyboard.press("Enter")],
        ["pointer", () => page.getByRole("button", { name: "Stop" }).click()],
      ]) {
        const stopped = bridge.callsOf("chat_stream_stop").length;
        await send.focus();
        await page.keyboard.press("Enter");
        const s = await chat.nextStream();
        await s.send({ type: "stream", content: `Stopped by ${how}` });
        await page.getByText(`Stopped by ${how}`).waitFor();
        await page.keyboard.press("Tab");
        assert.equal(await focused(page), "Stop");
        await stops();
        await waitFor(() => bridge.callsOf("chat_stream_stop").length === stopped + 1);
        await drawn(page);
        assert.equal(await focused(page), "pg-user", `after Stop by ${how}`);
      }
      await context.close();
    });
});

// How much of an element shows in the window: clipped by every scroll area around it and not
// covered by anything drawn over it (a bar fixed at the foot of the form, say).
const shownPart = (el) => {
  let r = el.getBoundingClientRect();
  let top = Math.max(r.top, 0);
  let bottom = Math.min(r.bottom, innerHeight);
  for (let a = el.parentElement; a; a = a.parentElement) {
    if (getComputedStyle(a).overflowY === "visible") continue;
    const c = a.getBoundingClientRect();
    top = Math.max(top, c.top);
    bottom = Math.min(bottom, c.bottom);
  }
  if (bottom - top < 1) return { shown: 0, covered: false };
  const x = r.left + Math.min(r.width / 2, 20);
  const hit = document.elementFromPoint(x, (top + bottom) / 2);
  return { shown: (bottom - top) / r.height, covered: !!hit && !el.contains(hit) && !hit.contains(el) };
};

describe("playground in small windows", () => {
  it("shows every field whole and uncovered when the keyboard reaches it (1280x720)", async () => {
    const { page, context } = await open("/me/api-playground", { viewport: { width: 1280, height: 720 } });
    await page.getByRole("combobox", { name: "Model" }).focus();
    const seen = [];
    for (let i = 0; i < 8; i++) {
      const focused = page.locator(":focus");
      const f = await focused.evaluate(shownPart);
      const name = await focused.evaluate((el) => el.id || el.textContent);
      seen.push(name);
      assert.ok(f.shown > 0.99 && !f.covered, `${name}: ${JSON.stringify(f)}`);
      if (name === "pg-streaming") break;
      await page.keyboard.press("Tab");
    }
    assert.ok(seen.includes("pg-thinking") && seen.includes("pg-streaming"), seen.join(", "));
    await context.close();
  });

  for (const streaming of [true, false])
    it(`brings the ${streaming ? "streamed answer" : "failure"} into view when it arrives (800x600)`, async () => {
      const { page, context, bridge, chat } = await open("/me/api-playground", {
        viewport: { width: 800, height: 600 },
      });
      await page.getByLabel("User message").fill("Hello");
      if (!streaming) {
        await page.getByLabel("Streaming").click();
        await page.getByRole("option", { name: "Off" }).click();
        bridge.set("chat_completions", () => ({ __fail: { code: "upstream_error", message: "The box is busy." } }));
      }
      await page.getByRole("button", { name: "Send" }).click();
      let target;
      if (streaming) {
        const s = await chat.nextStream();
        await s.send({ type: "stream", content: "Hello back." });
        target = page.getByText("Hello back.");
      } else target = page.getByRole("alert").filter({ hasText: "The box is busy." });
      await target.waitFor();
      await waitFor(async () => (await target.evaluate(shownPart)).shown > 0.99, { timeout: 3000 }).catch(() => {});
      const f = await target.evaluate(shownPart);
      assert.ok(f.shown > 0.99 && !f.covered, JSON.stringify(f));
      await context.close();
    });
});

describe("dashboard", () => {
  it("greets, counts keys and models, and quotes the first model in the quick start", async () => {
    const { page, context } = await open("/dashboard");
    await page.getByRole("heading", { name: "Hello, Ada Lovelace" }).waitFor();
    await page.getByText('"model":"tavroone/fast"', { exact: false }).waitFor();
    await page.getByText("curl https://tavro-studio.local/v1/chat/completions \\").waitFor();
    await page.getByText("No API keys yet").waitFor();
    await context.close();
  });
});
