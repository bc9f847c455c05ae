// The chat commands as the interface calls them. Every failure reaches callers as an error
// record; `chatCapabilities` never fails (the native side answers all false instead).
import { queryOptions } from "@tanstack/react-query";
import type { Channel } from "../ipc";
import type { SessionClient } from "../session";

export interface SearchSourceView {
  url: string;
  title: string;
  index: number | null;
}

export interface ToolActivityView {
  call_id: string;
  name: string;
  duration_seconds: number | null;
  blocked: boolean | null;
  sources: SearchSourceView[] | null;
  detail: string | null;
  content_offset: number | null;
}

export interface ThreadView {
  id: string;
  user_id?: string;
  name?: string | null;
  created_at: string;
  updated_at: string;
  pinned: boolean;
  [key: string]: unknown;
}

export interface ThreadPage {
  data: ThreadView[];
  next_cursor: string | null;
}

export interface MessageView {
  id: string;
  thread_id?: string;
  index: number;
  role: string;
  content: string;
  reasoning_content?: string | null;
  is_streaming: boolean;
  attachment_ids: string[];
  tool_activity: ToolActivityView[];
  created_at: string;
  [key: string]: unknown;
}

export interface MessagePage {
  data: MessageView[];
  next_cursor: string | null;
}

export interface ExportedThread {
  content: string;
  content_type: string;
  filename: string;
}

export interface ChatCapabilities {
  training: boolean;
  adapters: boolean;
  reasoning: boolean;
  search: boolean;
}

/** One event of a stream channel, as the native reader forwards it. */
export interface StreamEvent {
  type: string;
  message_id?: string;
  content?: string;
  reasoning_content?: string;
  tool_call_id?: string;
  tool_name?: string;
  content_offset?: number;
  duration_seconds?: number | null;
  detail?: string | null;
  sources?: { url: string; title: string; index?: number | null }[] | null;
  error?: string;
  error_code?: string;
  [key: string]: unknown;
}

export interface StartStreamArgs {
  threadId: string;
  content: string;
  enableSearch?: boolean;
  enableReasoning?: boolean;
  modelId?: string;
  attachmentIds?: string[];
  timeZone: string;
}

export const listThreads = (s: SessionClient, args: { q?: string; cursor?: string; limit?: number }) =>
  s.call<ThreadPage>("chat_list_threads", args);
export const CHAT_THREADS_KEY = ["chat", "threads"] as const;
/** A page of the thread list: the search (when there is one), the cursor (after the first page), 50 rows. */
export const listThreadPage = (s: SessionClient, q: string | undefined, cursor?: string) =>
  listThreads(s, { ...(q ? { q } : {}), ...(cursor ? { cursor } : {}), limit: 50 });
/**
 * The thread list as the chat session shows it: the first page for the current search, further
 * pages appended by the session. It belongs to one signed-in session: nothing reloads it by itself
 * (the session does), a failed load is not retried, and it is dropped when the session ends. A
 * command is not the browser's network: it is sent whatever the browser thinks of being online.
 */
export const chatThreadsQuery = (s: SessionClient, q?: string) =>
  queryOptions({
    queryKey: CHAT_THREADS_KEY,
    queryFn: () => listThreadPage(s, q),
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
    networkMode: "always",
  });
export const createThread = (s: SessionClient) => s.call<ThreadView>("chat_create_thread", {});
export const updateThread = (s: SessionClient, id: string, patch: { name?: string; pinned?: boolean }) =>
  s.call<ThreadView>("chat_update_thread", { id, ...patch });
export const deleteThread = (s: SessionClient, id: string) => s.call<null>("chat_delete_thread", { id });
/** A page of a thread's messages: the first, or the one the cursor of the page before names. */
export const listMessages = (s: SessionClient, threadId: string, cursor?: string) =>
  s.call<MessagePage>("chat_list_messages", cursor === undefined ? { threadId } : { threadId, cursor });
export const rewindThread = (s: SessionClient, id: string, toIndex: number) =>
  s.call<ThreadView>("chat_rewind", { id, toIndex });
export const listModels = (s: SessionClient) => s.call<unknown>("chat_list_models");
export const completions = (s: SessionClient, body: Record<string, unknown>) =>
  s.call<unknown>("chat_completions", { body });
export const exportThread = (s: SessionClient, id: string, format: string) =>
  s.call<ExportedThread>("chat_export_thread", { id, format });
export const chatCapabilities = (s: SessionClient) => s.call<ChatCapabilities>("chat_capabilities");

export const startStream = (s: SessionClient, args: StartStreamArgs, onEvent: Channel<StreamEvent>) =>
  s.call<string>("chat_stream_start", { ...args, onEvent });
export const stopStream = (s: SessionClient, streamId: string) => s.call<null>("chat_stream_stop", { streamId });

export const startIncognitoStream = (
  s: SessionClient,
  messages: { role: string; content: string }[],
  modelId: string | null,
  enableSearch: boolean,
  onEvent: Channel<StreamEvent>,
) => s.call<string>("incognito_stream_start", { messages, modelId, enableSearch, onEvent });

export const startPlaygroundStream = (s: SessionClient, body: unknown, onEvent: Channel<StreamEvent>) =>
  s.call<string>("playground_stream_start", { body, onEvent });

/** The IANA name of the user's time zone as the webview resolves it. */
export function userTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}
