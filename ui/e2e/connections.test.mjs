import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { cmdError, drawn, pauseClock, runClockUntil, waitFor } from "./harness.mjs";
import { AccountFake, mcpServer } from "./account-bridge.mjs";
import { signedInPages } from "./pages.mjs";

const open = signedInPages();
const mcpCalls = (bridge) =>
  bridge.calls
    .filter((c) => /^mcp_(set|test)/.test(c.cmd))
    .map((c) => [c.cmd, c.args.enabled ?? c.args.token ?? c.args.values ?? null]);

describe("connections page", () => {
  it("switches on with enable then test, and rolls back when the test fails", async () => {
    const account = new AccountFake({ servers: [mcpServer("github", { has_my_token: true })] });
    let test = { ok: false, error: "HTTP 401 Unauthorized", credential: "personal", tool_list: null };
    const { page, context, bridge } = await open("/me/connections", {
      account,
      overrides: { mcp_test_own_server: () => test },
    });
    const sw = page.getByRole("switch", { name: "Use github" });
    await sw.click();
    await page.getByText("The server rejected one of the values you entered. Check them and try again.").waitFor();
    assert.deepEqual(mcpCalls(bridge), [
      ["mcp_set_enabled", true],
      ["mcp_test_own_server", null],
      ["mcp_set_enabled", false],
    ]);
    assert.equal(await sw.getAttribute("aria-checked"), "false");
    assert.equal(await page.getByRole("dialog").count(), 0, "a personal 401 is no token problem: a toast, no dialog");
    test = { ok: true, tool_list: [{ name: "list_repos", description: "Lists repositories" }], credential: "personal" };
    await sw.click();
    await page.getByText("github is on").waitFor();
    await page.getByRole("button", { name: "1 tool" }).click();
    await page.getByText("Lists repositories").waitFor();
    await context.close();
  });

  it("opens the values dialog for a server without a credential and turns it on after saving", async () => {
    const account = new AccountFake({
      servers: [
        mcpServer("tracker", {
          user_variables: [
            { name: "A", header: "X-A" },
            { name: "B", header: "X-B" },
          ],
        }),
      ],
    });
    const { page, context, bridge } = await open("/me/connections", { account });
    await page.getByRole("switch", { name: "Use tracker" }).click();
    const dialog = page.getByRole("dialog", { name: "Sign in to tracker" });
    const turnOn = dialog.getByRole("button", { name: "Turn on" });
    await dialog.getByLabel("A (X-A)").fill("one");
    assert.equal(await turnOn.isDisabled(), true, "every value is needed");
    await dialog.getByLabel("B (X-B)").fill("two");
    await turnOn.click();
    await page.getByText("tracker is on").waitFor();
    assert.deepEqual(bridge.callsOf("mcp_set_my_token")[0], {
      name: "tracker",
      token: null,
      values: { A: "one", B: "two" },
    });
    assert.deepEqual(
      bridge.calls.filter((c) => c.cmd === "mcp_set_enabled" || c.cmd === "mcp_test_own_server").map((c) => c.cmd),
      ["mcp_set_enabled", "mcp_test_own_server"],
    );
    await context.close();
  });

  it("asks to add from a mixed paste, keeps a real secret aside, and applies it when the server appears", async () => {
    const account = new AccountFake({
      servers: [mcpServer("docs", { auth_mode: "organisation", enabled_for_me: true })],
    });
    const { page, context, bridge } = await open("/me/connections", { account });
    const paste = JSON.stringify({
      mcpServers: {
        local: { command: "npx" },
        "Team Wiki": {
          url: "https://Wiki.Example/mcp/",
          headers: { Authorization: "Bearer s3cret", "X-Team": " blue " },
        },
        Other: { url: "https://other.example" },
      },
    });
    await page.getByRole("button", { name: "Ask to add" }).click();
    await page.getByLabel("mcp.json").fill("{ nope");
    await page.getByRole("button", { name: "Ask administrator" }).click();
    await page.getByText("Not valid JSON.").waitFor();
    await page.getByLabel("mcp.json").fill(paste);
    await page.getByRole("button", { name: "Ask administrator" }).click();
    await page.getByText("Asked your administrator to add this server.", { exact: false }).waitFor();
    await page.getByText("Using “team-wiki”. 1 more in the paste.").waitFor();
    await page.getByText("Local stdio servers in that file were skipped.").waitFor();
    assert.deepEqual(bridge.callsOf("mcp_create_request"), [
      { name: "team-wiki", url: "https://Wiki.Example/mcp/", personalTokenIntended: true },
    ]);
    await page.getByText("Waiting for approval").waitFor();
    // Kept for this account on this box alone.
    assert.deepEqual(JSON.parse(account.store.value), {
      '["tavro-studio.local:443","u-1","https://wiki.example/mcp"]': {
        token: "s3cret",
        extra_headers: { "X-Team": "blue" },
        box: "tavro-studio.local:443",
        account: "u-1",
      },
    });
    assert.equal(await page.evaluate(() => localStorage.getItem("tavro.mcp.pending-personal-tokens")), null);

    // The placeholder is never stored or sent as a credential.
    await page.getByRole("button", { name: "Ask to add" }).click();
    await page
      .getByLabel("mcp.json")
      .fill('{"url":"https://ph.example","headers":{"Authorization":"Bearer $API_KEY","X-Extra":"x"}}');
    await page.getByRole("button", { name: "Ask administrator" }).click();
    await waitFor(() => bridge.callsOf("mcp_create_request").length === 2);
    assert.deepEqual(bridge.callsOf("mcp_create_request")[1], {
      name: "server",
      url: "https://ph.example",
      personalTokenIntended: true,
    });
    assert.equal(Object.keys(JSON.parse(account.store.value)).length, 1);

    // The administrator approves: the server is listed and the waiting credential goes onto it.
    account.servers = [...account.servers, mcpServer("team-wiki", { url: "https://wiki.example/mcp" })];
    await page.reload();
    await page.getByText("Your saved credentials were added to the new server.").waitFor();
    assert.deepEqual(bridge.callsOf("mcp_set_my_token").at(-1), {
      name: "team-wiki",
      token: "s3cret",
      extraHeaders: { "X-Team": "blue" },
    });
    assert.equal(account.store.value, null, "the entry is taken once stored");
    await context.close();
  });

  it("never writes the store back from a read that failed, and keeps the secret for this run", async () => {
    const account = new AccountFake({ servers: [mcpServer("github", { has_my_token: true })] });
    const { page, context, bridge } = await open("/me/connections", {
      account,
      overrides: {
        protected_store_get: () => cmdError("storage_error", "Protected storage cannot be read: keyring: no key"),
      },
    });
    await page.getByRole("button", { name: "Ask to add" }).click();
    await page
      .getByLabel("mcp.json")
      .fill('{"url":"https://wiki.example/mcp","headers":{"Authorization":"Bearer s3cret"}}');
    await page.getByRole("button", { name: "Ask administrator" }).click();
    await page.getByText("Asked your administrator to add this server.", { exact: false }).waitFor();
    await page.getByText("kept only until Tavro closes", { exact: false }).first().waitFor();
    assert.deepEqual(bridge.callsOf("protected_store_set"), [], "what an earlier run sealed stays as it is");

    // Approved while the page is open: the list changes and the secret held in memory is applied.
    account.servers = [...account.servers, mcpServer("wiki", { url: "https://wiki.example/mcp" })];
    await page.getByRole("switch", { name: "Use github" }).click();
    await page.getByText("Your saved credentials were added to the new server.").waitFor();
    assert.deepEqual(bridge.callsOf("mcp_set_my_token").at(-1), { name: "wiki", token: "s3cret", extraHeaders: {} });
    assert.deepEqual(bridge.callsOf("protected_store_set"), []);
    await context.close();
  });

  it("moves an old clear-text entry out of local storage, never applies it (it has no owner) and says once when the store keeps memory only", async () => {
    const account = new AccountFake({
      servers: [mcpServer("wiki", { url: "https://wiki.example/mcp" })],
      store: { value: null, persisted: false },
    });
    const { page, context, bridge } = await open("/me/connections", {
      account,
      beforeGoto: (p) =>
        p.addInitScript(() =>
          localStorage.setItem(
            "tavro.mcp.pending-personal-tokens",
            JSON.stringify({ "https://wiki.example/mcp": "legacy" }),
          ),
        ),
    });
    await waitFor(() => account.store.value !== null);
    assert.deepEqual(JSON.parse(account.store.value), {
      "https://wiki.example/mcp": { token: "legacy", extra_headers: {} },
    });
    await page.getByText("kept only until Tavro closes", { exact: false }).first().waitFor();
    assert.equal(await page.getByText("kept only until Tavro closes", { exact: false }).count(), 1);
    // Whose it is cannot be known: it is given to no account.
    const looked = bridge.callsOf("protected_store_get").length;
    await page.reload();
    await waitFor(() => bridge.callsOf("protected_store_get").length > looked);
    await drawn(page);
    assert.deepEqual(bridge.callsOf("mcp_set_my_token"), []);
    assert.equal(await page.evaluate(() => localStorage.getItem("tavro.mcp.pending-personal-tokens")), null);
    await context.close();
  });

  // The page's clock stands still once the request is sent, so the notice stays as long as the
  // test looks.
  for (const viewport of [
    { width: 1280, height: 720 },
    { width: 800, height: 600 },
  ])
    it(`a notice over Ask to add lets the pointer through to it (${viewport.width}x${viewport.height})`, async () => {
      const { page, context } = await open("/me/connections", { viewport, beforeGoto: (p) => p.clock.install() });
      const ask = page.getByRole("button", { name: "Ask to add" });
      await ask.click();
      await page.getByLabel("mcp.json").fill('{"url":"https://wiki.example/mcp"}');
      await pauseClock(page);
      await page.getByRole("button", { name: "Ask administrator" }).click();
      const notice = page.locator("[data-sonner-toast]", { hasText: "Asked your administrator to add this server." });
      // The clock moves only until the notice is there; then its entrance ends (in real time).
      await runClockUntil(page, () => notice.count(), { step: 50 });
      await waitFor(() => notice.evaluate((el) => el.getAnimations().every((a) => a.playState !== "running")));
      // A point of the button under the notice.
      const [b, n] = [await ask.boundingBox(), await notice.boundingBox()];
      const left = Math.max(b.x, n.x);
      const right = Math.min(b.x + b.width, n.x + n.width);
      const top = Math.max(b.y, n.y);
      const bottom = Math.min(b.y + b.height, n.y + n.height);
      assert.ok(left < right && top < bottom, "the notice does not lie over Ask to add here");
      const [x, y] = [(left + right) / 2, (top + bottom) / 2];
      const under = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x, y)?.closest("button")?.textContent,
        [x, y],
      );
      assert.equal(under, "Ask to add", "the notice takes the pointer");
      await page.mouse.click(x, y);
      await page.getByLabel("mcp.json").waitFor();
      await context.close();
    });
});
