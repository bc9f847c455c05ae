// The chat's message model (a message sent from here with its fate, whose steps are fate.ts), its
// mapping from the box's records, and the pure rules of the chat session: applying stream events
// and titling a new thread (merging a re-read: reread.ts).
import type { MessageView, StreamEvent, ThreadView, ToolActivityView } from "../commands/chat";
import type { Source } from "./prepare";
import type { ToolActivity } from "./tools";

/**
 * The fate of a user message sent from here: one value at a time, each change one of the steps
 * of fate.ts (`waitingToSend`, `markWaiting`, `markSent`, `markAnswered`, `markEnded`, `lacked`,
 * `giveUpUndecided`, `forgetPlace`). The chat's reducer takes them all but `markAnswered`, which
 * the stream's first event takes as its batch is applied (streamBatch.ts). What a message knows of
 * the box is where it stands in its view: its copy comes after every message of the box's before
 * it there (reread.ts), so a rewind, whoever did it, moves that knowledge with what it cut.
 */
export type Fate =
  /**
   * Its send waits before the box is asked to take it; `for`: what it waits for, when it waits
   * for anything; `was`: what it was before Send again was pressed, which a Stop gives back.
   */
  | { is: "waiting"; for?: Wait; was?: NotSent }
  /** The box was asked to take it, as order number `sentAt`; its run runs. */
  | { is: "sending"; sentAt: number; place?: number; after?: number }
  /**
   * Its answer started (as of order number `answeredAt`, once the state has taken it): the box took
   * it, and its copy is a question of its words before that answer.
   */
  | { is: "answered"; sentAt: number; answer: string; place?: number; after?: number; answeredAt?: number }
  /** Its run ended without an answer, as order number `endedAt`: a list asked after that tells. */
  | { is: "asking"; endedAt: number; sentAt?: number; place?: number; after?: number }
  | NotSent;

/**
 * The fates drawn "Not sent", with Send again. `place`: a regenerated question, whose copy is the
 * box's message at its rewind's point, this index (see reread.ts), until a list asked after its run
 * ended lacks it (a later message may stand there then). `after`: the box index its copy stands
 * after where the view does not show that (the box's last message when it was sent lay past the
 * page the view draws; or a rewind of this page's cut what stood before it).
 */
export type NotSent =
  /** The box was never asked to take it. */
  | { is: "unsent" }
  /** A list asked after its run ended did not hold it: a copy the box stores late is still its. */
  | { is: "absent"; sentAt?: number; after?: number }
  /** Whether the box took it could not be learnt; a list asked after `endedAt` tells. */
  | { is: "unknown"; endedAt: number; sentAt?: number; place?: number; after?: number };

/**
 * What a send waits for before the box is asked to take it: its new chat's thread to be made and
 * listed, its thread's list (what the box held), or Send again's check that the box lacks it.
 */
export type Wait = "thread" | "list" | "check";

export interface ChatMessage {
  id: string;
  role: string;
  content: string;
  reasoningContent?: string;
  isStreaming: boolean;
  createdAt?: string;
  index?: number;
  attachmentIds?: string[];
  attachmentNames?: string[];
  modelContent?: string;
  tools?: ToolActivity[];
  /** Where a user message sent from here stands with the box, until the box's copy of it takes its place. */
  fate?: Fate;
  /**
   * An answer streamed here: the message it answers, this page's own until that takes its copy on
   * the box, the copy's from then on.
   */
  question?: string;
  /** A box message that is the copy of a message sent from here: that message's id. */
  localId?: string;
}

export interface ThreadSummary {
  id: string;
  name: string | null;
  updatedAt: string;
  createdAt: string;
  pinned: boolean;
}

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

function mapSources(
  list: { url: string; title: string; index?: number | null }[] | null | undefined,
): Source[] | undefined {
  if (!Array.isArray(list)) return undefined;
  return list
    .filter((s) => s && typeof s.url === "string")
    .map((s) => {
      const out: Source = { url: s.url, title: typeof s.title === "string" ? s.title : "" };
      const i = num(s.index);
      if (i !== undefined) out.index = i;
      return out;
    });
}

export function toolFromView(v: ToolActivityView): ToolActivity {
  const t: ToolActivity = { callId: v.call_id, name: v.name };
  const d = num(v.duration_seconds);
  if (d !== undefined) t.durationSeconds = d;
  if (typeof v.blocked === "boolean") t.blocked = v.blocked;
  if (typeof v.detail === "string") t.detail = v.detail;
  const off = num(v.content_offset);
  if (off !== undefined) t.contentOffset = off;
  const sources = mapSources(v.sources);
  if (sources) t.sources = sources;
  return t;
}

export function messageFromView(v: MessageView): ChatMessage {
  const m: ChatMessage = {
    id: v.id,
    role: v.role,
    content: v.content ?? "",
    isStreaming: !!v.is_streaming,
    createdAt: v.created_at,
    index: v.index,
  };
  if (typeof v.reasoning_content === "string") m.reasoningContent = v.reasoning_content;
  if (Array.isArray(v.attachment_ids) && v.attachment_ids.length > 0) m.attachmentIds = v.attachment_ids;
  if (Array.isArray(v.tool_activity) && v.tool_activity.length > 0) m.tools = v.tool_activity.map(toolFromView);
  return m;
}

export function threadFromView(v: ThreadView): ThreadSummary {
  return { id: v.id, name: v.name ?? null, updatedAt: v.updated_at, createdAt: v.created_at, pinned: !!v.pinned };
}

/** Replaces one message (by id) with `change(message)`; the same list when that changes nothing. */
export function updateMessage(list: ChatMessage[], id: string, change: (m: ChatMessage) => ChatMessage): ChatMessage[] {
  const at = list.findIndex((m) => m.id === id);
  if (at < 0) return list;
  const m = change(list[at]);
  if (m === list[at]) return list;
  const next = list.slice();
  next[at] = m;
  return next;
}

export function finishStreaming(list: ChatMessage[], ids?: ReadonlySet<string>): ChatMessage[] {
  let changed = false;
  const next = list.map((m) => {
    if (!m.isStreaming || (ids && !ids.has(m.id))) return m;
    changed = true;
    return { ...m, isStreaming: false };
  });
  return changed ? next : list;
}

/**
 * Applies one stream event to the messages. Used for the saved chat and the incognito chat;
 * "end", "done" and "error" are the caller's to interpret beyond the messages themselves.
 */
export function applyMessageEvent(list: ChatMessage[], ev: StreamEvent, opts: { reasoning: boolean }): ChatMessage[] {
  const id = typeof ev.message_id === "string" ? ev.message_id : undefined;
  switch (ev.type) {
    case "start":
      if (!id || list.some((m) => m.id === id)) return list;
      return [...list, { id, role: "assistant", content: "", isStreaming: true }];
    case "stream":
      if (!id || typeof ev.content !== "string" || ev.content === "") return list;
      return updateMessage(list, id, (m) => ({ ...m, content: m.content + ev.content }));
    case "reasoning":
      if (!opts.reasoning || !id || typeof ev.reasoning_content !== "string" || ev.reasoning_content === "")
        return list;
      return updateMessage(list, id, (m) => ({
        ...m,
        reasoningContent: (m.reasoningContent ?? "") + ev.reasoning_content,
      }));
    case "tool_start": {
      if (!id || typeof ev.tool_name !== "string" || typeof ev.tool_call_id !== "string") return list;
      const callId = ev.tool_call_id;
      const name = ev.tool_name;
      return updateMessage(list, id, (m) => ({
        ...m,
        tools: [...(m.tools ?? []), { callId, name, contentOffset: num(ev.content_offset) ?? m.content.length }],
      }));
    }
    case "tool_end": {
      if (!id || typeof ev.tool_call_id !== "string") return list;
      const callId = ev.tool_call_id;
      return updateMessage(list, id, (m) => {
        if (!m.tools?.some((t) => t.callId === callId)) return m;
        return {
          ...m,
          tools: m.tools.map((t) => {
            if (t.callId !== callId) return t;
            const next: ToolActivity = { ...t };
            const d = num(ev.duration_seconds);
            if (d !== undefined) next.durationSeconds = d;
            else delete next.durationSeconds;
            if (typeof ev.detail === "string" && ev.detail !== "") next.detail = ev.detail;
            const sources = mapSources(ev.sources);
            if (sources && sources.length > 0) next.sources = sources;
            return next;
          }),
        };
      });
    }
    case "tool_blocked": {
      if (!id || typeof ev.tool_name !== "string") return list;
      const name = ev.tool_name;
      return updateMessage(list, id, (m) => ({
        ...m,
        tools: [
          ...(m.tools ?? []),
          { callId: `blocked-${name}-${m.tools?.length ?? 0}`, name, blocked: true, contentOffset: m.content.length },
        ],
      }));
    }
    case "end":
    case "done":
      return id ? finishStreaming(list, new Set([id])) : finishStreaming(list);
    default:
      return list;
  }
}

/**
 * The list with answer `id` begun by its stream: a copy of it read from the box while the stream's
 * first events were on their way gives way to an empty one, which the stream fills word by word,
 * in the copy's place on the box.
 */
export const restartAnswer = (list: ChatMessage[], id: string): ChatMessage[] =>
  updateMessage(list, id, ({ index }) => ({
    id,
    role: "assistant",
    content: "",
    isStreaming: true,
    ...(index !== undefined && { index }),
  }));

/** The question a Regenerate of answer `answerId` sends again, and where the box is rewound to it. */
export interface Asked {
  toIndex: number;
  content: string;
  attachmentIds?: string[];
}

/** Why a Regenerate cannot repeat an answer's question. */
export const NO_QUESTION = "Could not try that reply again: the box does not hold its question right before it.";
/** Why a Regenerate cannot act yet on an answer streamed here. */
export const NOT_LISTED = "Could not try that reply again: it is not among this chat's messages on the box yet.";
/** Why a Regenerate cannot act on the first answer of a page whose message before it the view does not show. */
export const UNSHOWN = "Could not try that reply again: the box's first page of this chat does not show its question.";

/**
 * The question that Regenerate of answer `answerId` repeats (without an id, of the list's last
 * message): the one that answer answers, which is the box's user message at the index right before
 * it, and only that, so that a rewind to it takes only the answer pressed and what came after it.
 * Where the box's list has not held the answer yet, where the view does not show the box's message
 * right before it (it lies below a page of the newest), or where that is not its question (another
 * message of the box's, or the box dropped its question), the reason is given: rewinding to any
 * other message would take messages the person never asked to replace.
 */
export function questionOf(list: readonly ChatMessage[], answerId?: string): Asked | string {
  const at = answerId === undefined ? list.length - 1 : list.findIndex((m) => m.id === answerId);
  const answer = list[at];
  if (!answer || answer.role === "user") return NO_QUESTION;
  // An answer streamed here that no list of the box's has held yet: what stands before it there is
  // not known (a box that records an answer as it ends may have stored another message first).
  if (answer.index === undefined) return NOT_LISTED;
  if (answer.index === 0) return NO_QUESTION;
  const q = list.find((m) => m.index === answer.index! - 1);
  if (!q) return UNSHOWN;
  if (q.role !== "user" || (answer.question !== undefined && answer.question !== q.id)) return NO_QUESTION;
  return { toIndex: q.index!, content: q.content, ...(q.attachmentIds && { attachmentIds: q.attachmentIds }) };
}

export const TITLE_PROMPT =
  "Generate a concise 3-6 word title summarising this message. Reply with ONLY the title text - no quotes, no trailing punctuation.";
export const ATTACHED_FILES = "(attached files)";
export const TITLE_BUFFER_MAX = 1000;

function cutChars(text: string, max: number): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  return chars.slice(0, max).join("").trimEnd() + "…";
}

export function cleanTitle(answer: unknown): string {
  const content = (answer as { choices?: { message?: { content?: unknown } }[] } | null)?.choices?.[0]?.message
    ?.content;
  if (typeof content !== "string") return "";
  let t = content.replace(/\s+/g, " ").trim();
  if (/^["'`]/.test(t)) t = t.slice(1);
  if (/["'`]$/.test(t)) t = t.slice(0, -1);
  t = t.trim();
  if (t.toLowerCase() === "untitled") return "";
  return cutChars(t, 60);
}

export function fallbackTitle(text: string): string {
  return cutChars(text.replace(/\s+/g, " ").trim(), 48);
}

export function titleRequest(model: string, source: string) {
  return {
    model,
    messages: [
      { role: "system", content: TITLE_PROMPT },
      { role: "user", content: source },
    ],
    max_tokens: 24,
    temperature: 0.3,
  };
}

/** The tool signature that decides whether a message item must redraw. */
export function toolsSignature(tools: readonly ToolActivity[] | undefined): string {
  if (!tools) return "";
  return tools.map((t) => `${t.callId}:${t.durationSeconds ?? ""}:${t.blocked ?? ""}`).join("|");
}
