// The chat's conversations, each one record: its view (what the box said of it last, plus what was
// sent and streamed since), its latest run (a send or a regenerate) and whether that run's answer
// streams, its error, and the order numbers of its reads and rewinds. A conversation is a saved
// thread (keyed by its id) or a new chat before its thread exists (keyed "new:" and a number, one
// per New chat); when a new chat's thread is made, the whole record becomes the thread's, in one
// step. What happens to a conversation's work stays with it: another conversation shows no Stop
// for it, takes a send at once and shows none of its errors; an error stays until the person has
// been there to see it. A thread that could not be opened says so until a read of it succeeds,
// beside the error of its work: neither hides the other.
//
// Everything the session asks of the box or does to a thread takes the next order number: a read, a
// send asked of the box, a failed send, a rewind. A read's answer, or its failure, counts only when
// no read asked later has been merged already; a list never removes what a rewind done after it was
// asked cut (`mergeRereadMessages`); one read out of that order that holds what the view lacks
// leaves the view behind, to be read again; one asked before a list that lacked a message of the
// view was merged, and that holds it, was read by the box before that list, however late it was
// asked, and changes nothing (the box never holds a message again once it dropped it; a list asked
// after that merge is read after it, and what it holds the box holds). A message is sent only once
// what the box held is known (`baselineKnown`), so that the box's copy of it is told from an
// earlier one of its text; each message's fate is one value (`Fate`, messages.ts), changed only by
// its steps (fate.ts). A pure reducer, so each rule is a row of a table test; `useConversations`
// keeps the latest state in a ref as well, because stream events and awaited commands must see it
// at once.
import { useCallback, useRef, useState } from "react";
import {
  fateKnown,
  keptThrough,
  giveUpUndecided,
  markEnded,
  markSent,
  markWaiting,
  notSent,
  unconfirmed,
  undecided,
  waitingToSend,
} from "@/lib/chat/fate";
import { finishStreaming, type ChatMessage, type Wait } from "@/lib/chat/messages";
import { WHOLE, covers, floorIn, mergeRereadMessages, seenBy, tells, type Seen } from "@/lib/chat/reread";

const NEW_CHAT = "new:";

/** The key of the `n`th new chat. */
export const newChatKey = (n: number) => `${NEW_CHAT}${n}`;

/** The thread of a conversation: null for a new chat whose thread does not exist yet. */
export const threadOf = (key: string): string | null => (key.startsWith(NEW_CHAT) ? null : key);

export interface ThreadRun {
  /** The run's generation; events and answers of older runs of the thread never change it. */
  gen: number;
  streaming: boolean;
}

export interface Conversation {
  /** Its messages; null while it has none here (let go, or an opened thread not yet read). */
  view: ChatMessage[] | null;
  /**
   * Whether the view starts from what the box holds: a list of the thread was read into it, or
   * it is a new chat, whose thread starts empty. Until then what the box held is not known.
   */
  listed: boolean;
  run?: ThreadRun;
  /** The error of its work (a send, an answer, a regenerate), not yet seen (or being seen). */
  error?: string;
  /**
   * Why its list could not be read when it was opened: its view shows nothing of the box's, and
   * this stays beside any error of its work, until a read of it succeeds.
   */
  openError?: string;
  /**
   * The places of the thread the latest list the view holds shows, where it is one page of more,
   * which leaves unseen the messages before it (a page of the newest) or after it (of the oldest).
   */
  paged?: Seen;
  /** The box index of the last message of the latest list the view holds (pages read on included). */
  last?: number;
  /** A regenerate's rewind of it is under way: its view is kept, for the rewind to cut. */
  rewinding?: true;
  /** The order number of the latest read of it that the view holds (0: none). */
  read: number;
  /** The order numbers of its reads asked and not answered yet. */
  reads: readonly number[];
  /** A list asked before the view's came later and held what the view lacks: as of this order number, the view is behind. */
  behind?: number;
  /** Its rewinds that a read still on its way was asked before: that list still holds what they cut. */
  cuts: readonly { at: number; toIndex: number }[];
  /**
   * The box's messages the view showed that a list merged, or a rewind of this page's, dropped, as
   * of order number `at`, until a list asked after that is merged. The box never holds one again:
   * a list asked before `at` that holds one was read by the box before that, however late it was
   * asked, and tells nothing new; one asked later that holds one shows that the list which lacked
   * it was read before the box stored it, and it is the box's message it was, no one's copy.
   */
  dropped: readonly { id: string; at: number }[];
  /**
   * The questions answered here (and answers streamed here) that a rewind of this page's took from
   * the view, as order number `at`: the rewind cut them on the box unless the view was behind the
   * box (another device rewound it first), so the lists merged until one asked after it let them
   * take their copies still (shown then as the box's), and then they are forgotten. Such a copy
   * stands below the rewinds' point `toIndex` (the lowest of them): the box kept nothing from there.
   */
  cut?: { at: number; toIndex: number; messages: readonly ChatMessage[] };
}

export interface ChatState {
  /** The conversation the person is in. */
  active: string;
  /** The conversation whose view is drawn: the open one once it has a view, else the one before. */
  drawn: string;
  conversations: Readonly<Record<string, Conversation>>;
  /** The newest run's generation; each run takes the next. */
  gen: number;
  /** The latest order number of a read, send, failure or rewind. */
  seq: number;
  /** The number of New chats made. */
  newChats: number;
}

/** A conversation with nothing read yet: a new chat's own empty view, or none. */
const blank = (view: ChatMessage[] | null = null): Conversation => ({
  view,
  listed: view !== null,
  read: 0,
  reads: [],
  cuts: [],
  dropped: [],
});

export const initialChatState: ChatState = {
  active: newChatKey(0),
  drawn: newChatKey(0),
  conversations: { [newChatKey(0)]: blank([]) },
  gen: 0,
  seq: 0,
  newChats: 0,
};

/** A conversation's view: empty while it has none. */
export const viewOf = (s: ChatState, key: string): ChatMessage[] => s.conversations[key]?.view ?? NO_MESSAGES;
const NO_MESSAGES: ChatMessage[] = [];

/** Whether the answer of a conversation's latest run streams. */
export const streamsIn = (s: ChatState, key: string) => s.conversations[key]?.run?.streaming === true;

/** Whether an answer streams in any conversation. */
export const streamsAnywhere = (s: ChatState) => Object.values(s.conversations).some((c) => c.run?.streaming);

/** The error of work the person sees: the open conversation's. */
export const shownError = (s: ChatState): string | null => s.conversations[s.active]?.error ?? null;

/** Why the open thread could not be opened, until a read of it succeeds. */
export const shownOpenError = (s: ChatState): string | null => s.conversations[s.active]?.openError ?? null;

/** The conversation whose view holds a message: the drawn one first. */
export function holding(s: ChatState, messageId: string): string | null {
  if (viewOf(s, s.drawn).some((m) => m.id === messageId)) return s.drawn;
  for (const [key, c] of Object.entries(s.conversations)) if (c.view?.some((m) => m.id === messageId)) return key;
  return null;
}

/** The new chats whose thread could not be made and whose message waits to be sent again, oldest first. */
export const unsentNewChats = (s: ChatState): string[] =>
  Object.keys(s.conversations).filter(
    (key) => key !== s.active && threadOf(key) === null && viewOf(s, key).some(notSent),
  );

/**
 * Whether what the box holds of a conversation, as far as its view goes, is known: the view starts
 * from the box's list, and the box's holding of each message it shows is known. A message sent now
 * is matched only with a copy the box stored after all of that.
 */
export function baselineKnown(s: ChatState, key: string): boolean {
  const c = s.conversations[key];
  // A list that ends before the thread does leaves unseen where the box's last message is.
  return !!c?.view && c.listed && (c.paged?.to ?? Infinity) === Infinity && c.view.every(fateKnown);
}

/**
 * What a message sent now into a conversation waits for before the box is asked to take it: a new
 * chat's thread; Send again's check that the box lacks it; the thread's list, while what the box
 * holds of it is not known; else nothing. Decided once, as the message is drawn waiting: the send
 * reads it from there (`waitFor`).
 */
function sendWaitsFor(s: ChatState, key: string, again?: ChatMessage): Wait | undefined {
  if (threadOf(key) === null) return "thread";
  // One the box was never asked to take has no copy there to look for.
  if (again && again.fate?.is !== "unsent") return "check";
  return baselineKnown(s, key) ? undefined : "list";
}

/**
 * Whether the latest list of a conversation can tell if the box holds a copy of message `id`: it
 * shows every place after the box message the message stands after in the view.
 */
export function tellsOf(s: ChatState, key: string, id: string): boolean {
  const c = s.conversations[key];
  if (!c?.paged) return true;
  const view = c.view ?? [];
  return (
    tells(
      c.paged,
      floorIn(
        view,
        view.findIndex((m) => m.id === id),
      ),
    ) === "all"
  );
}

/** Whether a conversation waits for a read: a message's fate is undecided, or a list read late held more. */
export function unsettled(s: ChatState, key: string): boolean {
  const c = s.conversations[key];
  return !!c?.view && (c.behind !== undefined || c.view.some(undecided));
}

export type ChatAction =
  /**
   * A send pressed: the conversation's work error goes (the open's failure stays), its message is
   * added, waiting, and the answer streams at once, so that Stop ends the wait. The box is not
   * asked yet.
   */
  | { type: "send"; key: string; local: ChatMessage }
  /** Send again pressed on the message not sent `id`: as a send, the message waiting where it stands. */
  | { type: "sendAgain"; key: string; id: string }
  /**
   * The box is asked to take the local message `localId`: it goes after what the view holds. It
   * takes the next order number.
   */
  | { type: "sending"; key: string; localId: string }
  /** A regenerate's new run of the thread; it streams only once its stream has started. */
  | { type: "regenerate"; key: string }
  /** A regenerate's rewind is asked of the box: the conversation's error goes, and its view stays. */
  | { type: "rewinding"; key: string }
  /** A regenerate's rewind failed, with the error shown. */
  | { type: "rewindFailed"; key: string; error: string }
  /**
   * A regenerate's rewind was done: what it cut goes, but for the person's words the box is not
   * known to hold (`unconfirmed`), which stay; its message is added after them and sent.
   */
  | { type: "rewound"; key: string; toIndex: number; local: ChatMessage }
  /** A regenerate's stream started, neither stopped nor finished meanwhile. */
  | { type: "started"; gen: number }
  /**
   * A run ended without an answer (its send failed, or its stream ended before one started): its
   * streaming ends if it is its conversation's latest run; the error is its conversation's; its
   * message waits for a read to decide it.
   */
  | { type: "sendFailed"; gen: number; key: string; error: string | null; localId?: string }
  /**
   * The reads that were to decide a conversation's messages, asked from order number `read` on,
   * failed: those whose run ended before then are shown as not sent.
   */
  | { type: "giveUp"; key: string; read: number }
  /** Stop in a conversation: its answer ends at once. */
  | { type: "stop"; key: string }
  /** A batch of events was applied: the views it changed, the runs whose answer ended, and errors. */
  | {
      type: "events";
      views: Readonly<Record<string, ChatMessage[]>>;
      ended: readonly number[];
      errors?: Readonly<Record<string, string>>;
    }
  /** A read of a thread is asked: it takes the next order number. */
  | { type: "readAsked"; key: string }
  /**
   * The box's list of a thread, asked as read number `read`; `live`, the messages whose run in the
   * thread was under way when it was asked (its answers may be further along here than in the list);
   * `more`, it is one page of more (what lies outside it tells nothing); `first`, where further
   * pages were read on to tell of this page's messages, the ids of the first page, which alone of
   * them the view draws (with the copies of this page's messages, and what it drew before).
   */
  | {
      type: "read";
      key: string;
      read: number;
      fresh: ChatMessage[];
      live: readonly string[];
      more?: boolean;
      first?: readonly string[];
    }
  /**
   * A read of a thread failed; `openError`, the read that opened it (why it could not be opened),
   * unless a read asked later has been merged since.
   */
  | { type: "readFailed"; key: string; read: number; openError?: string }
  /** The person goes to a conversation; the error of the one left has been seen. */
  | { type: "open"; key: string }
  /** New chat: a new, empty conversation. */
  | { type: "newChat" }
  /** A new chat's thread was created: its whole record becomes the thread's. */
  | { type: "created"; from: string; threadId: string }
  /** Work of a conversation failed, or an action of it clears its error (null). */
  | { type: "error"; key: string; error: string | null };

/** `state` with conversation `key` changed; the same object when `change` gives the same record. */
function update(state: ChatState, key: string, change: (c: Conversation) => Conversation): ChatState {
  // A record made anew (its view let go, or never had) takes only lists asked from now on: a list
  // asked before never counts as newer than what the view changes now.
  const before = state.conversations[key] ?? { ...blank(), read: state.seq };
  const after = change(before);
  if (after === before) return state;
  return { ...state, conversations: { ...state.conversations, [key]: after } };
}

const withError = (c: Conversation, error: string | null | undefined): Conversation =>
  (c.error ?? null) === (error ?? null) ? c : { ...c, error: error ?? undefined };

/** The conversation whose run has generation `gen`, if any. */
const keyOfRun = (s: ChatState, gen: number) =>
  Object.keys(s.conversations).find((k) => s.conversations[k].run?.gen === gen);

const setStreaming = (s: ChatState, gen: number, streaming: boolean): ChatState => {
  const key = keyOfRun(s, gen);
  if (key === undefined) return s;
  return update(s, key, (c) => (c.run!.streaming === streaming ? c : { ...c, run: { gen, streaming } }));
};

/** A record with a changed view; the same record when the view is the same. */
const withView = (c: Conversation, view: ChatMessage[] | null): Conversation => (view === c.view ? c : { ...c, view });

/** The record with read `read` answered: the rewinds no read on its way needs any more go. */
function answered(c: Conversation, read: number): Conversation {
  if (!c.reads.includes(read)) return c;
  const reads = c.reads.filter((r) => r !== read);
  return { ...c, reads, cuts: c.cuts.filter((x) => reads.some((r) => r < x.at)) };
}

/**
 * The box's messages of a view that a list of the box dropped (by id): those after the last one it
 * still holds, which a rewind cut. One missing before that may only have left a page of the box's
 * newest messages.
 */
const lackedBy = (view: readonly ChatMessage[] | null, fresh: readonly ChatMessage[], seen = WHOLE): string[] => {
  const ids = new Set(fresh.map((m) => m.id));
  // Only within the places the list shows: what it leaves unseen it does not lack.
  const box = (view ?? []).filter((m) => m.index !== undefined && covers(seen, m.index));
  let last = box.length - 1;
  while (last >= 0 && !ids.has(box[last].id)) last--;
  return box.slice(last + 1).map((m) => m.id);
};

/** The record with `ids` dropped by the box as of order number `at`. */
const withDropped = (c: Conversation, ids: readonly string[], at: number): Conversation =>
  ids.length === 0 ? c : { ...c, dropped: [...c.dropped, ...ids.map((id) => ({ id, at }))] };

/** The box's messages the view showed and a list since dropped: no one's copy, should they come back. */
const shownBefore = (c: Conversation) => new Set(c.dropped.map((x) => x.id));

/** Whether list `read` holds a message the box dropped after it was asked: the box read it before the view's. */
const older = (c: Conversation, read: number, fresh: readonly ChatMessage[]) =>
  c.dropped.some((x) => read < x.at && fresh.some((m) => m.id === x.id));

/**
 * The view once list `read` is merged. What a rewind of this page's took from the view of this
 * page's own (questions answered, answers streamed) has its say in each list merged since: it
 * stands where it stood (after what the rewind kept of the box's), a question takes its copy if the
 * list holds one, and what the list holds is shown as the box's, the rest not; once a list asked
 * after the rewind is merged, it is forgotten.
 */
function mergeCut(c: Conversation, fresh: ChatMessage[], read: number, live: readonly string[], seen: Seen) {
  const gone = shownBefore(c);
  if (!c.cut) return { view: mergeRereadMessages(c.view ?? [], fresh, { read, live, gone, seen }), cut: c.cut };
  const shown = c.view ?? [];
  const at = shown.findIndex((m) => m.index === undefined);
  const withCut =
    at < 0 ? [...shown, ...c.cut.messages] : [...shown.slice(0, at), ...c.cut.messages, ...shown.slice(at)];
  const keptBelow = new Map(c.cut.messages.map((m) => [m.id, c.cut!.toIndex]));
  const view = mergeRereadMessages(withCut, fresh, { read, live, gone, keptBelow, seen });
  return { view, cut: read > c.cut.at ? undefined : c.cut };
}

/** The box's list asked as read `read`, without what rewinds done after it was asked cut. */
const uncut = (c: Conversation, read: number, fresh: ChatMessage[]) => {
  const cuts = c.cuts.filter((x) => x.at > read);
  return fresh.filter((m) => cuts.every((x) => m.index === undefined || m.index < x.toIndex));
};

/**
 * Whether a conversation's view matters when the person is elsewhere: its answer streams, or it
 * holds a message the box has not confirmed (not sent, or sent and not yet read back).
 */
const matters = (c: Conversation) =>
  c.run?.streaming === true ||
  c.rewinding === true ||
  (c.view ?? []).some((m) => m.role === "user" && m.index === undefined);

/**
 * The views that no longer matter let go; a conversation left with nothing to show (no error
 * waiting) is forgotten. No list asked before this is merged into it any more.
 */
function letGo(s: ChatState): ChatState {
  let conversations: Record<string, Conversation> | null = null;
  for (const [key, c] of Object.entries(s.conversations)) {
    if (key === s.active || key === s.drawn || matters(c) || (c.view === null && c.error !== undefined)) continue;
    conversations ??= { ...s.conversations };
    if (c.error === undefined) delete conversations[key];
    else conversations[key] = { ...c, view: null, listed: false, read: s.seq, behind: undefined, dropped: [] };
  }
  return conversations ? { ...s, conversations } : s;
}

/** Goes to a conversation: the error of the one left was seen. */
function goTo(s: ChatState, key: string, fresh?: Conversation): ChatState {
  const left = update(s, s.active, (c) => withError(c, null));
  const conversations = fresh ? { ...left.conversations, [key]: fresh } : left.conversations;
  return { ...left, conversations, active: key };
}

/**
 * The state after an action: the open conversation drawn once it has a view (until then the one
 * drawn before stays), and the views that matter to no one let go.
 */
export function chatReducer(state: ChatState, action: ChatAction): ChatState {
  const next = step(state, action);
  if (next === state) return state;
  const drawn = next.conversations[next.active]?.view ? next.active : next.drawn;
  return letGo(drawn === next.drawn ? next : { ...next, drawn });
}

function step(state: ChatState, action: ChatAction): ChatState {
  switch (action.type) {
    case "send":
    case "sendAgain": {
      const gen = state.gen + 1;
      const again = action.type === "sendAgain" ? viewOf(state, action.key).find((m) => m.id === action.id) : undefined;
      const wait = sendWaitsFor(state, action.key, again);
      const next = update(state, action.key, (c) => {
        const view =
          action.type === "send"
            ? [...(c.view ?? []), waitingToSend(action.local, wait)]
            : markWaiting(c.view ?? [], action.id, wait);
        return { ...withError(c, null), view, run: { gen, streaming: true } };
      });
      return { ...next, gen };
    }
    case "sending": {
      const seq = state.seq + 1;
      const next = update(state, action.key, (c) => {
        // Where the view does not show the box's last message (past the page it draws), the copy
        // stands after that all the same.
        const after = c.view?.some((m) => m.index === c.last) ? undefined : c.last;
        return withView(c, c.view && markSent(c.view, action.localId, seq, { after }));
      });
      return { ...next, seq };
    }
    case "regenerate": {
      const gen = state.gen + 1;
      return { ...update(state, action.key, (c) => ({ ...c, run: { gen, streaming: false } })), gen };
    }
    case "rewinding":
      return update(state, action.key, (c) => ({ ...withError(c, null), rewinding: true }));
    case "rewindFailed":
      return update(state, action.key, ({ rewinding: _done, ...c }) => withError(c, action.error));
    case "rewound": {
      const seq = state.seq + 1;
      const { toIndex, local } = action;
      const next = update(state, action.key, ({ rewinding: _done, ...c }) => {
        // What is left is the box's up to the rewind, and the person's words the box has not
        // taken, which stand after it: the message goes after them, in the place the rewind made.
        const kept = (c.view ?? []).filter((m) => (m.index !== undefined && m.index < toIndex) || unconfirmed(m));
        // The box puts the question at the rewind's point; where the latest list showed the thread
        // ending below it, right after that end.
        const top = kept.reduce((t, m) => Math.max(t, m.index ?? -1), -1);
        const point = covers(c.paged ?? WHOLE, toIndex - 1) && top < toIndex - 1 ? top + 1 : toIndex;
        const view = [...kept.map((m) => keptThrough(m, point)), waitingToSend(local)];
        const cuts = c.reads.some((r) => r < seq) ? [...c.cuts, { at: seq, toIndex }] : c.cuts;
        // What it cut of this page's own: an answer's stream is superseded by the regenerate's.
        const here = (c.view ?? [])
          .filter((m) => m.index === undefined && !kept.includes(m))
          .map((m) => (m.isStreaming ? { ...m, isStreaming: false } : m));
        const cut = {
          at: seq,
          toIndex: Math.min(toIndex, c.cut?.toIndex ?? toIndex),
          messages: [...(c.cut?.messages ?? []), ...here],
        };
        return {
          ...withDropped(c, lackedBy(c.view, kept), seq),
          view: markSent(view, local.id, seq, { place: point, after: point - 1 }),
          // The box's last message is below the point now; the question goes there.
          last: point - 1,
          cuts,
          cut: cut.messages.length > 0 ? cut : undefined,
        };
      });
      return { ...next, seq };
    }
    case "started":
      return setStreaming(state, action.gen, true);
    case "sendFailed": {
      const { key, localId, gen } = action;
      const seq = state.seq + 1;
      const ended = setStreaming(state, gen, false);
      const next = update(ended, key, (c) => {
        const view = c.view && localId ? markEnded(c.view, localId, seq) : c.view;
        return withError(withView(c, view), action.error ?? c.error);
      });
      return { ...next, seq };
    }
    case "giveUp":
      return update(state, action.key, (c) => {
        const view = c.view && giveUpUndecided(c.view, action.read);
        return c.behind === undefined ? withView(c, view) : { ...c, view, behind: undefined };
      });
    case "stop": {
      const c = state.conversations[action.key];
      if (!c?.run) return state;
      const ended = setStreaming(state, c.run.gen, false);
      return update(ended, action.key, (x) => withView(x, x.view && finishStreaming(x.view)));
    }
    case "events": {
      let next = action.ended.reduce((s, gen) => setStreaming(s, gen, false), state);
      // A message whose answer started now was stored before any send asked of the box from now on.
      const stamped = (view: ChatMessage[]) =>
        view.some((m) => m.fate?.is === "answered" && m.fate.answeredAt === undefined)
          ? view.map((m) =>
              m.fate?.is === "answered" && m.fate.answeredAt === undefined
                ? { ...m, fate: { ...m.fate, answeredAt: state.seq } }
                : m,
            )
          : view;
      for (const [key, view] of Object.entries(action.views))
        next = update(next, key, (c) => ({ ...c, view: stamped(view) }));
      for (const [key, error] of Object.entries(action.errors ?? {}))
        next = update(next, key, (c) => withError(c, error));
      return next;
    }
    case "readAsked": {
      const seq = state.seq + 1;
      const next = state.conversations[action.key]
        ? update(state, action.key, (c) => ({ ...c, reads: [...c.reads, seq] }))
        : state;
      return { ...next, seq };
    }
    case "read": {
      const { key, read, live } = action;
      // The places the list shows, as the box gave it (before the cuts of later rewinds).
      const seen = seenBy(action.fresh, action.more ?? false);
      const before = state.conversations[key];
      if (!before) return state;
      const c = answered(before, read);
      const fresh = uncut(before, read, action.fresh);
      // A view let go is read again when its thread is opened; a list read by the box before the
      // view's tells nothing new.
      if ((c.view === null && key !== state.active) || older(before, read, fresh)) return update(state, key, () => c);
      // Of pages read on past the first, the view draws only what it drew and the copies found.
      const drawn = action.first && new Set([...action.first, ...(c.view ?? []).map((m) => m.id)]);
      const draws = (view: ChatMessage[]) =>
        drawn ? view.filter((m) => m.index === undefined || drawn.has(m.id) || m.localId !== undefined) : view;
      if (read <= c.read) {
        // Asked before the list the view holds, and read by the box in an order of its own: when
        // it holds what the view lacks, only a list asked now tells which of the two is the box's latest.
        const shown = c.listed ? (c.view ?? []) : [];
        const ids = new Set(shown.map((m) => m.id));
        const lacks =
          c.listed &&
          draws(mergeRereadMessages(shown, fresh, { read, live, gone: shownBefore(c), seen })).some(
            (m) => !ids.has(m.id),
          );
        return update(state, key, () => (lacks ? { ...c, behind: state.seq } : c));
      }
      const merged = mergeCut(c, fresh, read, live, seen);
      const { cut } = merged;
      const view = draws(merged.view);
      const behind = c.behind !== undefined && c.behind >= read ? c.behind : undefined;
      // Its messages drawn, a thread that could not be opened has been.
      // What was dropped before this list was asked, it tells of: the view shows it, or it is gone.
      const told = { ...c, dropped: c.dropped.filter((x) => x.at > read) };
      const dropped = withDropped(told, lackedBy(c.view, fresh, seen), state.seq + 1);
      const paged = seen.from > 0 || seen.to !== Infinity ? seen : undefined;
      const last = fresh.reduce<number | undefined>((top, m) => Math.max(top ?? -1, m.index ?? -1), undefined);
      return update(state, key, () => ({
        ...dropped,
        view,
        read,
        listed: true,
        behind,
        openError: undefined,
        cut,
        paged,
        last,
      }));
    }
    case "readFailed": {
      const { key, read, openError } = action;
      if (!state.conversations[key]) return state;
      return update(state, key, (before) => {
        const c = answered(before, read);
        // A read merged since, asked after this one, says what the box holds: this failure is old.
        if (openError === undefined || read <= c.read) return c;
        // A thread opened now shows that it could not be, and nothing of the one drawn before.
        return { ...c, view: c.view ?? (key === state.active ? [] : null), openError };
      });
    }
    case "open":
      if (action.key === state.active) return state;
      // A thread without a view here takes only lists asked from now on.
      return goTo(state, action.key, state.conversations[action.key] ? undefined : { ...blank(), read: state.seq });
    case "newChat": {
      const newChats = state.newChats + 1;
      return goTo({ ...state, newChats }, newChatKey(newChats), blank([]));
    }
    case "created": {
      const { from, threadId } = action;
      const c = state.conversations[from];
      if (!c) return state;
      const { [from]: _gone, ...rest } = state.conversations;
      const follow = (k: string) => (k === from ? threadId : k);
      return {
        ...state,
        conversations: { ...rest, [threadId]: c },
        active: follow(state.active),
        drawn: follow(state.drawn),
      };
    }
    case "error":
      return update(state, action.key, (c) => withError(c, action.error));
  }
}

/** The chat state, a dispatch, and a ref through which handlers read the latest state. */
export function useConversations(): [ChatState, (action: ChatAction) => ChatState, { readonly current: ChatState }] {
  const [state, setState] = useState(initialChatState);
  const ref = useRef(initialChatState);
  const dispatch = useCallback((action: ChatAction) => {
    const next = chatReducer(ref.current, action);
    if (next !== ref.current) {
      ref.current = next;
      setState(next);
    }
    return next;
  }, []);
  return [state, dispatch, ref];
}
