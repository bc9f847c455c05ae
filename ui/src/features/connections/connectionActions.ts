// The sequences behind a connection's switch and the values dialog, free of React so that
// their order of calls can be read in one place.
import {
  mcpListOwnServers,
  mcpSetEnabled,
  mcpSetMyToken,
  mcpTestOwnServer,
  type McpListedTool,
  type McpServerView,
} from "@/lib/commands/mcp";
import type { ErrorRecord } from "@/lib/errors";
import type { SessionClient } from "@/lib/session";
import { connectionProblemText } from "./mcpRules";

export interface SwitchOutcome {
  server: McpServerView;
  tools: McpListedTool[] | null;
}

const fail = (code: string, message: string): ErrorRecord => ({ code, message });

/**
 * Turns a server on or off for the user. Turning on saves typed values when the server asks
 * for them, enables it and tests it; a failed test turns it off again, and so does a test call
 * that fails. Every step is asked through the session that pressed the switch: once that session
 * has ended no further step is taken (it would act for whoever is signed in then), so a session
 * that ends between the enable and the test leaves the server on and untested, and one that ends
 * between a failed test and the turning off leaves it on.
 */
export async function setConnectionEnabled(
  session: SessionClient,
  server: McpServerView,
  on: boolean,
  typed: Record<string, string>,
): Promise<SwitchOutcome> {
  if (!on) return { server: await mcpSetEnabled(session, server.name, false), tools: null };
  if (server.user_variables.length > 0 && !server.has_my_token) {
    const missing = server.user_variables.filter((v) => (typed[v.name] ?? "").trim() === "").map((v) => v.name);
    if (missing.length > 0) throw fail("missing_values", `Enter ${missing.join(", ")} before turning this on.`);
    const values = Object.fromEntries(server.user_variables.map((v) => [v.name, typed[v.name] ?? ""]));
    await mcpSetMyToken(session, { name: server.name, token: null, values });
  }
  await mcpSetEnabled(session, server.name, true);
  let test;
  try {
    test = await mcpTestOwnServer(session, server.name);
  } catch (e) {
    await mcpSetEnabled(session, server.name, false).catch(() => {});
    throw e;
  }
  if (!test.ok) {
    await mcpSetEnabled(session, server.name, false);
    const kind = test.credential === "personal" || test.credential === "shared" ? test.credential : "none";
    throw fail("test_failed", connectionProblemText(test.error || "Connection failed", kind));
  }
  const tools = test.tool_list && test.tool_list.length > 0 ? test.tool_list : null;
  const fresh = await mcpListOwnServers(session);
  return { server: fresh.data.find((s) => s.name === server.name) ?? server, tools };
}
