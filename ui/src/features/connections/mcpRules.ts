// The pure rules of the connections page and of asking for a server: error texts, server
// addresses and reading a pasted mcp.json.
import { friendlyErrorMessage, errorMessage } from "@/lib/errors";
import type { McpServerView } from "@/lib/commands/mcp";

export type CredentialKind = "personal" | "shared" | "none";

/** The message of a failure, unwrapped from a JSON error body when the box sent one. */
function unwrapMessage(message: string): string {
  if (!message.trim().startsWith("{")) return message;
  try {
    const v = JSON.parse(message) as Record<string, unknown> | null;
    if (v && typeof v === "object") {
      const inner = v.error as Record<string, unknown> | undefined;
      if (inner && typeof inner === "object" && typeof inner.message === "string") return inner.message;
      if (typeof v.message === "string") return v.message;
    }
  } catch {
    // Not JSON after all: shown as it is.
  }
  return message;
}

export function mcpErrorText(error: unknown, fallback: string): string {
  const text = unwrapMessage(errorMessage(error));
  if (text === "Required") return "Those values could not be saved. Try again once the box is updated.";
  return text ? friendlyErrorMessage(text, fallback) : fallback;
}

const has = (text: string, words: string[]) => words.some((w) => text.includes(w));

export function connectionProblemText(error: string, kind: CredentialKind): string {
  const lower = error.toLowerCase();
  const trimmed = error.trim();
  if (lower.includes("is not allowed") || (/^[A-Z]/.test(trimmed) && trimmed.endsWith(".") && !error.includes("{")))
    return error;
  if (has(lower, ["oauth", "www-authenticate", "dynamic client registration"]))
    return "This server needs an interactive sign-in, which your Tavro One cannot do yet. A pasted token will not work.";
  if (has(lower, ["invalid_token", "401", "unauthorized", "unauthorised"])) {
    if (kind === "personal") return "The server rejected one of the values you entered. Check them and try again.";
    if (kind === "shared")
      return "The server rejected the shared organisation credential. Ask an administrator to update it.";
    return "Enter the required values for this connection, then test it.";
  }
  if (has(lower, ["403", "forbidden"])) return "The server accepted the token but refused the request.";
  if (has(lower, ["404", "not found"]))
    return "That address returned nothing. An administrator may need to correct the URL.";
  if (has(lower, ["timed out", "timeout"])) return "The server did not respond in time.";
  if (has(lower, ["enotfound", "dns", "getaddrinfo"])) return "The server could not be reached.";
  if (has(lower, ["econnrefused", "connection refused"])) return "The server refused the connection.";
  if (has(lower, ["certificate", "self-signed"])) return "The server's security certificate could not be verified.";
  if (lower.includes("could not be decrypted"))
    return "A stored token could not be read on your Tavro One. An administrator needs to look at this.";
  if (/\b(500|502|503|504)\b/.test(lower)) return "The server returned an error and may be temporarily unavailable.";
  return "This connection is not working. An administrator can see the details.";
}

export function looksLikeTokenProblem(text: string): boolean {
  return has(text.toLowerCase(), ["token", "required value", "enter ", "sign in", "credential"]);
}

const DEFAULT_PORTS: Record<string, string> = { "http:": "80", "https:": "443" };

/** The address as a key: lower-case host, no credentials or fragment, no default port or final "/". */
export function normaliseServerUrl(url: string): string | null {
  let u: URL;
  try {
    u = new URL(url.trim());
  } catch {
    return null;
  }
  const host = u.hostname.toLowerCase().replace(/^\[(.*)\]$/, "$1");
  const port = u.port && u.port !== DEFAULT_PORTS[u.protocol] ? `:${u.port}` : "";
  const path = u.pathname.replace(/\/+$/, "") || "/";
  return `${u.protocol}//${host}${port}${path}${u.search}`;
}

export function sameServerUrl(a: string, b: string): boolean {
  const na = normaliseServerUrl(a);
  const nb = normaliseServerUrl(b);
  if (na === null || nb === null) return a === b;
  return na === nb;
}

export const isOrganisationLevel = (s: Pick<McpServerView, "auth_mode">) => s.auth_mode === "organisation";
export const isUsable = (s: Pick<McpServerView, "enabled" | "enabled_for_me">) => s.enabled && s.enabled_for_me;
export const needsPersonalValues = (s: Pick<McpServerView, "auth_mode" | "has_my_token">) =>
  !isOrganisationLevel(s) && !s.has_my_token;

export interface ValueField {
  name: string;
  header: string;
}

export const API_KEY_FIELD = "API_KEY";

export function valueFields(s: Pick<McpServerView, "auth_mode" | "user_variables">): ValueField[] {
  if (s.user_variables.length > 0) return s.user_variables;
  if (isOrganisationLevel(s)) return [];
  return [{ name: API_KEY_FIELD, header: "Authorization" }];
}

export function credentialKind(s: Pick<McpServerView, "auth_mode" | "has_my_token">): CredentialKind {
  if (isOrganisationLevel(s)) return "shared";
  return s.has_my_token ? "personal" : "none";
}

// ---- Reading a pasted mcp.json ----

export const SERVER_NAME_RULE = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
export const PLACEHOLDER = "$API_KEY";

export interface RequestedServer {
  name: string;
  url: string;
  authToken: string;
  extraHeaders: Record<string, string>;
  oauth: boolean;
  skippedLocal: boolean;
}

export type ParseResult = { ok: true; servers: RequestedServer[] } | { ok: false; error: string };

export function serverNameFromKey(key: string): string {
  const name = key
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return SERVER_NAME_RULE.test(name) ? name : "";
}

export function splitServerHeaders(headers: unknown): { token: string; extra: Record<string, string> } {
  const out = { token: "", extra: {} as Record<string, string> };
  if (!headers || typeof headers !== "object" || Array.isArray(headers)) return out;
  for (const [name, value] of Object.entries(headers as Record<string, unknown>)) {
    if (typeof value !== "string" || value.trim() === "") continue;
    if (name.toLowerCase() === "authorization") {
      const m = /^bearer\s+(\S[\s\S]*)$/i.exec(value);
      if (m) {
        out.token = m[1].trim();
        continue;
      }
      out.extra[name.trim()] = value.trim();
      continue;
    }
    out.extra[name] = value.trim();
  }
  return out;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const isHttpUrl = (text: string) => {
  try {
    const u = new URL(text);
    return u.protocol === "http:" || u.protocol === "https:";
  } catch {
    return false;
  }
};

export function parseMcpJson(text: string): ParseResult {
  let root: unknown;
  try {
    root = JSON.parse(text);
  } catch {
    return { ok: false, error: "Not valid JSON." };
  }
  if (!isObject(root)) return { ok: false, error: "Expected an object." };
  let candidates: [string, unknown][];
  if (isObject(root.mcpServers)) candidates = Object.entries(root.mcpServers);
  else if ("url" in root || "command" in root) candidates = [["server", root]];
  else return { ok: false, error: "Expected mcpServers, or a single server with a url." };

  const servers: RequestedServer[] = [];
  let sawLocal = false;
  for (const [key, value] of candidates) {
    if (!isObject(value)) continue;
    const command = value.command;
    const isLocal =
      (command !== undefined && command !== null && command !== false && command !== 0 && command !== "") ||
      value.type === "stdio";
    if (isLocal) {
      sawLocal = true;
      continue;
    }
    const url = typeof value.url === "string" ? value.url.trim() : "";
    if (!isHttpUrl(url)) return { ok: false, error: `“${key}” has no http(s) URL.` };
    const name = serverNameFromKey(key);
    if (!name) return { ok: false, error: `“${key}” is not a valid server name.` };
    const { token, extra } = splitServerHeaders(value.headers);
    servers.push({
      name,
      url,
      authToken: token,
      extraHeaders: extra,
      oauth: isObject(value.auth),
      skippedLocal: false,
    });
  }
  if (servers.length === 0)
    return {
      ok: false,
      error: sawLocal
        ? "That JSON is only local stdio servers, which this appliance cannot run."
        : "No servers in that JSON.",
    };
  if (sawLocal) servers[0].skippedLocal = true;
  return { ok: true, servers };
}

export interface PastedCredential {
  token: string;
  extraHeaders: Record<string, string>;
  placeholderOnly: boolean;
}

export function resolvePastedSecret(s: RequestedServer): PastedCredential {
  if (s.authToken === PLACEHOLDER || Object.values(s.extraHeaders).includes(PLACEHOLDER))
    return { token: "", extraHeaders: {}, placeholderOnly: true };
  return { token: s.authToken.trim(), extraHeaders: s.extraHeaders, placeholderOnly: false };
}

export const credentialPresent = (c: { token: string; extraHeaders: Record<string, string> }) =>
  c.token !== "" || Object.keys(c.extraHeaders).length > 0;

export function registeredNameFromError(text: string): string | null {
  const m = /already registered as '([^']+)'/.exec(text);
  return m ? m[1] : null;
}
