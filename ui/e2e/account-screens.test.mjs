// Screenshots of the account and console pages in both themes at 1280x720 and 800x600, with
// the page text checked for contrast in each theme.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { drawn, screenshot } from "./harness.mjs";
import { ChatFake } from "./chat-bridge.mjs";
import { AccountFake, apiKey, mcpServer, skill } from "./account-bridge.mjs";
import { installContrast, measureRoles } from "./a11y.mjs";
import { signedInPages } from "./pages.mjs";

async function contrastFailures(page) {
  await installContrast(page);
  const roles = await measureRoles(page);
  // Switches are text-less buttons; their track is checked by eye in the screenshots.
  return roles
    .filter((r) => !(r.ratio >= r.min) && !(r.text === "" && r.role.startsWith("button")))
    .map((r) => `${r.role} "${r.text}" ${r.ratio?.toFixed?.(2)}`);
}

const open = signedInPages({ viewport: { width: 1280, height: 720 } });

const soon = new Date(Date.now() + 3 * 86_400_000).toISOString();
const past = new Date(Date.now() - 86_400_000).toISOString();

function fakes() {
  const account = new AccountFake({
    keys: [
      apiKey("a1b2c3", "CI pipeline", { last_used_at: new Date(Date.now() - 3_600_000).toISOString() }),
      apiKey("d4e5f6", "Notebook", { expires_at: soon }),
      apiKey("g7h8i9", "Old script", { expires_at: past }),
      apiKey("j0k1l2", "Retired", { is_active: false }),
    ],
    servers: [
      mcpServer("docs", {
        auth_mode: "organisation",
        enabled_for_me: true,
        tools: [{ name: "search_docs", description: "Finds pages" }],
      }),
      mcpServer("github", { has_my_token: true, enabled_for_me: true, last_error: "HTTP 401 from upstream" }),
      mcpServer("tracker"),
      mcpServer("legacy", { enabled: false }),
    ],
    requests: [{ id: "r1", name: "weather", url: "https://weather.example/mcp", status: "pending" }],
    skills: [skill("release-notes", { resource_count: 2 }), skill("summarise", { enabled: false, tags: [] })],
    uploads: {
      data: [
        {
          id: "u1",
          filename: "quarterly-report.pdf",
          mime: "application/pdf",
          size_bytes: 482_113,
          created_at: "2026-12-01T10:00:00Z",
          source: "upload",
          extraction_status: "ok",
        },
        {
          id: "u2",
          filename: "summary.md",
          mime: "text/markdown",
          size_bytes: 2_048,
          created_at: "2026-12-02T10:00:00Z",
          source: "export",
          extraction_status: "ok",
        },
        {
          id: "u3",
          filename: "scan.png",
          mime: "image/png",
          size_bytes: 1_200_000,
          created_at: "2026-12-03T10:00:00Z",
          source: "upload",
          extraction_status: "failed",
        },
      ],
      quota: { used_bytes: 1_700_000, quota_bytes: 10_000_000, max_upload_bytes: 5_000_000 },
    },
  });
  return { account, chat: new ChatFake() };
}

const PAGES = [
  ["/files", "Files"],
  ["/me/api-keys", "API keys"],
  ["/me/connections", "Connections"],
  ["/me/skills", "Skills"],
  ["/dashboard", "Hello, Ada Lovelace"],
  ["/me/api-playground", "Playground"],
  ["/me/activity", "Analytics"],
  ["/me/profile", "Profile"],
];

describe("account page screenshots", () => {
  for (const colorScheme of ["light", "dark"]) {
    it(`draws every page in the ${colorScheme} theme at both sizes`, async () => {
      const { account, chat } = fakes();
      const { page, context } = await open("/files", { account, chat, colorScheme });
      for (const [path, heading] of PAGES) {
        await page.evaluate((p) => {
          history.pushState({}, "", p);
          dispatchEvent(new PopStateEvent("popstate"));
        }, path);
        await page.getByRole("heading", { name: heading, exact: true }).waitFor();
        const name = path.replaceAll("/", "_").replace(/^_/, "");
        for (const [w, h] of [
          [1280, 720],
          [800, 600],
        ]) {
          await page.setViewportSize({ width: w, height: h });
          await screenshot(page, `pages-${name}-${colorScheme}-${w}x${h}`);
        }
        await drawn(page, { animations: true });
        const failures = await contrastFailures(page);
        assert.deepEqual(failures, [], `${path} in ${colorScheme}`);
        await page.setViewportSize({ width: 1280, height: 720 });
      }
      await context.close();
    });
  }
});
