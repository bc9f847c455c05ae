// Screenshots of the chat page with a long mixed answer, in both themes and two window sizes.
import { it } from "node:test";
import { screenshot } from "./harness.mjs";
import { ChatFake, message, thread } from "./chat-bridge.mjs";
import { SOURCES, longAnswer } from "../bench/fixture.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages({ account: null, lockSidebar: true });

const SIZES = [
  { width: 1280, height: 720 },
  { width: 800, height: 600 },
];

for (const colorScheme of ["light", "dark"]) {
  for (const viewport of SIZES) {
    it(`chat page, ${colorScheme}, ${viewport.width}x${viewport.height}`, async () => {
      const answer = longAnswer(6000) + "\nIn short: own, borrow, or clone [1] [2].";
      const chat = new ChatFake({
        threads: [thread("t1", "Rust ownership basics"), thread("t2", "Trip to Lisbon")],
        messages: {
          t1: [
            message("u0", "user", "How does ownership work in Rust? Give me examples and the maths of the cost.", 0),
            message("a0", "assistant", answer, 1, {
              reasoning_content: "Explain owners, borrows and moves.",
              tool_activity: [
                {
                  call_id: "c1",
                  name: "search_web",
                  duration_seconds: 1.3,
                  blocked: null,
                  sources: SOURCES,
                  detail: "rust ownership",
                  content_offset: 0,
                },
                {
                  call_id: "c2",
                  name: "read_webpages",
                  duration_seconds: 0.4,
                  blocked: null,
                  sources: null,
                  detail: null,
                  content_offset: 0,
                },
                {
                  call_id: "c3",
                  name: "read_webpages",
                  duration_seconds: 0.6,
                  blocked: null,
                  sources: null,
                  detail: null,
                  content_offset: 0,
                },
              ],
            }),
          ],
        },
      });
      const { page, context } = await open("/chat", { chat, viewport, colorScheme });
      const threadButton = page.getByRole("button", { name: "Rust ownership basics" });
      if (viewport.width < 1024) {
        await page.getByRole("button", { name: "Open sidebar" }).click();
        await threadButton.click();
      } else {
        await threadButton.click();
      }
      await page.locator(".katex").first().waitFor();
      await page.getByRole("button", { name: "Copy code" }).first().waitFor();
      const scroller = page.getByTestId("message-scroller");
      const size = `${viewport.width}x${viewport.height}`;
      await scroller.evaluate((el) => (el.scrollTop = 0));
      await screenshot(page, `chat-top-${colorScheme}-${size}`, { fullPage: false });
      await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight * 0.45));
      await screenshot(page, `chat-middle-${colorScheme}-${size}`, { fullPage: false });
      await screenshot(page, `chat-${colorScheme}-${size}`);
      await context.close();
    });
  }
}
