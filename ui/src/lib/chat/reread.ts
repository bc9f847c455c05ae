// A thread's view once a list of the box's is read: what the box holds, and what was sent and
// streamed here that it does not hold (yet), each message of this page's given its copy on the box
// by what the list says of where it stands.
import { isLocalUser, lacked } from "./fate";
import type { ChatMessage, Fate } from "./messages";

/** An answer streamed here and not yet taken from the box: the box's messages all have an index. */
const streamedHere = (m: ChatMessage) => m.role !== "user" && m.index === undefined;

/** A fate whose message may have a copy on the box (it was asked to take it), and how it finds it. */
type Claiming = Extract<Fate, { is: "sending" | "answered" | "asking" | "absent" | "unknown" }>;

/** What a message's fate lets it claim of a list: nothing for one the box was never asked to take. */
function claiming(f: Fate | undefined): Claiming | null {
  if (f?.is === "waiting") return f.was ? claiming(f.was) : null;
  return f && f.is !== "unsent" ? f : null;
}

/**
 * What a list that is one page of more leaves unseen: the older messages (a page of the newest:
 * its first message, at index `from`, is not the thread's first), or the newer ones (a page of the
 * oldest, with more to come). What lies outside the page tells nothing of any message of this
 * page's, and drops nothing the view showed there.
 */
export interface Unseen {
  before: boolean;
  after: boolean;
  from: number;
}

/** What the box's list `fresh`, as the box gave it, leaves unseen; `more`: the box has a further page. */
export function unseenBy(fresh: readonly ChatMessage[], more: boolean): Unseen {
  const from = fresh.find((m) => m.index !== undefined)?.index ?? 0;
  return { before: from > 0, after: more && from === 0, from };
}

export const WHOLE: Unseen = { before: false, after: false, from: 0 };

/** A message drawn not sent: a copy of it is one the box stored late, after the sends it took. */
const late = (f: Claiming) => f.is === "absent" || f.is === "unknown";

/**
 * The box's copy of each local user message of `shown` in `fresh`. What a message knows of the box
 * is where it stands in `shown`: its copy comes after everything before it there that the box
 * surely held when it was sent and that the list still holds (its floor): the box's messages, and
 * the copies of the questions answered before it (stored as their stream started, before a later
 * send could start) whose answers it holds. Neither an answer streamed here (after a Stop the next
 * send may go before the box makes the stopped answer's record) nor a question whose run ended
 * without an answer (it may have been stored late) bounds it. Where the box was rewound, by whoever, the list no longer
 * holds what it cut, and the floor is the last place where the list and the view still agree. A
 * place the list gives beats a guess by words:
 * 1. An answered one: the first user message of its words after its floor and before its answer.
 *    First of all, so that one answered before a rewind (kept where the view was behind the box)
 *    has its own copy before a regenerated question looks after what the rewind kept.
 * 2. A regenerated question: the box's first message after its floor (what its rewind kept), when
 *    that is a user message of its words, while the list still holds all that (a rewind since, by
 *    whoever, leaves it to its words).
 * 3. By its words, the first one after its floor: first for the messages whose run runs or was
 *    answered, then for a message not sent that Send again is checking (the check sends it at once
 *    when it finds no copy, while one whose run ended without an answer can yet take a copy the
 *    box stores later, and never an answer: of the same words, either stands for the other), then
 *    for those whose run ended without an answer, then for those not sent (a copy the box stored
 *    late). So a message not sent, or in doubt, never takes a copy that a send of this page after
 *    it could own (a regenerated question whose place a rewind elsewhere took): that send has
 *    taken it.
 * A box message the view already shows is no one's copy, nor one it showed before a list lacked it
 * (`shownBefore`: that list was read before the box stored it, and the message it stood for then is
 * gone from the view). A message that a rewind of this page's cut has only a copy the rewind kept,
 * below its point (`keptBelow`, by id). Each rule's reason, and the history it guards: COPIES.md.
 */
export function boxCopies(
  shown: readonly ChatMessage[],
  fresh: readonly ChatMessage[],
  shownBefore: ReadonlySet<string> = new Set(),
  keptBelow: ReadonlyMap<string, number> = new Map(),
  unseen: Unseen = WHOLE,
  below = 0,
): Map<ChatMessage, ChatMessage> {
  const copies = new Map<ChatMessage, number>();
  const shownIds = new Set(shown.map((m) => m.id));
  const taken = new Set(fresh.flatMap((x, i) => (shownIds.has(x.id) || shownBefore.has(x.id) ? [i] : [])));
  const position = new Map(fresh.map((x, i) => [x.id, i]));
  const local = shown.flatMap((m, at) => {
    const fate = isLocalUser(m) ? claiming(m.fate) : null;
    return fate ? [{ m, at, fate }] : [];
  });
  type Local = (typeof local)[number];
  /** Whether the box message at `i` can be the copy of `l`: a user message of its words no one has taken. */
  const can = (l: Local, i: number) =>
    fresh[i].role === "user" &&
    fresh[i].index !== undefined &&
    fresh[i].index < (keptBelow.get(l.m.id) ?? Infinity) &&
    !taken.has(i) &&
    fresh[i].content === l.m.content;
  const claim = (l: Local, i: number) => {
    copies.set(l.m, i);
    taken.add(i);
  };
  /** Where the list holds the message's answer, if it does. */
  const answerAt = (l: Local) => (l.fate.is === "answered" ? position.get(l.fate.answer) : undefined);
  /**
   * An answered question's copy bounds the floors after it where the list holds its answer: its copy
   * is the one before that. Where the list lacks the answer (a rewind cut it, and the question too
   * unless it cut between the two; or a stopped answer is not recorded yet), the copy of its words
   * it takes is a guess, and bounds nothing.
   */
  const bounds = new Set(local.filter((l) => answerAt(l) !== undefined).map((l) => l.m));
  /** The position in `fresh` after which the copy of `l` stands. */
  const floor = (l: Local) =>
    shown.slice(0, l.at).reduce((top, m) => {
      const i =
        m.index !== undefined
          ? position.get(m.id)
          : m.fate?.is === "answered" && bounds.has(m)
            ? copies.get(m)
            : undefined;
      return i !== undefined && i > top ? i : top;
    }, -1);
  /** The first message after `l`'s floor and before `end` that can be its copy. */
  const first = (l: Local, end = fresh.length) => {
    for (let i = floor(l) + 1; i < end; i++) if (can(l, i)) return i;
    return -1;
  };
  /**
   * Where the list is a page of the newest and holds nothing the view showed before `l`, its copy
   * may stand below the page: it claims nothing, and the list tells nothing of it.
   */
  const hidden = new Set(local.filter((l) => unseen.before && floor(l) < below).map((l) => l.m));
  for (const l of local) {
    const j = answerAt(l);
    if (j === undefined || hidden.has(l.m)) continue;
    const i = first(l, j);
    if (i >= 0) claim(l, i);
  }
  /** Whether the list still holds every message of the box's before `l` in the view (none was cut since). */
  const stands = (l: Local) => shown.slice(0, l.at).every((m) => m.index === undefined || position.has(m.id));
  for (const l of local) {
    if (!("place" in l.fate && l.fate.place) || copies.has(l.m) || !stands(l) || hidden.has(l.m)) continue;
    const i = floor(l) + 1;
    if (i < fresh.length && can(l, i)) claim(l, i);
  }
  const byWords = (l: Local) => {
    if (copies.has(l.m) || answerAt(l) !== undefined || hidden.has(l.m)) return;
    const i = first(l);
    if (i >= 0) claim(l, i);
  };
  /** The order in which messages claim by their words: run runs or answered, Send again checks, in doubt, not sent. */
  const tier = (l: Local) => (l.m.fate?.is === "waiting" ? 1 : late(l.fate) ? 3 : l.fate.is === "asking" ? 2 : 0);
  for (const t of [0, 1, 2, 3]) for (const l of local) if (tier(l) === t) byWords(l);
  return new Map([...copies].map(([m, i]) => [m, fresh[i]]));
}

/**
 * A thread's view once the box's list of it, asked as read number `read`, is read: what the box
 * holds, plus what was sent and streamed here that it does not hold (yet). Each word shows once:
 * an answer streamed here keeps its streamed copy while a run may still add to it (`live`: the
 * messages whose run in the thread was under way when the list was asked; or the answer still
 * streams), the box's copy lagging behind; else the box's copy is whole and takes its place. A
 * local user message gives way to the box's copy of it (`boxCopies`), found by where it stands,
 * never by its text alone (`shownBefore`: the box's messages the view showed before a list lacked
 * them, no one's copy should they come back; `keptBelow`: what a rewind of this page's cut takes
 * only a copy below its point). One the box does not hold stays where it stood; one whose run
 * ended without an answer before the list was asked is then not sent (only the box, asked after
 * that, can say), and a later list that holds its copy still makes it that copy; one the box took
 * before the list was asked, its run no longer under way, was dropped by the box since, and goes.
 * An answer streamed here that the box did not store stays. Nothing else of the shown list comes back: what the box
 * dropped stays dropped.
 */
export function mergeRereadMessages(
  shown: readonly ChatMessage[],
  fresh: readonly ChatMessage[],
  read: number,
  live: readonly string[],
  shownBefore?: ReadonlySet<string>,
  keptBelow?: ReadonlyMap<string, number>,
  unseen: Unseen = WHOLE,
): ChatMessage[] {
  const shownById = new Map(shown.map((m) => [m.id, m]));
  const out = fresh.map((m) => {
    const own = shownById.get(m.id);
    if (own && streamedHere(own) && (live.length > 0 || own.isStreaming)) return own;
    return own?.question ? { ...m, question: own.question } : m;
  });
  // The box's messages the view showed below a page of the newest stay, before it.
  const held = new Set(fresh.map((m) => m.id));
  const below = unseen.before
    ? shown.filter((m) => m.index !== undefined && m.index < unseen.from && !held.has(m.id))
    : [];
  out.unshift(...below);
  const copies = boxCopies(shown, out, shownBefore, keptBelow, unseen, below.length);
  // Where the next message of the shown list goes: after the last one placed (the end before any),
  // and never before one of this page's placed already: they keep their order among themselves
  // (where a message stands in the view is what it knows of the box).
  let at: number | null = null;
  // Whether the list holds a box message the view showed so far: until it does, a page of the newest
  // leaves unseen where this page's messages stand, and what is placed stays before the page.
  let agreed = false;
  let last: ChatMessage | null = null;
  const place = (m: ChatMessage) => {
    const first = unseen.before && !agreed;
    let i = Math.max(first ? (at ?? below.length) : (at ?? out.length), last ? out.indexOf(last) + 1 : 0);
    // Never between a question of the box's and its answer: Regenerate repeats the question right
    // before an answer.
    if (
      i > 0 &&
      i < out.length &&
      out[i - 1].role === "user" &&
      out[i - 1].index !== undefined &&
      out[i].role !== "user"
    )
      i++;
    out.splice(i, 0, m);
    at = i + 1;
    last = m;
  };
  for (const m of shown) {
    const i = out.findIndex((x) => x.id === m.id);
    if (i >= 0) {
      at = i + 1;
      agreed ||= m.index !== undefined && i >= below.length;
      continue;
    }
    const copy = isLocalUser(m) ? copies.get(m) : undefined;
    if (copy) at = out.indexOf(copy) + 1;
    // What a rewind of this page's cut that the list does not hold (nor a copy of it) is gone.
    else if (keptBelow?.has(m.id)) continue;
    // Before the page: it claimed nothing from there (`hidden`), and its floor stays below the page.
    else if (isLocalUser(m) && unseen.before && !agreed) place(m);
    else if (isLocalUser(m)) {
      // Unless the page shows the rest of the thread, what it lacks tells nothing.
      const fate = m.fate && !unseen.after ? lacked(m.fate, read, live.includes(m.id)) : m.fate;
      if (fate === m.fate) place(m);
      else if (fate) place({ ...m, fate });
    } else if (streamedHere(m) && (m.isStreaming || m.content.trim() !== "")) {
      // Lacked by a list asked while no run of the thread was under way, the box dropped it: it stays
      // drawn, with no question on the box to repeat.
      place(live.length === 0 && !m.isStreaming && m.question !== null ? { ...m, question: null } : m);
    }
  }
  // An answer's question that took its copy is that copy from now on.
  const copyOf = new Map([...copies].map(([m, copy]) => [m.id, copy.id]));
  return out.map((m) => {
    const question = m.question ? copyOf.get(m.question) : undefined;
    return question === undefined ? m : { ...m, question };
  });
}
