// The signed-in app for a test file: one browser for the file, and for each test a fresh context
// on a page with the chat and account fakes behind the fake bridge.
import { FakeBridge, openApp, session, useBrowser } from "./harness.mjs";
import { ChatFake } from "./chat-bridge.mjs";
import { AccountFake } from "./account-bridge.mjs";

/**
 * Opens `path` signed in, with the chat fake, the account fake (none when `account` is null)
 * and any overrides; `lockSidebar` starts with the sidebar locked open.
 */
export async function openSignedIn(
  env,
  path,
  {
    account = new AccountFake(),
    chat = new ChatFake(),
    overrides = {},
    beforeGoto,
    viewport = { width: 1280, height: 800 },
    colorScheme = "light",
    lockSidebar = false,
  } = {},
) {
  const bridge = new FakeBridge({
    ...chat.handlers(),
    ...(account ? account.handlers() : {}),
    playground_stream_start: (args) => chat.started("playground", args),
    auth_ensure_fresh: () => session(),
    ...overrides,
  });
  const context = await env.browser.newContext({ viewport, colorScheme });
  if (lockSidebar) await context.addInitScript(() => localStorage.setItem("tavro.sidebarLocked", "true"));
  const { page } = await openApp(env, bridge, { path, context, beforeGoto });
  chat.attach(page);
  return { page, context, bridge, account, chat };
}

/**
 * Gives `open(path, options)` with these defaults, on the test file's browser (one of its own
 * unless the file passes the one it also uses otherwise).
 */
export function signedInPages(defaults = {}, env = useBrowser()) {
  return (path, options = {}) => openSignedIn(env, path, { ...defaults, ...options });
}
