// A thread's view once a list of the box's is read: what the box holds, and what was sent and
// streamed here that it does not hold (yet), each message of this page's given its copy on the box
// by what the list says of where it stands.
import { claiming, forgetPlace, isLocalUser, lacked, type Claiming } from "./fate";
import type { ChatMessage, Fate } from "./messages";

/** An answer streamed here and not yet taken from the box: the box's messages all have an index. */
const streamedHere = (m: ChatMessage) => m.role !== "user" && m.index === undefined;

/**
 * The places of a thread that a list of the box's shows: its indexes from `from` to `to` (Infinity:
 * to the thread's end). A page of the newest starts above 0 and leaves unseen what lies below it; a
 * page of the oldest, with more to come, ends before the thread does. Every rule of what a list
 * tells of what it does not show reads it here.
 */
export interface Seen {
  from: number;
  to: number;
}

export const WHOLE: Seen = { from: 0, to: Infinity };

/**
 * What the box's list `fresh`, as the box gave it (pages read on with its cursor joined in index
 * order), shows; `more`: the box has a further page. A page whose first index is above 0 is a page
 * of the newest, whose further pages lie below it; one that starts at 0 with more to come is a page
 * of the oldest.
 */
export function seenBy(fresh: readonly ChatMessage[], more: boolean): Seen {
  const indexes = fresh.flatMap((m) => (m.index === undefined ? [] : [m.index]));
  const from = indexes.length > 0 ? indexes.reduce((a, b) => Math.min(a, b)) : 0;
  return { from, to: more && from === 0 ? indexes.reduce((a, b) => Math.max(a, b), -1) : Infinity };
}

/** Whether the list shows the box's message at `index`. */
export const covers = (seen: Seen, index: number) => index >= seen.from && index <= seen.to;

/**
 * What a list tells of the copy of a message of this page's that stands after box index `floor`
 * (-1: before the thread's first): "nothing" where it leaves a place right after the floor unseen
 * (the first copy after the floor may lie there); "first" where it shows the places right after the
 * floor but not all of them (a copy it holds is the first; what it lacks may lie past it); "all".
 */
export function tells(seen: Seen, floor: number): "nothing" | "first" | "all" {
  if (floor + 1 < seen.from) return "nothing";
  return seen.to === Infinity ? "all" : "first";
}

/**
 * The box index after which the copy of the message at position `at` of `view` stands: the box's
 * last message before it there, or what it knows beyond that (`after`, a regenerated question's
 * place).
 */
export function floorIn(view: readonly ChatMessage[], at: number): number {
  const known = knownAfter(view[at]?.fate);
  return view.slice(0, Math.max(at, 0)).reduce((top, x) => Math.max(top, x.index ?? -1), known);
}

/** The box index a fate knows its copy stands after (`after`, or a regenerated question's place less one); -1: none. */
function knownAfter(fate: Fate | undefined): number {
  const { place, after } = (fate ?? {}) as { place?: number; after?: number };
  return Math.max(after ?? -1, place === undefined ? -1 : place - 1);
}

/** A message drawn not sent: a copy of it is one the box stored late, after the sends it took. */
const late = (f: Claiming) => f.is === "absent" || f.is === "unknown";

/**
 * The box's copy of each local user message of `shown` in `fresh`. What a message knows of the box
 * is where it stands in `shown`: its copy comes after everything before it there that the box
 * surely held when it was sent and that the list still holds (its floor): the box's messages, and
 * the copies of the questions answered before it (stored as their stream started, before a later
 * send could start) whose answers it holds. Neither an answer streamed here (after a Stop the next
 * send may go before the box makes the stopped answer's record) nor a question whose run ended
 * without an answer (it may have been stored late) bounds it. Where the box was rewound, by
 * whoever, the list no longer holds what it cut, and the floor is the last place where the list and
 * the view still agree. Where the list leaves unseen a place right after a message's floor (`seen`:
 * a page of the newest that starts above it), its copy may stand there: it claims nothing
 * (`hidden`); where the list ends before the thread does, it claims what the list shows, and what
 * the list lacks tells nothing of it (`past`). A place the list gives beats a guess by words:
 * 1. An answered one: the first user message of its words after its floor and before its answer.
 *    First of all, so that one answered before a rewind (kept where the view was behind the box)
 *    has its own copy before a regenerated question looks after what the rewind kept.
 * 2. A regenerated question: the box's message at its rewind's point (`place`), when that is a user
 *    message of its words, while the list still holds what the rewind kept (all the view shows
 *    before it, and the message right below the point where the list shows that); by its words, it
 *    takes nothing below the point then. A rewind since, by whoever, leaves it to its words, and its
 *    place is forgotten (`unplaced`).
 * 3. By its words, the first one after its floor: first for the messages whose run runs or was
 *    answered, then for a message not sent that Send again is checking (the check sends it at once
 *    when it finds no copy, while one whose run ended without an answer can yet take a copy the
 *    box stores later, and never an answer: of the same words, either stands for the other), then
 *    for those whose run ended without an answer, then for those not sent (a copy the box stored
 *    late). So a message not sent, or in doubt, never takes a copy that a send of this page after
 *    it could own (a regenerated question whose place a rewind elsewhere took): that send has
 *    taken it.
 * A box message the view already shows is no one's copy, nor one it showed before a list lacked it
 * (`gone`: that list was read before the box stored it, and the message it stood for then is gone
 * from the view). A message that a rewind of this page's cut has only a copy the rewind kept, below
 * its point (`keptBelow`, by id). Each rule's reason, and the history it guards: COPIES.md.
 */
export function boxCopies(
  shown: readonly ChatMessage[],
  fresh: readonly ChatMessage[],
  { gone = new Set(), keptBelow = new Map(), seen = WHOLE, read = Infinity }: Told = {},
): Copies {
  const copies = new Map<ChatMessage, number>();
  const shownIds = new Set(shown.map((m) => m.id));
  const taken = new Set(fresh.flatMap((x, i) => (shownIds.has(x.id) || gone.has(x.id) ? [i] : [])));
  const position = new Map(fresh.map((x, i) => [x.id, i]));
  const local = shown.flatMap((m, at) => {
    const fate = isLocalUser(m) ? claiming(m.fate) : null;
    return fate ? [{ m, at, fate }] : [];
  });
  type Local = (typeof local)[number];
  /** Whether the list still holds every message of the box's before `l` in the view (none was cut since). */
  const stands = (l: Local) => shown.slice(0, l.at).every((m) => m.index === undefined || position.has(m.id));
  /**
   * What a message knows of where the box put it beyond what the view shows before it: a
   * regenerated question's place, and the box index its copy stands after (`after`); while the list
   * still holds what that was learnt from: all the view shows before it, and the message at that
   * index where the list shows that place.
   */
  const known = new Map(
    local.map((l) => {
      const { place, after } = l.fate as { place?: number; after?: number };
      if (place === undefined && after === undefined) return [l, undefined];
      if (!stands(l)) return [l, null];
      const bound = knownAfter(l.fate);
      const holds = bound < 0 || !covers(seen, bound) || fresh.some((x) => x.index === bound);
      return [l, holds ? { place, after: bound } : null];
    }),
  );
  const placeOf = (l: Local) => known.get(l)?.place;
  // A list asked before a message was sent that shows the box rewound below where it knows its copy
  // stands (the rewind came before the send) tells nothing of it: a list asked after it will.
  const early = new Set(
    local.filter((l) => known.get(l) === null && "sentAt" in l.fate && (l.fate.sentAt ?? -Infinity) > read),
  );
  const afterOf = (l: Local) => known.get(l)?.after ?? -1;
  /** Whether the box message at `i` can be the copy of `l`: a user message of its words no one has taken. */
  const can = (l: Local, i: number) =>
    fresh[i].role === "user" &&
    fresh[i].index !== undefined &&
    fresh[i].index < (keptBelow.get(l.m.id) ?? Infinity) &&
    fresh[i].index > afterOf(l) &&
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
  /**
   * Whether the answered question `m` was stored before `l` was sent: its answer started before
   * that (a question whose request reached the box late may be stored after a later send's).
   */
  const before = (m: ChatMessage, l: Local) => {
    const answeredAt = m.fate?.is === "answered" ? m.fate.answeredAt : undefined;
    const sentAt = "sentAt" in l.fate ? (l.fate.sentAt as number | undefined) : undefined;
    return answeredAt === undefined || sentAt === undefined || answeredAt < sentAt;
  };
  /** The position in `fresh` after which the copy of `l` stands. */
  const floor = (l: Local) =>
    shown.slice(0, l.at).reduce((top, m) => {
      const i =
        m.index !== undefined
          ? position.get(m.id)
          : m.fate?.is === "answered" && bounds.has(m) && before(m, l)
            ? copies.get(m)
            : undefined;
      return i !== undefined && i > top ? i : top;
    }, -1);
  /** What the list tells of `l`'s copy, by the box index of its floor (or what it knows beyond). */
  const told = (l: Local) => {
    const at = floor(l);
    return tells(seen, Math.max(at < 0 ? -1 : fresh[at].index!, afterOf(l)));
  };
  /** The first message after `l`'s floor and before `end` that can be its copy. */
  const first = (l: Local, end = fresh.length) => {
    for (let i = floor(l) + 1; i < end; i++) if (can(l, i)) return i;
    return -1;
  };
  // Where a place right after its floor is unseen, a message's copy may stand there: it claims
  // nothing, and the list tells nothing of it.
  const hidden = new Set(local.filter((l) => told(l) === "nothing").map((l) => l.m));
  const claims = (l: Local) => !hidden.has(l.m) && !early.has(l);
  for (const l of local) {
    const j = answerAt(l);
    if (j === undefined || !claims(l)) continue;
    const i = first(l, j);
    if (i >= 0) claim(l, i);
  }
  for (const l of local) {
    const place = placeOf(l);
    if (place === undefined || copies.has(l.m) || !claims(l)) continue;
    const i = fresh.findIndex((x) => x.index === place);
    if (i >= 0 && can(l, i)) claim(l, i);
  }
  const byWords = (l: Local) => {
    if (copies.has(l.m) || answerAt(l) !== undefined || !claims(l)) return;
    const i = first(l);
    if (i >= 0) claim(l, i);
  };
  /** The order in which messages claim by their words: run runs or answered, Send again checks, in doubt, not sent. */
  const tier = (l: Local) => (l.m.fate?.is === "waiting" ? 1 : late(l.fate) ? 3 : l.fate.is === "asking" ? 2 : 0);
  for (const t of [0, 1, 2, 3]) for (const l of local) if (tier(l) === t) byWords(l);
  return {
    copies: new Map([...copies].map(([m, i]) => [m, fresh[i]])),
    hidden,
    past: new Set(local.filter((l) => told(l) === "first").map((l) => l.m)),
    unplaced: new Set(local.filter((l) => known.get(l) === null && !early.has(l)).map((l) => l.m)),
  };
}

/** What the merge knows of a list besides its messages, for the copies of this page's messages. */
export interface Told {
  /** The box's messages the view showed before a list lacked them: no one's copy, should they come back. */
  gone?: ReadonlySet<string>;
  /** The messages a rewind of this page's cut, each with the rewind's point: it takes only a copy below. */
  keptBelow?: ReadonlyMap<string, number>;
  /** The places of the thread the list shows. */
  seen?: Seen;
  /** The order number of the read that asked it. */
  read?: number;
}

/** A list of the box's to merge: the order number of its read, and the runs under way when it was asked. */
export interface Listed extends Told {
  read: number;
  /** The messages whose run in the thread was under way when it was asked. */
  live: readonly string[];
}

/** The copies the box's list holds of this page's messages, and what it cannot tell of the others. */
export interface Copies {
  copies: Map<ChatMessage, ChatMessage>;
  /** Those whose copy may stand in a place the list leaves unseen right after their floor: they claim nothing. */
  hidden: ReadonlySet<ChatMessage>;
  /** Those whose copy may lie past the list's end: what it lacks tells nothing of them. */
  past: ReadonlySet<ChatMessage>;
  /** Those whose place on the box (`place`, `after`) the list shows was rewound since: it is theirs no more. */
  unplaced: ReadonlySet<ChatMessage>;
}

/**
 * A thread's view once the box's list of it, asked as read number `read`, is read: what the box
 * holds, plus what was sent and streamed here that it does not hold (yet). Each word shows once:
 * an answer streamed here keeps its streamed copy while a run may still add to it (`live`: the
 * messages whose run in the thread was under way when the list was asked; or the answer still
 * streams), the box's copy lagging behind; else the box's copy is whole and takes its place. A
 * local user message gives way to the box's copy of it (`boxCopies`), found by where it stands,
 * never by its text alone (`gone`: the box's messages the view showed before a list lacked them, no
 * one's copy should they come back; `keptBelow`: what a rewind of this page's cut takes only a copy
 * below its point). One the box does not hold stays where it stood; one whose run ended without an
 * answer before the list was asked is then not sent (only the box, asked after that, can say), and
 * a later list that holds its copy still makes it that copy; one the box took before the list was
 * asked, its run no longer under way, was dropped by the box since, and goes. An answer streamed
 * here that the box did not store stays. What the view showed of the box's outside the places the
 * list shows (`seen`) stays; nothing else of the shown list comes back: what the box dropped stays
 * dropped.
 */
export function mergeRereadMessages(
  shown: readonly ChatMessage[],
  fresh: readonly ChatMessage[],
  { read, live, seen = WHOLE, ...told }: Listed,
): ChatMessage[] {
  const shownById = new Map(shown.map((m) => [m.id, m]));
  const out = fresh.map((m) => {
    const own = shownById.get(m.id);
    // An answer streamed here (it knows its question) keeps its words while a run may still add to
    // them, and takes its place on the box.
    if (own && own.role !== "user" && (own.index === undefined || own.question !== undefined))
      if (live.length > 0 || own.isStreaming) return { ...own, index: m.index };
    // What the view knew of a box message stays with it: the question an answer streamed here
    // answers, and the message sent from here that it is the copy of.
    if (!own?.question && !own?.localId) return m;
    return { ...m, ...(own.question && { question: own.question }), ...(own.localId && { localId: own.localId }) };
  });
  // The box's messages the view showed outside the list's places stay, where they stood.
  const held = new Set(fresh.map((m) => m.id));
  const outside = shown.filter((m) => m.index !== undefined && !covers(seen, m.index) && !held.has(m.id));
  const below = outside.filter((m) => m.index! < seen.from);
  out.unshift(...below);
  out.push(...outside.filter((m) => m.index! >= seen.from));
  const { copies, hidden, past, unplaced } = boxCopies(shown, out, { ...told, seen, read });
  // Where the next message of the shown list goes: after the last one placed (the end before any),
  // and never before one of this page's placed already: they keep their order among themselves
  // (where a message stands in the view is what it knows of the box). One whose copy may stand in
  // a place the list leaves unseen goes before the list's places (`beforeEnd`: the end of what
  // stands there), whatever of the list's the view showed after it: what the list holds after
  // such a message may be its copy, so the view never shows that as a message of its own.
  let at: number | null = null;
  let last: ChatMessage | null = null;
  let beforeEnd = below.length;
  const place = (m: ChatMessage, unseen = false) => {
    let i = Math.max(at ?? (unseen ? beforeEnd : out.length), last ? out.indexOf(last) + 1 : 0);
    if (unseen) i = Math.min(i, beforeEnd);
    // Never between a question of the box's and its answer: Regenerate repeats the question right
    // before an answer.
    else if (
      i > 0 &&
      i < out.length &&
      out[i - 1].role === "user" &&
      out[i - 1].index !== undefined &&
      out[i].role !== "user"
    )
      i++;
    out.splice(i, 0, m);
    if (i <= beforeEnd) beforeEnd++;
    at = i + 1;
    last = m;
  };
  for (const shownMessage of shown) {
    const i = out.findIndex((x) => x.id === shownMessage.id);
    if (i >= 0) {
      at = i + 1;
      continue;
    }
    const m = unplaced.has(shownMessage) ? forgetPlace(shownMessage) : shownMessage;
    const copy = isLocalUser(m) ? copies.get(shownMessage) : undefined;
    if (copy) at = out.indexOf(copy) + 1;
    // What a rewind of this page's cut that the list does not hold (nor a copy of it) is gone.
    else if (told.keptBelow?.has(m.id)) continue;
    // Its copy may stand where the list does not show: it claimed nothing, and keeps its fate.
    else if (hidden.has(shownMessage)) place(m, true);
    else if (isLocalUser(m)) {
      // Where its copy may lie past the list, what the list lacks tells nothing.
      const fate = m.fate && !past.has(shownMessage) ? lacked(m.fate, read, live.includes(m.id)) : m.fate;
      if (fate === m.fate) place(m);
      else if (fate) place({ ...m, fate });
    } else if (m.role !== "user" && (m.isStreaming || (streamedHere(m) && m.content.trim() !== ""))) place(m);
  }
  // A copy knows the message sent from here it stands for, and an answer's question that took its
  // copy is that copy from now on.
  const localOf = new Map([...copies].map(([m, copy]) => [copy.id, m.id]));
  const copyOf = new Map([...copies].map(([m, copy]) => [m.id, copy.id]));
  for (const m of out) if (m.localId) copyOf.set(m.localId, m.id);
  const linked = out.map((m) => {
    const localId = localOf.get(m.id);
    const question = m.question ? copyOf.get(m.question) : undefined;
    if (localId === undefined && question === undefined) return m;
    return { ...m, ...(localId !== undefined && { localId }), ...(question !== undefined && { question }) };
  });
  // The box never drops a question and keeps its answer (a rewind cuts all after its point): an
  // answer it holds whose question is gone from the view was linked to a copy that was not its
  // question's. It answers the user message right before it, as any answer the box holds.
  const ids = new Set(linked.map((m) => m.id));
  return linked.map((m) => {
    if (m.index === undefined || !m.question || ids.has(m.question)) return m;
    const { question: _wrong, ...rest } = m;
    return rest;
  });
}
