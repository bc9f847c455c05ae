import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { BOX, cmdError, drawn, FakeBridge, openApp, recentBox, screenshot, useBrowser, waitFor } from "./harness.mjs";

const FP = "ab01" + "9f".repeat(30);
const CERT = { sha256_hex: FP, subject: "CN=tavro-studio.local", not_after: "Dec 14 09:00:00 2027 GMT" };
const found = (n) =>
  Array.from({ length: n }, (_, i) => ({
    name: `Box ${i + 1}`,
    host: `tavro-${i + 1}.local`,
    port: 443,
    public_host: null,
  }));

const env = useBrowser();

describe("box connection screen", () => {
  it("selects the one box found and enrols it with the fingerprint shown", async () => {
    const bridge = new FakeBridge({
      box_current: () => null,
      mdns_browse: () => [
        { name: "Studio box", host: "tavro-studio.local", port: 443, public_host: "box.example.org" },
      ],
      box_fetch_cert: () => CERT,
      box_enrol: () => ({ ...BOX, public_host: "box.example.org" }),
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByRole("heading", { name: "Connect to your Tavro One" }).waitFor();
    const connect = page.getByRole("button", { name: "Connect", exact: true });
    await connect.waitFor();
    await page.waitForFunction(() => {
      const b = [...document.querySelectorAll("button")].find((x) => x.textContent === "Connect");
      return b && !b.disabled;
    });
    assert.deepEqual(bridge.callsOf("mdns_browse"), [{ timeoutMs: 1500 }]);
    await connect.click();
    await page.getByRole("heading", { name: "Trust this Tavro One?" }).waitFor();
    // A box with a public host is reached through it.
    assert.deepEqual(bridge.callsOf("box_fetch_cert"), [{ host: "box.example.org", port: 443 }]);
    const shown = await page.getByTestId("fingerprint").textContent();
    assert.ok(shown.startsWith("AB:01:"));
    assert.equal(shown.split(":").length - 1, 31);
    await screenshot(page, "connect-trust-light");
    await page.getByRole("button", { name: "Trust & connect" }).click();
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    assert.deepEqual(bridge.callsOf("box_enrol"), [
      { host: "box.example.org", port: 443, expectedSha256: FP, publicHost: "box.example.org", name: "Studio box" },
    ]);
    // The session is read again once the box is connected.
    assert.ok(bridge.callsOf("auth_ensure_fresh").length >= 2);
    await context.close();
  });

  it("shows three of five boxes and a toggle for the rest", async () => {
    const bridge = new FakeBridge({ box_current: () => null, mdns_browse: () => found(5) });
    const { page, context } = await openApp(env, bridge);
    const toggle = page.getByRole("button", { name: "More networks (2)" });
    await toggle.waitFor();
    assert.equal(await page.getByRole("button", { name: /^Box \d/ }).count(), 3);
    assert.equal(await page.getByRole("button", { name: "Connect", exact: true }).isDisabled(), true);
    await screenshot(page, "connect-light");
    await toggle.click();
    await page.getByRole("button", { name: "Show fewer" }).waitFor();
    assert.equal(await page.getByRole("button", { name: /^Box \d/ }).count(), 5);
    await context.close();
  });

  it("probes the recents after every scan, failed or not, and goes back from the certificate", async () => {
    const bridge = new FakeBridge({
      box_current: () => null,
      box_recents: () => [recentBox()],
      mdns_browse: (_a, n) => (n === 1 ? cmdError("network_error", "Failed to start mDNS browse: busy") : found(2)),
      box_fetch_cert: () => CERT,
    });
    const { page, context } = await openApp(env, bridge);
    // One plain sentence, no "nothing found" beside it; the native text waits in the details.
    await page.getByText("Could not scan for boxes on this network.").waitFor();
    assert.equal(await page.getByText("No Tavro Ones found on this network.").count(), 0);
    assert.equal(await page.getByText("Failed to start mDNS browse: busy").isVisible(), false);
    await page.getByText("Details", { exact: true }).click();
    await page.getByText("Failed to start mDNS browse: busy").waitFor();
    await page.waitForFunction(() => !document.body.textContent.includes("Checking which ones you can open…"));
    assert.equal(bridge.callsOf("box_probe_recents").length, 1);
    await page.getByRole("button", { name: "Scan again" }).click();
    await page.getByRole("button", { name: /^Box 2/ }).waitFor();
    assert.equal(await page.getByText("Could not scan for boxes on this network.").count(), 0);
    await page.waitForFunction(() => !document.body.textContent.includes("Checking which ones you can open…"));
    assert.equal(bridge.callsOf("box_probe_recents").length, 2);
    const connect = page.getByRole("button", { name: "Connect", exact: true });
    assert.equal(await connect.isDisabled(), true, "two found: nothing selected");
    await page.getByRole("button", { name: /^Box 2/ }).click();
    await connect.click();
    await page.getByRole("heading", { name: "Trust this Tavro One?" }).waitFor();
    assert.deepEqual(bridge.callsOf("box_fetch_cert"), [{ host: "tavro-2.local", port: 443 }]);
    await page.getByText("tavro-2.local", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("heading", { name: "Connect to your Tavro One" }).waitFor();
    assert.equal(bridge.callsOf("box_enrol").length, 0);
    await context.close();
  });

  it("adds a plain http address without a certificate", async () => {
    const bridge = new FakeBridge({
      box_current: () => null,
      box_manual_add: (a) => ({ ...BOX, host: a.host, port: a.port, scheme: "http", pinned: false }),
    });
    const { page, context } = await openApp(env, bridge);
    await page.getByText("No Tavro Ones found on this network.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Connect", exact: true }).count(), 0);
    await page.getByRole("button", { name: "Enter address manually" }).click();
    await page.getByLabel("Address").fill("http://192.168.1.20:8080/x");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Sign in to Tavro" }).waitFor();
    assert.deepEqual(bridge.callsOf("box_manual_add"), [
      { host: "192.168.1.20", port: 8080, publicHost: null, name: null, scheme: "http" },
    ]);
    assert.equal(bridge.callsOf("box_fetch_cert").length, 0);
    await context.close();
  });

  it("refuses an address without a host and shows the IPC refusal of a bad port", async () => {
    const bridge = new FakeBridge({ box_current: () => null, box_fetch_cert: () => CERT });
    // The port goes to the native side as typed, which refuses it.
    bridge.expectRefusals("box_fetch_cert");
    const { page, context } = await openApp(env, bridge);
    await page.getByRole("button", { name: "Enter address manually" }).click();
    const field = page.getByLabel("Address");
    await field.fill("https://");
    await page.keyboard.press("Enter");
    await page.getByText("Enter an address for your Tavro One.").waitFor();
    await field.fill("box.lan:70000");
    await page.getByText("Enter an address for your Tavro One.").waitFor({ state: "detached" });
    await page.keyboard.press("Enter");
    await page
      .getByText("invalid args `port` for command `box_fetch_cert`: invalid value: integer `70000`, expected u16")
      .waitFor();
    assert.equal(bridge.refusals.length, 1);
    await context.close();
  });

  it("marks a recent box unreachable after a failed reconnect", async () => {
    const recents = [recentBox({ name: "Tavro One", host: "old-box.lan", port: 3000 }), recentBox()];
    const bridge = new FakeBridge({
      box_current: () => null,
      box_recents: () => recents,
      box_probe_recents: () => recents.map((r) => ({ host: r.host, port: r.port, reachable: true })),
      box_reconnect: () => cmdError("network_error", "Failed to reach box: connection refused"),
      box_forget_recent: (a) => recents.filter((r) => r.host !== a.host),
    });
    const { page, context } = await openApp(env, bridge);
    // A recent named "Tavro One" is listed by its host with the port, and has no second line.
    const row = page.getByRole("button", { name: "old-box.lan:3000" });
    await row.waitFor();
    await page.getByText("On this network", { exact: true }).waitFor();
    await page.getByText("Recently connected", { exact: true }).waitFor();
    await page.waitForFunction(() => !document.body.textContent.includes("Checking which ones you can open…"));
    await row.click();
    await page.getByText("Failed to reach box: connection refused").waitFor();
    await page.getByText("Cannot reach this Tavro One").waitFor();
    assert.equal(await page.getByRole("button", { name: /old-box\.lan:3000/ }).isDisabled(), true);
    assert.deepEqual(bridge.callsOf("box_reconnect"), [{ host: "old-box.lan", port: 3000 }]);
    await screenshot(page, "connect-recents-light");
    // The remove button does not reach the row below it.
    await page.getByRole("button", { name: "Remove Office from recents" }).click();
    await page
      .getByRole("button", { name: /Office/ })
      .first()
      .waitFor({ state: "detached" });
    assert.equal(bridge.callsOf("box_reconnect").length, 1);
    await context.close();
  });

  it("Scan again pressed twice scans once, by two clicks in one task or Enter twice", async () => {
    let answer;
    const bridge = new FakeBridge({
      box_current: () => null,
      // The first scan (at open) answers at once; every later one waits for the test.
      mdns_browse: (_a, n) => (n === 1 ? found(1) : new Promise((r) => (answer = () => r(found(2))))),
    });
    const { page, context } = await openApp(env, bridge);
    const scan = page.getByRole("button", { name: "Scan again" });
    for (const [how, twice] of [
      ["two clicks in one task", () => scan.evaluate((b) => (b.click(), b.click()))],
      [
        "Enter twice",
        async () => {
          await scan.focus();
          await page.keyboard.press("Enter");
          await page.keyboard.press("Enter");
        },
      ],
    ]) {
      await scan.waitFor();
      const before = bridge.callsOf("mdns_browse").length;
      await twice();
      await waitFor(() => bridge.callsOf("mdns_browse").length > before);
      await page.getByRole("button", { name: "Scanning…" }).waitFor();
      await drawn(page);
      assert.equal(bridge.callsOf("mdns_browse").length, before + 1, how);
      answer();
    }
    await scan.waitFor();
    await context.close();
  });
});
