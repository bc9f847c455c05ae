// The steps that change where a user message sent from here stands with the box (its fate, whose
// values messages.ts gives). How a list of the box's gives a message its copy there is reread.ts.
import { updateMessage, type ChatMessage, type Fate, type NotSent, type Wait } from "./messages";

/** A user message of this page's that the box's list does not hold (yet): the box's all have an index. */
export const isLocalUser = (m: ChatMessage) => m.role === "user" && m.index === undefined;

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

/** A fate whose message may have a copy on the box (it was asked to take it), and how it finds it. */
export type Claiming = Extract<Fate, { is: "sending" | "answered" | "asking" | "absent" | "unknown" }>;

/** What a message's fate lets it claim of a list: nothing for one the box was never asked to take. */
export function claiming(f: Fate | undefined): Claiming | null {
  if (f?.is === "waiting") return f.was ? claiming(f.was) : null;
  return f && f.is !== "unsent" ? f : null;
}

/** A message of this page's that the box may hold: it was asked to take it (Send again or not). */
export const mayBeHeld = (m: ChatMessage): boolean => isLocalUser(m) && claiming(m.fate) !== null;

/** A message whose run ended without an answer, its fate being asked of the box. */
export const undecided = (m: ChatMessage): boolean => m.fate?.is === "asking";

/**
 * A message whose words the box is not known to hold: not sent, being asked about, or on its way
 * still (its run stopped and not ended). A rewind keeps it: the box's list, read after, tells.
 */
export const unconfirmed = (m: ChatMessage): boolean => notSent(m) || undecided(m) || m.fate?.is === "sending";

/** A user message drawn dimmed and busy, never as sent: its send waits, or its fate is being asked. */
export const inDoubt = (m: ChatMessage): boolean => m.fate?.is === "waiting" || undecided(m);

/** What a message drawn in doubt waits for, to be said beside it: its send's wait, or the box's word on it. */
export function waitOf(m: ChatMessage): Wait | "asking" | null {
  if (m.fate?.is === "waiting") return m.fate.for ?? null;
  return undecided(m) ? "asking" : null;
}

/** What the waiting message `id` of the list waits for (undefined when it waits for nothing, or does not wait). */
export function waitFor(list: readonly ChatMessage[], id: string): Wait | undefined {
  const f = list.find((m) => m.id === id)?.fate;
  return f?.is === "waiting" ? f.for : undefined;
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
 * The list with the waiting message `id` asked of the box now, as order number `at`: it goes after
 * everything the list holds, and its copy is one the box stores after all of that. `place`: it is
 * a regenerated question, sent right after its rewind to this index.
 */
export function markSent(
  list: ChatMessage[],
  id: string,
  at: number,
  { place, after }: { place?: number; after?: number } = {},
): ChatMessage[] {
  const m = list.find((x) => x.id === id);
  if (m?.fate?.is !== "waiting") return list;
  const rest = list.filter((x) => x !== m);
  const fate: Fate = {
    is: "sending",
    sentAt: at,
    ...(place !== undefined && { place }),
    ...(after !== undefined && after >= 0 && { after }),
  };
  return [...rest, { ...m, fate }];
}

/** The list with the message `id` answered by `answer`: the box took it. */
export const markAnswered = (list: ChatMessage[], id: string, answer: string): ChatMessage[] =>
  withFate(list, id, (f) => (f.is === "sending" ? { ...f, is: "answered", answer } : f));

/**
 * The list once the run of the message `id` ended without an answer, as order number `at`: one the
 * box was asked to take waits for a list asked after that; one still waiting was never sent, and is
 * what it was before.
 */
export const markEnded = (list: ChatMessage[], id: string, at: number): ChatMessage[] =>
  withFate(list, id, (f) => {
    if (f.is === "waiting") return f.was ?? { is: "unsent" };
    if (f.is === "sending") {
      const { is: _is, ...where } = f;
      return { is: "asking", endedAt: at, ...where };
    }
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

/**
 * A fate once a list asked as read `read` did not hold its message: one whose run ended before
 * that is not sent; null for one the box took before that list was asked (its answer started, and
 * its run had ended: `running`, it was still under way then), so that the box has dropped it since.
 */
export function lacked(f: Fate, read: number, running: boolean): Fate | null {
  if (f.is === "waiting" && f.was) {
    const was = lacked(f.was, read, running) as NotSent;
    return was === f.was ? f : { ...f, was };
  }
  if ((f.is === "asking" || f.is === "unknown") && f.endedAt < read)
    return {
      is: "absent",
      ...(f.sentAt !== undefined && { sentAt: f.sentAt }),
      ...(f.after !== undefined && { after: f.after }),
    };
  if (f.is === "answered" && f.sentAt < read && !running) return null;
  return f;
}

/** A message whose place on the box (`place`, `after`) a list showed is no more: it goes by its words. */
export function forgetPlace(m: ChatMessage): ChatMessage {
  if (!m.fate || !("place" in m.fate || "after" in m.fate)) return m;
  const { place: _place, after: _after, ...fate } = m.fate as Extract<Fate, { is: "sending" }>;
  return { ...m, fate: fate as Fate };
}

/**
 * A message kept through a rewind of this page's own to `point`: it is no regenerated question any
 * more (the rewind's new question takes that place), and a copy of it the box holds stands at the
 * point or after (what stood there before the rewind, the rewind cut). The messages kept are those
 * the box is not known to hold (`unconfirmed`): not sent, being asked about, or whose stopped send
 * is still on its way. None waits then: a rewind is refused while a send of its thread waits or
 * starts.
 */
export function keptThrough(m: ChatMessage, point: number): ChatMessage {
  const kept = forgetPlace(m);
  const f = kept.fate;
  if (!f || f.is === "waiting" || f.is === "unsent" || point <= 0) return kept;
  const after = Math.min(
    m.fate && "after" in m.fate && m.fate.after !== undefined ? m.fate.after : Infinity,
    point - 1,
  );
  return { ...kept, fate: { ...f, after } };
}
