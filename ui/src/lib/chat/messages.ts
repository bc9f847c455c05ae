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
  /** Where a user message sent from here stands with the box, until the box's copy of it takes its place. */
  fate?: Fate;
}

/**
 * The fate of a user message sent from here: one value at a time, each change a step of the chat's
 * reducer. `after` is the box's highest index in the view when the box was asked to take it: its
 * copy on the box comes after that (a copy of its text before it is an earlier message).
 */
export type Fate =
  /**
   * Its send waits before the box is asked to take it (for its thread's list, or for its thread
   * to be made); `was`: what it was before Send again pressed, which a Stop gives back.
   */
  | { is: "waiting"; was?: NotSent }
  /** The box was asked to take it; its run runs. */
  | { is: "sending"; after: number }
  /** Its answer started: the box took it, and its copy is the user message before that answer. */
  | { is: "answered"; after: number; answer: string }
  /** Its run ended without an answer, as order number `endedAt`: a list asked after that tells. */
  | { is: "asking"; after: number; endedAt: number }
  | NotSent;

/** The fates drawn "Not sent", with Send again. */
export type NotSent =
  /** The box was never asked to take it. */
  | { is: "unsent" }
  /** A list asked after its run ended did not hold it: a copy the box stores late is still its. */
  | { is: "absent"; after: number }
  /** Whether the box took it could not be learnt; a list asked after `endedAt` tells. */
  | { is: "unknown"; after: number; endedAt: number };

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

const isNotSent = (f: Fate | undefined): f is NotSent =>
  f?.is === "unsent" || f?.is === "absent" || f?.is === "unknown";

/** A message drawn "Not sent", with Send again. */
export const notSent = (m: ChatMessage): boolean => isNotSent(m.fate);

/**
 * Whether it is known if the box holds the message: so for the box's own messages, one never
 * asked of the box, one whose answer started, and one a list asked after its run ended did not
 * hold (what a later list brings of it still makes it the box's copy); not while its run runs,
 * nor once that ended without an answer, until a list of the box tells.
 */
export function fateKnown(m: ChatMessage): boolean {
  const f = m.fate?.is === "waiting" ? m.fate.was : m.fate;
  return f === undefined || f.is === "unsent" || f.is === "answered" || f.is === "absent";
}

/** A message whose run ended without an answer, its fate being asked of the box. */
export const undecided = (m: ChatMessage): boolean => m.fate?.is === "asking";

/** A user message drawn dimmed and busy, never as sent: its send waits, or its fate is being asked. */
export const inDoubt = (m: ChatMessage): boolean => m.fate?.is === "waiting" || undecided(m);

/** The list with the fate of message `id` changed; the same list when that changes nothing. */
function withFate(list: ChatMessage[], id: string, change: (f: Fate) => Fate): ChatMessage[] {
  return updateMessage(list, id, (m) => {
    if (!m.fate || !isLocalUser(m)) return m;
    const fate = change(m.fate);
    return fate === m.fate ? m : { ...m, fate };
  });
}

/** The list with the message not sent `id` sent again: it waits, and a Stop gives back what it was. */
export const markWaiting = (list: ChatMessage[], id: string): ChatMessage[] =>
  withFate(list, id, (f) => (isNotSent(f) ? { is: "waiting", was: f } : f));

/**
 * The list with the waiting message `id` asked of the box now: it goes after everything the list
 * holds, and its copy is one the box stores after all of that.
 */
export function markSent(list: ChatMessage[], id: string): ChatMessage[] {
  const m = list.find((x) => x.id === id);
  if (m?.fate?.is !== "waiting") return list;
  const rest = list.filter((x) => x !== m);
  return [...rest, { ...m, fate: { is: "sending", after: topIndex(rest) } }];
}

/**
 * The list with answer `id` begun by its stream: a copy of it read from the box while the stream's
 * first events were on their way gives way to an empty one, which the stream fills word by word.
 */
export const restartAnswer = (list: ChatMessage[], id: string): ChatMessage[] =>
  updateMessage(list, id, () => ({ id, role: "assistant", content: "", isStreaming: true }));

/** The list with the message `id` answered by `answer`: the box took it. */
export const markAnswered = (list: ChatMessage[], id: string, answer: string): ChatMessage[] =>
  withFate(list, id, (f) => (f.is === "sending" ? { is: "answered", after: f.after, answer } : f));

/**
 * The list once the run of the message `id` ended without an answer, as order number `at`: one the
 * box was asked to take waits for a list asked after that; one still waiting was never sent, and is
 * what it was before.
 */
export const markEnded = (list: ChatMessage[], id: string, at: number): ChatMessage[] =>
  withFate(list, id, (f) => {
    if (f.is === "waiting") return f.was ?? { is: "unsent" };
    if (f.is === "sending") return { is: "asking", after: f.after, endedAt: at };
    return f;
  });

/**
 * The list with each message whose fate could not be learnt shown as not sent; a list that brings
 * the box's copy of one still puts that in its place.
 */
export const giveUpUndecided = (list: ChatMessage[]): ChatMessage[] =>
  list.some(undecided)
    ? list.map((m) => (m.fate?.is === "asking" ? { ...m, fate: { ...m.fate, is: "unknown" } } : m))
    : list;

/** A fate once a list asked as read `read` did not hold its message. */
function lacked(f: Fate, read: number): Fate {
  if (f.is === "waiting" && f.was) {
    const was = lacked(f.was, read);
    return was === f.was ? f : { ...f, was: was as NotSent };
  }
  if ((f.is === "asking" || f.is === "unknown") && f.endedAt < read) return { is: "absent", after: f.after };
  return f;
}

/**
 * A thread's view once the box's list of it, asked as read number `read`, is read: what the box
 * holds, plus what was sent and streamed here that it does not hold (yet). Each word shows once:
 * an answer streamed here keeps its streamed copy while a run may still add to it (`live`: a run
 * of the thread was under way when the list was asked; or the answer still streams), the box's
 * copy lagging behind; else the box's copy is whole and takes its place. A local user message
 * gives way to the box's copy of it (`boxCopies`), found by where it was sent, never by its text
 * alone. One the box does not hold stays where it stood; one whose run ended without an answer
 * before the list was asked is then not sent (only the box, asked after that, can say), and a
 * later list that holds its copy still makes it that copy. An answer streamed here that the box did
 * not store stays too. Nothing else of the shown list comes back: what the box dropped stays dropped.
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
      else place(m.fate ? { ...m, fate: lacked(m.fate, read) } : m);
    } else if (streamedHere(m) && (m.isStreaming || m.content.trim() !== "")) place(m);
  }
  return out;
}

/**
 * What a message's fate lets it claim of a list as the box's copy: one stored after `after`, the
 * user message before its `answer` first; `late` for a message not sent, whose copy is one the box
 * stored late. Nothing for one the box was never asked to take.
 */
function claimOf(f: Fate | undefined): { after: number; answer?: string; late: boolean } | null {
  switch (f?.is) {
    case "sending":
    case "asking":
      return { after: f.after, late: false };
    case "answered":
      return { after: f.after, answer: f.answer, late: false };
    case "absent":
    case "unknown":
      return { after: f.after, late: true };
    case "waiting":
      return claimOf(f.was);
    default:
      return null;
  }
}

/**
 * The box's copy of each local user message of `shown` in `fresh`. First, for each one answered,
 * the user message before its answer (the box surely took it). Then, for the others the box took
 * or may have taken, in order, the first box message of its text stored after everything the box
 * held when it was sent (a higher index) and after the copy of the local message before it. Last,
 * for each one not sent, a copy of its text the box stored late: never one that a later send of this
 * page (answered yet or not) may own. A box message the view already shows is no one's copy.
 */
function boxCopies(shown: readonly ChatMessage[], fresh: readonly ChatMessage[]) {
  const copies = new Map<ChatMessage, number>();
  const shownIds = new Set(shown.map((m) => m.id));
  const claimed = new Set(fresh.filter((x) => shownIds.has(x.id)));
  const position = new Map(fresh.map((x, i) => [x.id, i]));
  /** Whether the box message at `i` is a user message that no one has claimed yet. */
  const free = (i: number) => fresh[i].role === "user" && fresh[i].index !== undefined && !claimed.has(fresh[i]);
  const claim = (m: ChatMessage, i: number) => {
    copies.set(m, i);
    claimed.add(fresh[i]);
  };
  const local = shown.flatMap((m) => {
    const c = isLocalUser(m) ? claimOf(m.fate) : null;
    return c ? [{ m, ...c }] : [];
  });
  type Local = (typeof local)[number];
  /** Whether the box message at `i` may be the copy of `l` by its text. */
  const ofText = (l: Local, i: number) => free(i) && fresh[i].content === l.m.content && fresh[i].index! > l.after;
  /** Where the list holds the message's answer, if it does. */
  const answerAt = (l: Local) => (l.answer === undefined ? undefined : position.get(l.answer));
  for (const l of local) {
    const j = answerAt(l);
    if (j === undefined) continue;
    let i = j - 1;
    while (i >= 0 && fresh[i].role !== "user") i--;
    if (i >= 0 && free(i)) claim(l.m, i);
  }
  let last = -1;
  for (const l of local) {
    if (!l.late && answerAt(l) === undefined)
      for (let i = last + 1; i < fresh.length; i++)
        if (ofText(l, i)) {
          claim(l.m, i);
          break;
        }
    last = copies.get(l.m) ?? last;
  }
  local.forEach((l, k) => {
    if (!l.late) return;
    const later = local.slice(k + 1).filter((x) => !x.late && !copies.has(x.m) && x.m.content === l.m.content);
    const i = fresh.findIndex((x, i) => ofText(l, i) && later.every((y) => x.index! <= y.after));
    if (i >= 0) claim(l.m, i);
  });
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
