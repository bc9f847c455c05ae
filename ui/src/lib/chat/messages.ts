// The chat's message model, its mapping from the box's records, and the pure rules of the
// chat session: applying stream events, merging a re-read, titling a new thread.
import type { MessageView, StreamEvent, ThreadView, ToolActivityView } from "../commands/chat";
import type { Source } from "./prepare";
import type { ToolActivity } from "./tools";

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
  /** A user message shown as not sent: the box did not take it, or could not be asked; it can be sent again. */
  notSent?: boolean;
  /**
   * A user message whose send waits before the box is asked to take it (for its thread's list,
   * or for its thread to be made): not sent yet, so never drawn as sent. Stop ends the wait.
   */
  waiting?: boolean;
  /** A user message sent from here, until the box's copy of it takes its place. */
  sent?: LocalSend;
}

/**
 * What the box held when a local user message was sent, and what became of its run; kept for as
 * long as the message is not the box's copy, "not sent" included (a box may store it late). The
 * box's copy of it comes after all of that: a copy of its text before it is an earlier message.
 */
export interface LocalSend {
  /** The box's highest index in the view when it was sent. */
  after: number;
  /** Its answer, once that started: the box took it, and its copy is the user message before that. */
  answer?: string;
  /** The order number at which its run ended without an answer: a list asked after that decides its fate. */
  endedAt?: number;
  /** A list asked after that did not hold it: it was not sent (unless the box stores it late). */
  absent?: boolean;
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
function updateMessage(list: ChatMessage[], id: string, change: (m: ChatMessage) => ChatMessage): ChatMessage[] {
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

const isLocalUser = (m: ChatMessage) => m.role === "user" && m.index === undefined;
/** An answer streamed here and not yet taken from the box: the box's messages all have an index. */
const streamedHere = (m: ChatMessage) => m.role !== "user" && m.index === undefined;

/** The highest box index among the messages (-1 when none has one). */
export const topIndex = (list: readonly ChatMessage[]): number =>
  list.reduce((top, m) => (m.index !== undefined && m.index > top ? m.index : top), -1);

/**
 * Whether it is known if the box holds the message: so for the box's own messages, a local one
 * never asked of the box, one whose answer started, and one a list asked after its run ended did
 * not hold (what a later list brings of it still makes it the box's copy); not while its run
 * runs, nor once that ended without an answer, until a list of the box tells.
 */
export const fateKnown = (m: ChatMessage): boolean =>
  !isLocalUser(m) || m.sent === undefined || m.sent.answer !== undefined || m.sent.absent === true;

/** A local user message whose run ended without an answer, its fate not learnt yet: never drawn as sent. */
export const undecided = (m: ChatMessage): boolean =>
  isLocalUser(m) && !m.notSent && m.sent?.endedAt !== undefined && m.sent.answer === undefined;

/** A user message drawn dimmed and busy, never as sent: its send waits, or its fate is being asked. */
export const inDoubt = (m: ChatMessage): boolean => m.waiting === true || undecided(m);

/** The list with the local user message `id` sent now: after everything the list holds before it. */
export function markSent(list: ChatMessage[], id: string): ChatMessage[] {
  const at = list.findIndex((m) => m.id === id);
  if (at < 0) return list;
  const sent: LocalSend = { after: topIndex(list.slice(0, at)) };
  return updateMessage(list, id, ({ waiting: _, ...m }) => ({ ...m, sent }));
}

/**
 * The list with answer `id` begun by its stream: a copy of it read from the box while the stream's
 * first events were on their way gives way to an empty one, which the stream fills word by word.
 */
export const restartAnswer = (list: ChatMessage[], id: string): ChatMessage[] =>
  updateMessage(list, id, () => ({ id, role: "assistant", content: "", isStreaming: true }));

/** The list with the local user message `id` answered by `answer`: the box took it. */
export const markAnswered = (list: ChatMessage[], id: string, answer: string): ChatMessage[] =>
  updateMessage(list, id, (m) => (m.sent && m.sent.answer === undefined ? { ...m, sent: { ...m.sent, answer } } : m));

/**
 * The list once the run of the local user message `id` ended without an answer, as order number
 * `at`: one the box was asked to take waits for a list asked after that; one never asked (its
 * send still waiting, say) is not sent.
 */
export const markEnded = (list: ChatMessage[], id: string, at: number): ChatMessage[] =>
  updateMessage(list, id, ({ waiting: _, ...m }) => {
    if (!isLocalUser(m) || m.sent?.answer !== undefined) return m;
    return m.sent ? { ...m, sent: { ...m.sent, endedAt: at } } : { ...m, notSent: true };
  });

/**
 * The list with each message whose fate could not be learnt shown as not sent; a list that brings
 * the box's copy of one still puts that in its place.
 */
export const giveUpUndecided = (list: ChatMessage[]): ChatMessage[] =>
  list.some(undecided) ? list.map((m) => (undecided(m) ? { ...m, notSent: true } : m)) : list;

/**
 * A thread's view once the box's list of it, asked as read number `read`, is read: what the box
 * holds, plus what was sent and streamed here that it does not hold (yet). Each word shows once:
 * an answer streamed here keeps its streamed copy while a run may still add to it (`live`: a run
 * of the thread was under way when the list was asked; or the answer still streams), the box's
 * copy lagging behind; else the box's copy is whole and takes its place. A local user message
 * gives way to the box's copy of it, found by where it was sent, never by its text alone: the
 * user message before its answer, or else one of its text that the box stored after everything it
 * held when the message was sent. One the box does not hold stays where it stood; one whose run
 * ended without an answer before the list was asked is then not sent (only the box, asked after
 * that, can say), and a later list that holds its copy still makes it that copy. An answer
 * streamed here that the box did not store stays too. Nothing else of
 * the shown list comes back: what the box dropped stays dropped.
 */
export function mergeRereadMessages(
  shown: readonly ChatMessage[],
  fresh: readonly ChatMessage[],
  read: number,
  live: boolean,
): ChatMessage[] {
  const shownById = new Map(shown.map((m) => [m.id, m]));
  const out = fresh.map((m) => {
    const own = shownById.get(m.id);
    return own && streamedHere(own) && (live || own.isStreaming) ? own : m;
  });
  const copies = boxCopies(shown, out);
  // Where the next message of the shown list goes: after the last one placed (the end before any).
  let at: number | null = null;
  const place = (m: ChatMessage) => {
    const i = at ?? out.length;
    out.splice(i, 0, m);
    at = i + 1;
  };
  for (const m of shown) {
    const i = out.findIndex((x) => x.id === m.id);
    if (i >= 0) {
      at = i + 1;
      continue;
    }
    if (isLocalUser(m)) {
      const copy = copies.get(m);
      if (copy) at = out.indexOf(copy) + 1;
      else place(notHeld(m, read));
    } else if (streamedHere(m) && (m.isStreaming || m.content.trim() !== "")) place(m);
  }
  return out;
}

/**
 * A local user message that the list asked as read `read` does not hold, as it stands after that
 * read; not sent, it keeps where it was sent, so that a copy the box stored late is still its own.
 */
function notHeld(m: ChatMessage, read: number): ChatMessage {
  const sent = m.sent;
  if (sent?.endedAt === undefined || sent.answer !== undefined || sent.endedAt >= read || sent.absent) return m;
  return { ...m, notSent: true, sent: { ...sent, absent: true } };
}

/**
 * The box's copy of each local user message of `shown` in `fresh`. First, for each one answered,
 * the user message before its answer (the box surely took it). Then, for the others in order, the
 * first box message of its text stored after everything the box held when it was sent (a higher
 * index) and after the copy of the local message before it: a message not sent keeps its claim to
 * a copy the box stored late, but never takes an answered one's. A box message the view already
 * shows is no one's copy.
 */
function boxCopies(shown: readonly ChatMessage[], fresh: readonly ChatMessage[]) {
  const copies = new Map<ChatMessage, number>();
  const shownIds = new Set(shown.map((m) => m.id));
  const claimed = new Set(fresh.filter((x) => shownIds.has(x.id)));
  const position = new Map(fresh.map((x, i) => [x.id, i]));
  const free = (i: number) => fresh[i].role === "user" && fresh[i].index !== undefined && !claimed.has(fresh[i]);
  const claim = (m: ChatMessage, i: number) => {
    copies.set(m, i);
    claimed.add(fresh[i]);
  };
  const local = shown.filter((m) => isLocalUser(m) && m.sent);
  /** Where the list holds the message's answer, if it does. */
  const answerAt = (m: ChatMessage) => (m.sent!.answer === undefined ? undefined : position.get(m.sent!.answer));
  for (const m of local) {
    const j = answerAt(m);
    if (j === undefined) continue;
    let i = j - 1;
    while (i >= 0 && fresh[i].role !== "user") i--;
    if (i >= 0 && free(i)) claim(m, i);
  }
  let last = -1;
  for (const m of local) {
    if (answerAt(m) === undefined)
      for (let i = last + 1; i < fresh.length; i++)
        if (free(i) && fresh[i].content === m.content && fresh[i].index! > m.sent!.after) {
          claim(m, i);
          break;
        }
    last = copies.get(m) ?? last;
  }
  return new Map([...copies].map(([m, i]) => [m, fresh[i]]));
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
