// The MCP command calls: the user's servers, their values and switches, and server requests.
import { queryOptions } from "@tanstack/react-query";
import type { SessionClient } from "../session";

export interface McpUserVariable {
  name: string;
  header: string;
}

export interface McpListedTool {
  name: string;
  description?: string | null;
}

export interface McpServerView {
  id: string;
  name: string;
  url: string;
  auth_mode: string;
  has_my_token: boolean;
  user_variables: McpUserVariable[];
  enabled: boolean;
  enabled_for_me: boolean;
  last_error?: string | null;
  tools: McpListedTool[];
}

export interface McpServerListView {
  data: McpServerView[];
  outbound_enabled?: boolean | null;
}

export interface McpTestResult {
  ok: boolean;
  tool_list?: McpListedTool[] | null;
  error?: string | null;
  credential?: string | null;
}

export interface McpServerRequestView {
  id: string;
  name: string;
  url: string;
  status: string;
}

export const mcpListOwnServers = (s: SessionClient) => s.call<McpServerListView>("mcp_list_own_servers");
export const mcpSetMyToken = (
  s: SessionClient,
  args: {
    name: string;
    token: string | null;
    extraHeaders?: Record<string, string>;
    values?: Record<string, string>;
  },
) => s.call<McpServerView>("mcp_set_my_token", args);
export const mcpSetEnabled = (s: SessionClient, name: string, enabled: boolean) =>
  s.call<McpServerView>("mcp_set_enabled", { name, enabled });
export const mcpTestOwnServer = (s: SessionClient, name: string) =>
  s.call<McpTestResult>("mcp_test_own_server", { name });
export const mcpListRequests = (s: SessionClient) => s.call<McpServerRequestView[]>("mcp_list_requests");
export const mcpCreateRequest = (s: SessionClient, name: string, url: string, personalTokenIntended: boolean) =>
  s.call<McpServerRequestView>("mcp_create_request", { name, url, personalTokenIntended });

export const MCP_KEY = ["mcp"] as const;
export const MCP_REQUESTS_KEY = ["mcp", "requests"] as const;
export const mcpOwnQuery = (s: SessionClient) =>
  queryOptions({ queryKey: ["mcp", "own"], queryFn: () => mcpListOwnServers(s) });
export const mcpRequestsQuery = (s: SessionClient) =>
  queryOptions({ queryKey: MCP_REQUESTS_KEY, queryFn: () => mcpListRequests(s) });
