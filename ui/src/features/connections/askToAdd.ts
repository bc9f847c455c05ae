// "Ask administrator": reads the paste, then stores the credential on a server already offered
// at that address, or asks for the server and keeps the credential until it is approved.
import { mcpCreateRequest, mcpSetMyToken, type McpServerView } from "@/lib/commands/mcp";
import type { SessionClient } from "@/lib/session";
import {
  credentialPresent,
  isOrganisationLevel,
  mcpErrorText,
  parseMcpJson,
  registeredNameFromError,
  resolvePastedSecret,
  sameServerUrl,
} from "./mcpRules";
import { findPending, pendingOwner, rememberPending, takePending } from "./pendingStore";

export type AskOutcome = { done: true; sent: boolean } | { done: false; parseError?: string };

export async function askToAdd(
  s: SessionClient,
  text: string,
  servers: McpServerView[],
  invalidate: (which: "all" | "requests") => void,
): Promise<AskOutcome> {
  const parsed = parseMcpJson(text);
  if (!parsed.ok) return { done: false, parseError: parsed.error };
  const first = parsed.servers[0];
  const cred = resolvePastedSecret(first);
  const present = credentialPresent(cred);
  const { toast } = s;
  if (parsed.servers.length > 1)
    toast.success(`Using “${first.name}”. ${parsed.servers.length - 1} more in the paste.`);
  if (first.oauth) toast.error("OAuth from that JSON is not applied.");
  if (first.skippedLocal) toast.error("Local stdio servers in that file were skipped.");
  try {
    const listed = servers.find((s) => sameServerUrl(s.url, first.url));
    if (listed) {
      if (isOrganisationLevel(listed)) {
        toast.success(`“${listed.name}” is already available. An administrator manages its sign-in.`);
        return { done: true, sent: false };
      }
      if (present) {
        await mcpSetMyToken(s, { name: listed.name, token: cred.token, extraHeaders: cred.extraHeaders });
        invalidate("all");
        toast.success("Your JSON saved");
      } else {
        toast.success(`“${listed.name}” is already available. Add your JSON if it needs a sign-in.`);
      }
      return { done: true, sent: false };
    }
    if (present) {
      const owner = await pendingOwner(s);
      if (owner) await rememberPending(s, owner, first.url, cred.token, cred.extraHeaders);
    }
    try {
      await mcpCreateRequest(s, first.name, first.url, present || cred.placeholderOnly);
    } catch (e) {
      const registered = registeredNameFromError(mcpErrorText(e, ""));
      if (registered && present) {
        await mcpSetMyToken(s, { name: registered, token: cred.token, extraHeaders: cred.extraHeaders });
        invalidate("all");
        toast.success("Your JSON saved");
        return { done: true, sent: false };
      }
      toast.error(mcpErrorText(e, "Could not send that request"));
      return { done: false };
    }
    invalidate("requests");
    toast.success("Asked your administrator to add this server. It will appear for everyone if they approve it.");
    return { done: true, sent: true };
  } catch (e) {
    toast.error(mcpErrorText(e, "Could not send that"));
    return { done: false };
  }
}

/** Stores the session's waiting credentials on the servers that have appeared for them. */
export async function applyPendingCredentials(
  session: SessionClient,
  servers: McpServerView[],
  invalidate: () => void,
): Promise<void> {
  const owner = await pendingOwner(session);
  if (!owner) return;
  const candidates: McpServerView[] = [];
  for (const s of servers)
    if (!isOrganisationLevel(s) && !s.has_my_token && (await findPending(session, owner, s.url))) candidates.push(s);
  if (candidates.length === 0) return;
  for (const s of candidates) {
    const entry = await findPending(session, owner, s.url);
    if (!entry) continue;
    try {
      await mcpSetMyToken(session, { name: s.name, token: entry.token.trim(), extraHeaders: entry.extra_headers });
    } catch (e) {
      session.toast.error(mcpErrorText(e, "Could not save your credentials"));
      return;
    }
    await takePending(session, owner, s.url);
  }
  invalidate();
  session.toast.success("Your saved credentials were added to the new server.");
}
