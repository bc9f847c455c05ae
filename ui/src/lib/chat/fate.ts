// Where a user message sent from here stands with the box (its fate), the steps that change it,
// and the rule by which a list of the box's gives it its copy there.
import { updateMessage, type ChatMessage } from "./messages";

/**
 * The fate of a user message sent from here: one value at a time, each change one of the steps
 * below (`waitingToSend`, `markWaiting`, `markSent`, `markAnswered`, `markEnded`, `lacked`,
 * `giveUpUndecided`, `rewindFates`). The chat's reducer takes them all but `markAnswered`, which
 * the stream's first event takes as its batch is applied (streamBatch.ts). `after` is the box's
 * highest index in the view when the box was asked to take it, or the point a rewind left: its
 * copy on the box comes after that (a copy of its text before it is an earlier message).
 */
export type Fate =
  /**
   * Its send waits before the box is asked to take it; `for`: what it waits for, when it waits
   * for anything; `was`: what it was before Send again was pressed, which a Stop gives back.
   */
  | { is: "waiting"; for?: Wait; was?: NotSent }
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

/**
 * What a send waits for before the box is asked to take it: its new chat's thread to be made and
 * listed, its thread's list (what the box held), or Send again's check that the box lacks it.
 */
export type Wait = "thread" | "list" | "check";

/** A user message of this page's that the box's list does not hold (yet): the box's all have an index. */
export const isLocalUser = (m: ChatMessage) => m.role === "user" && m.index === undefined;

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

/** What a message drawn in doubt waits for, to be said beside it: its send's wait, or the box's word on it. */
export function waitOf(m: ChatMessage): Wait | "asking" | null {
  if (m.fate?.is === "waiting") return m.fate.for ?? null;
  return undecided(m) ? "asking" : null;
}

/** The list with the fate of message `id` changed; the same list when that changes nothing. */
function withFate(list: ChatMessage[], id: string, change: (f: Fate) => Fate): ChatMessage[] {
  return updateMessage(list, id, (m) => {
    if (!m.fate || !isLocalUser(m)) return m;
    const fate = change(m.fate);
    return fate === m.fate ? m : { ...m, fate };
  });
}

/** The fate of a message whose send waits (for `wait`, when for anything); `was`: what a Stop gives back. */
const waiting = (wait?: Wait, was?: NotSent): Fate => ({
  is: "waiting",
  ...(wait && { for: wait }),
  ...(was && { was }),
});

/** A message just written here, waiting to be sent (for `wait`, when it waits for anything). */
export const waitingToSend = (m: ChatMessage, wait?: Wait): ChatMessage => ({ ...m, fate: waiting(wait) });

/** The list with the message not sent `id` sent again: it waits, and a Stop gives back what it was. */
export const markWaiting = (list: ChatMessage[], id: string, wait?: Wait): ChatMessage[] =>
  withFate(list, id, (f) => (isNotSent(f) ? waiting(wait, f) : f));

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
 * The list with each message whose fate the lists asked from order number `read` on could not
 * tell shown as not sent: only one whose run ended before those were asked (a later one waits for
 * lists asked after its own end). A list that brings the box's copy of one still puts that in its
 * place.
 */
export const giveUpUndecided = (list: ChatMessage[], read: number): ChatMessage[] => {
  const given = (f?: Fate): f is Extract<Fate, { is: "asking" }> => f?.is === "asking" && f.endedAt < read;
  return list.some((m) => given(m.fate))
    ? list.map((m) => (given(m.fate) ? { ...m, fate: { ...m.fate, is: "unknown" } } : m))
    : list;
};

/** A fate once a list asked as read `read` did not hold its message. */
export function lacked(f: Fate, read: number): Fate {
  if (f.is === "waiting" && f.was) {
    const was = lacked(f.was, read);
    return was === f.was ? f : { ...f, was: was as NotSent };
  }
  if ((f.is === "asking" || f.is === "unknown") && f.endedAt < read) return { is: "absent", after: f.after };
  return f;
}

/**
 * The messages kept through a rewind to `toIndex`, each knowing of the box what the rewind left:
 * the box holds nothing from `toIndex` on, so a copy it stores of one from now on may stand at any
 * place after the rewind's point, however far the view reached when it was sent.
 */
export const rewindFates = (kept: ChatMessage[], toIndex: number): ChatMessage[] =>
  kept.map((m) => {
    const fate = m.fate && isLocalUser(m) ? rewindFate(m.fate, toIndex - 1) : m.fate;
    return fate === m.fate ? m : { ...m, fate };
  });

function rewindFate(f: Fate, point: number): Fate {
  if (f.is === "waiting") {
    const was = f.was && rewindFate(f.was, point);
    return was === f.was ? f : { ...f, was: was as NotSent };
  }
  return "after" in f && f.after > point ? { ...f, after: point } : f;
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
 * the user message before its answer (the box surely took it). Then, by its text, in order: first
 * for the others the box took or may have taken, then for those not sent (a copy the box stored
 * late), each the first copy that comes after everything the box held when it was sent. That is:
 * stored after `after` (the box's highest index in the view then), and standing after every message
 * before it in the view that the box held by then: the box's messages and answers streamed here
 * (`fresh` holds them by id) and the questions answered (their copies, from the first step). A
 * message whose run ended without an answer may have been stored late, after later sends: its copy
 * bounds nothing. So a message not sent never takes a copy that a send of this page after it could
 * own: that send has taken it already. A box message the view already shows is no one's copy.
 */
export function boxCopies(shown: readonly ChatMessage[], fresh: readonly ChatMessage[]): Map<ChatMessage, ChatMessage> {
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
  const local = shown.flatMap((m, at) => {
    const c = isLocalUser(m) ? claimOf(m.fate) : null;
    return c ? [{ m, at, ...c }] : [];
  });
  type Local = (typeof local)[number];
  /** Where the list holds the message's answer, if it does. */
  const answerAt = (l: Local) => (l.answer === undefined ? undefined : position.get(l.answer));
  for (const l of local) {
    const j = answerAt(l);
    if (j === undefined) continue;
    let i = j - 1;
    while (i >= 0 && fresh[i].role !== "user") i--;
    if (i >= 0 && free(i)) claim(l.m, i);
  }
  /** The position in `fresh` after which the copy of `l` stands: what the box held when it was sent. */
  const floor = (l: Local) =>
    shown.slice(0, l.at).reduce((top, m) => {
      const i = isLocalUser(m) ? (m.fate?.is === "answered" ? copies.get(m) : undefined) : position.get(m.id);
      return i !== undefined && i > top ? i : top;
    }, -1);
  const byText = (l: Local) => {
    if (copies.has(l.m) || answerAt(l) !== undefined) return;
    const from = floor(l);
    const i = fresh.findIndex((x, i) => i > from && free(i) && x.content === l.m.content && x.index! > l.after);
    if (i >= 0) claim(l.m, i);
  };
  for (const l of local) if (!l.late) byText(l);
  for (const l of local) if (l.late) byText(l);
  return new Map([...copies].map(([m, i]) => [m, fresh[i]]));
}
