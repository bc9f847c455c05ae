// Small windows: the pages that had to be fitted to 800x600, screenshots of them in both themes
// (for review, on request), and the behaviour that the fitting rests on.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { BOX, cmdError, drawn, pauseClock, screenshot, waitFor } from "./harness.mjs";
import { AccountFake, apiKey, skill } from "./account-bridge.mjs";
import { ChatFake, thread } from "./chat-bridge.mjs";
import { signedInPages } from "./pages.mjs";
import { PAGE_HELPERS } from "../../tools/screens/checks.mjs";

const open = signedInPages({ viewport: { width: 800, height: 600 } });

const keys = () => [
  apiKey("a1b2", "Laptop scripts", { last_used_at: "2026-11-30T10:00:00Z" }),
  apiKey("c3d4", "Old integration", { is_active: false, expires_at: "2026-09-10T00:00:00Z" }),
];

const PAGES = [
  { name: "api-keys", path: "/me/api-keys", account: () => new AccountFake({ keys: keys() }), ready: "Laptop scripts" },
  {
    name: "skills",
    path: "/me/skills",
    account: () => new AccountFake({ skills: [skill("meeting-notes")] }),
    ready: "meeting-notes",
  },
  { name: "playground", path: "/me/api-playground", ready: "Send a request to see the result." },
  { name: "profile", path: "/me/profile", ready: "Account details and security" },
  {
    name: "box-settings",
    path: "/settings/box",
    overrides: {
      box_recents: () => [BOX],
      mdns_browse: () => cmdError("unknown_error", "Failed to create mDNS daemon: Daemon not running"),
    },
    ready: "Could not scan for boxes on this network.",
  },
];

// The wide layout has room to spare; the screenshots are of the smallest window.
describe("pages at 800x600", () => {
  const viewport = { width: 800, height: 600 };
  for (const scheme of ["light", "dark"])
    for (const p of PAGES)
      it(`${p.name} (${scheme}, ${viewport.width}x${viewport.height})`, async () => {
        const { page, context } = await open(p.path, {
          account: p.account?.() ?? new AccountFake(),
          overrides: p.overrides ?? {},
          viewport,
          colorScheme: scheme,
        });
        await page.getByText(p.ready).first().waitFor();
        await screenshot(page, `layout-${p.name}-${scheme}-${viewport.width}x${viewport.height}`);
        await context.close();
      });
});

describe("fitting the window", () => {
  it("keeps Revoke on screen and the key table within its card", async () => {
    const { page, context } = await open("/me/api-keys", { account: new AccountFake({ keys: keys() }) });
    const revoke = page.getByRole("button", { name: "Revoke Laptop scripts" });
    await revoke.waitFor();
    const box = await revoke.boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 800, `Revoke at ${box.x}..${box.x + box.width}`);
    const overflow = await page
      .locator("table")
      .evaluate((t) => t.parentElement.scrollWidth - t.parentElement.clientWidth);
    assert.equal(overflow, 0, "the table scrolls sideways");
    await context.close();
  });

  it("keeps the playground's Send in view below a form taller than the window", async () => {
    const { page, context } = await open("/me/api-playground", { viewport: { width: 1280, height: 720 } });
    const send = page.getByRole("button", { name: "Send", exact: true });
    await send.waitFor();
    // Measured against the page's own scroll area, which clips what lies below it.
    const [sendBottom, viewBottom] = await send.evaluate((b) => {
      let area = b.parentElement;
      while (area && getComputedStyle(area).overflowY !== "auto") area = area.parentElement;
      return [b.getBoundingClientRect().bottom, area.getBoundingClientRect().bottom];
    });
    assert.ok(sendBottom <= viewBottom, `Send ends at ${sendBottom}, the view at ${viewBottom}`);
    await context.close();
  });

  it("closes the sidebar drawer when the settings dialog opens from it", async () => {
    const { page, context } = await open("/chat");
    await page.getByRole("button", { name: "Open sidebar" }).click();
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.waitFor();
    await sidebar.getByRole("button", { name: "Account" }).click();
    await page.getByRole("dialog").waitFor();
    await sidebar.waitFor({ state: "detached" });
    await screenshot(page, "layout-settings-over-drawer-800x600");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Open sidebar" }).waitFor();
    assert.equal(await sidebar.count(), 0, "the drawer stays closed after the dialog");
    await context.close();
  });
});

// The focused control as the screen walk measures it: its ring's contrast against what the ring
// is drawn on, and where it or its ring is cut by the window or a scroll area.
const focused = (page) =>
  page.evaluate(`(() => { ${PAGE_HELPERS}
    const el = document.activeElement;
    return { name: nameOf(el), ...focusLook(el) }; })()`);

/** Tabs (at most `max` times) until `locator` has the focus. */
async function tabTo(page, locator, max = 30) {
  for (let i = 0; i < max; i++) {
    if (await locator.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`Tab never reached ${locator}`);
}

// Two saved chats, and the box's own models beside third-party ones (the picker's two groups).
const chats = () =>
  new ChatFake({
    threads: [thread("t1", "Rust ownership"), thread("t2", "Trip to Lisbon")],
    models: {
      data: [
        ...["fast", "deep", "vision", "code"].map((m) => ({ id: `tavroone/${m}`, owned_by: "tavro" })),
        ...["gpt-4o", "claude-sonnet", "mistral-large"].map((m) => ({ id: `partner/${m}`, owned_by: "partner" })),
      ],
    },
  });

describe("focus rings and focused controls in view", () => {
  for (const scheme of ["light", "dark"])
    it(`draws the select's and the chat search's rings at 3:1 or more (${scheme})`, async () => {
      const { page, context } = await open("/me/api-keys", {
        colorScheme: scheme,
        viewport: { width: 1280, height: 720 },
        lockSidebar: true,
        chat: chats(),
      });
      await page.getByRole("button", { name: "Create API key" }).first().click();
      await tabTo(page, page.getByRole("combobox", { name: "Expires" }));
      const expires = await focused(page);
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await page.getByRole("link", { name: "Analytics" }).click();
      await tabTo(page, page.getByRole("combobox"));
      const range = await focused(page);
      await page.getByRole("button", { name: "Chat", exact: true }).click();
      await page.getByRole("button", { name: "Search chats" }).click();
      await page.getByRole("textbox", { name: "Search chats" }).waitFor();
      const search = await focused(page);
      for (const f of [expires, range, search])
        assert.ok(f.ringRatio >= 3, `the ring of "${f.name}" stands out by ${f.ringRatio}:1`);
      await context.close();
    });

  // Each control is reached by Tab, which scrolls it into view as the browser does.
  const CASES = [
    {
      what: "the first recent chat, in the sidebar and in the drawer",
      path: "/chat",
      sizes: [
        [1280, 720],
        [800, 600],
      ],
      go: async (page, [width]) => {
        if (width < 1024) await page.getByRole("button", { name: "Open sidebar" }).click();
        const row = page.getByRole("button", { name: "Rust ownership" });
        await row.waitFor();
        await page.getByRole("button", { name: "Search chats" }).focus();
        await tabTo(page, row);
        return [await focused(page)];
      },
    },
    {
      what: "the model picker's rows on an empty chat",
      path: "/chat",
      sizes: [[800, 600]],
      go: async (page) => {
        const picker = page.locator("button[aria-haspopup=listbox]");
        await page.getByRole("textbox", { name: "Message" }).waitFor();
        await tabTo(page, picker);
        await page.keyboard.press("Enter");
        const seen = [];
        for (const key of ["Home", "ArrowDown"]) {
          await page.keyboard.press(key);
          seen.push(await focused(page));
        }
        const heading = await page.getByText("Tavro One", { exact: true }).boundingBox();
        if (!heading || heading.y < 0) seen.push({ name: "the heading Tavro One", cut: ["the window"] });
        return seen;
      },
    },
    {
      what: "the skill editor's Instructions and Tags",
      path: "/me/skills",
      sizes: [
        [1280, 720],
        [800, 600],
      ],
      go: async (page) => {
        await page.getByRole("button", { name: "New skill" }).click();
        const seen = [];
        for (const name of ["Instructions", "Tags"]) {
          await tabTo(page, page.getByLabel(name, { exact: true }));
          seen.push(await focused(page));
        }
        return seen;
      },
    },
    {
      what: "the dashboard's Open Playground",
      path: "/dashboard",
      sizes: [
        [1280, 720],
        [800, 600],
      ],
      go: async (page) => {
        await tabTo(page, page.getByRole("link", { name: "Open Playground" }), 60);
        return [await focused(page)];
      },
    },
    {
      what: "the playground's Temperature, Max tokens, Thinking and Streaming",
      path: "/me/api-playground",
      sizes: [[800, 600]],
      go: async (page) => {
        const seen = [];
        for (const name of ["Temperature", "Max tokens", "Thinking", "Streaming"]) {
          await tabTo(page, page.getByLabel(name, { exact: true }), 60);
          seen.push(await focused(page));
        }
        return seen;
      },
    },
  ];
  for (const c of CASES)
    for (const size of c.sizes)
      it(`shows ${c.what} whole with its ring (${size.join("x")})`, async () => {
        const [width, height] = size;
        const { page, context } = await open(c.path, {
          viewport: { width, height },
          lockSidebar: width >= 1024,
          chat: chats(),
        });
        await page.locator("main").first().waitFor();
        await drawn(page);
        const seen = await c.go(page, size);
        await screenshot(page, `focus-${c.path.split("/").pop()}-${width}x${height}`, { fullPage: false });
        for (const f of seen) assert.deepEqual(f.cut, [], `"${f.name}" is cut by ${f.cut.join("; ")}`);
        await context.close();
      });
});

/** Sends a call of its own through the bridge and waits for it: the page's earlier calls are in by then. */
async function callsArrived(page, bridge) {
  const seen = bridge.callsOf("plugin:app|version").length;
  await page.evaluate(
    () => void window.webkit.messageHandlers.tavro.postMessage({ cmd: "plugin:app|version", args: {} }),
  );
  await waitFor(() => bridge.callsOf("plugin:app|version").length > seen, {
    message: "the bridge's own call never came",
  });
}

describe("the model picker", () => {
  it("reads the models no more once the page it was open on is gone", async () => {
    // The files page is seen first, so that going back to it later takes no time of the clock.
    const { page, context, bridge } = await open("/files", {
      viewport: { width: 1280, height: 720 },
      lockSidebar: true,
      chat: chats(),
      beforeGoto: (p) => p.clock.install(),
    });
    await waitFor(() => bridge.callsOf("chat_uploads_list").length > 0, { message: "the files page never loaded" });
    await page.getByRole("link", { name: "New chat" }).click();
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    await pauseClock(page);
    await page.locator("button[aria-haspopup=listbox]").focus();
    await page.keyboard.press("Enter");
    await page.getByRole("listbox", { name: "Models" }).waitFor();
    // The focus leaves the open picker for a link that then takes the chat page away, before
    // the picker's check of where the focus went has run.
    await page.getByRole("link", { name: "Files" }).focus();
    await page.keyboard.press("Enter");
    await page.locator("button[aria-haspopup=listbox]").waitFor({ state: "detached" });
    await callsArrived(page, bridge);
    const reads = bridge.callsOf("chat_list_models").length;
    await page.clock.runFor(1000);
    await callsArrived(page, bridge);
    assert.equal(bridge.callsOf("chat_list_models").length, reads, "the models were read again");
    await context.close();
  });
});
