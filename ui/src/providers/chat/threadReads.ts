// How the chat session learns what the box holds of its threads: a read of a thread merged in the
// order it was asked, reads tried again after a pause until they tell what they are asked for, the
// reads that settle the fate of messages whose run ended without an answer, and the one wait
// before a send: bounded, ended at once by Stop, and silent once the session has ended.
//
// Framework-free: the hook gives it the box's list, the reducer's dispatch, and the refs through
// which it reads the latest state and the runs under way.
import { mayBeHeld } from "@/lib/chat/fate";
import type { ChatMessage } from "@/lib/chat/messages";
import { floorIn, seenBy, tells } from "@/lib/chat/reread";
import { baselineKnown, threadOf, unsettled, viewOf, type ChatAction, type ChatState } from "./conversations";
import { failText } from "./threadActions";

/** Reads that must decide something (a message's fate, what the box held) try this many times. */
export const READ_TRIES = 3;
/** The pause before one of those reads is tried again, times the number of tries so far. */
export const READ_PAUSE_MS = 1000;
/** The longest a send waits before the box is asked to take it; then it is not sent. */
export const SEND_WAIT_MS = 10_000;
/** The most pages of a thread one read that must decide something reads, the first included. */
export const READ_ON_PAGES = 10;

/** Resolves after `ms`; never, once `ended` is aborted (nothing more is asked then). */
export const pause = (ms: number, ended: AbortSignal) =>
  new Promise<void>((resolve) => {
    if (ended.aborted) return;
    const stop = () => clearTimeout(timer);
    const timer = setTimeout(() => {
      ended.removeEventListener("abort", stop);
      resolve();
    }, ms);
    ended.addEventListener("abort", stop, { once: true });
  });

/** Resolves once `signal` is aborted. */
export const aborted = (signal: AbortSignal) =>
  new Promise<void>((resolve) => {
    if (signal.aborted) resolve();
    else signal.addEventListener("abort", () => resolve(), { once: true });
  });

/** How a wait before a send ended: its work done (with what it gave), Stop, or the bound passed. */
export type Waited<T> = { end: "done"; value: T } | { end: "stopped" } | { end: "late" };

export interface ReadsIO {
  /** A page of the box's list of a thread: its first, or the one `cursor` names. */
  list(threadId: string, cursor?: string): Promise<Listing>;
  dispatch(action: ChatAction): ChatState;
  /** The latest state. */
  latest: { readonly current: ChatState };
  /** The runs not finished: a list asked while one of its thread's runs is under way may lag behind its answer. */
  runs: { readonly current: ReadonlyMap<number, { key: string; localId?: string }> };
  /** Aborted when the session ends: nothing more is asked, and a wait reports nothing. */
  ended: AbortSignal;
  /** The clock's pause (`pause`, unless a test gives its own). */
  pause?: typeof pause;
}

/** A page of the box's list of a thread; `more`: the box has a further page, which `cursor` names. */
export interface Listing {
  messages: ChatMessage[];
  more: boolean;
  cursor?: string;
}

/** Pages of a thread read one after another, as one list in the box's order (a message once). */
const joined = (pages: readonly ChatMessage[], page: readonly ChatMessage[]): ChatMessage[] => {
  const ids = new Set(pages.map((m) => m.id));
  return [...pages, ...page.filter((m) => !ids.has(m.id))].sort((a, b) => (a.index ?? 0) - (b.index ?? 0));
};

export class ThreadReads {
  /** The latest read of each thread while it is under way: a send waits for it rather than ask its own. */
  private readonly underWay = new Map<string, Promise<void>>();
  /** The conversations whose messages' fate (or late list) is being read. */
  private readonly settling = new Set<string>();

  private readonly sleep: typeof pause;

  constructor(private readonly io: ReadsIO) {
    this.sleep = io.pause ?? pause;
  }

  /**
   * Reads a thread into its record; reads are merged in the order they were asked. `open`: the
   * read opens it, and its failure says the thread could not be opened (with this fallback text).
   * Where the first page leaves unseen a place where the copy of a message of this page's may
   * stand, it reads on with the box's cursor until its pages show every such place (READ_ON_PAGES
   * at most): the view still draws the first page, and of the others only those copies.
   */
  read(threadId: string, open?: string): Promise<void> {
    const { io } = this;
    const live = [...io.runs.current.values()].flatMap((r) => (r.key === threadId ? [r.localId ?? ""] : []));
    const read = io.dispatch({ type: "readAsked", key: threadId }).seq;
    const reading = (async () => {
      let listing: Listing;
      try {
        listing = await io.list(threadId);
      } catch (e) {
        const openError = open === undefined ? undefined : failText(e, open);
        io.dispatch({ type: "readFailed", key: threadId, read, openError });
        throw e;
      }
      const page = listing.messages;
      let fresh = page;
      for (let pages = 1; pages < READ_ON_PAGES && !this.tellsAll(threadId, fresh, listing); pages++) {
        try {
          listing = await io.list(threadId, listing.cursor);
        } catch {
          // What the pages read so far tell, they tell.
          break;
        }
        fresh = joined(fresh, listing.messages);
      }
      const more = listing.more;
      const first = fresh === page ? undefined : page.map((m) => m.id);
      const next = io.dispatch({ type: "read", key: threadId, read, fresh, live, more, first });
      // A list read later than one asked after it, holding more: the view is read again.
      if (next.conversations[threadId]?.behind !== undefined) void this.settle(threadId);
    })();
    this.underWay.set(threadId, reading);
    const done = () => {
      if (this.underWay.get(threadId) === reading) this.underWay.delete(threadId);
    };
    reading.then(done, done);
    return reading;
  }

  /**
   * Whether the pages `fresh` read so far (the last of them `last`) show every place where the copy
   * of a message of the thread's view that the box may hold can stand, and, while a send waits for
   * them, where the thread ends (its copy will stand after that).
   */
  private tellsAll(threadId: string, fresh: readonly ChatMessage[], last: Listing): boolean {
    if (!last.more || last.cursor === undefined) return true;
    const seen = seenBy(fresh, true);
    const view = viewOf(this.io.latest.current, threadId);
    if (seen.to !== Infinity && view.some((m) => m.fate?.is === "waiting")) return false;
    return view.every((m, at) => !mayBeHeld(m) || tells(seen, floorIn(view, at)) === "all");
  }

  /**
   * Reads a thread until `enough(reads)` holds (`reads`: how many reads succeeded), pausing longer
   * before each try again; false when READ_TRIES reads did not do. No read is asked once `ended`
   * is aborted (the session's end, by default).
   */
  async readUntil(threadId: string, enough: (reads: number) => boolean, ended = this.io.ended): Promise<boolean> {
    let reads = 0;
    for (let tries = 0; !enough(reads); tries++) {
      if (tries === READ_TRIES || ended.aborted) return false;
      if (tries > 0) await this.sleep(READ_PAUSE_MS * tries, ended);
      try {
        await this.read(threadId);
        reads++;
      } catch {
        // A failed read is one try.
      }
    }
    return true;
  }

  /**
   * Reads a conversation until its messages' fate is told; what READ_TRIES reads, all asked after
   * a message's run ended, cannot tell is "not sent". One settle of a conversation runs at a time:
   * a message whose run ended after its reads were asked is read for once those are done.
   */
  async settle(key: string): Promise<void> {
    const threadId = threadOf(key);
    if (!threadId || this.settling.has(key)) return;
    this.settling.add(key);
    const settled = () => !unsettled(this.io.latest.current, key);
    try {
      // A round of tries gives up what ended before its first read (readUntil asks that at once);
      // a message whose run ended since is read for in a round of its own.
      for (let from = this.io.latest.current.seq + 1; ; from = this.io.latest.current.seq + 1) {
        if (await this.readUntil(threadId, settled)) return;
        this.io.dispatch({ type: "giveUp", key, read: from });
        if (settled()) return;
      }
    } finally {
      this.settling.delete(key);
    }
  }

  /**
   * Learns what the box holds of a thread before a message is sent into it (known already, mostly):
   * from the read under way, else from reads of its own; with `ask`, from a read asked now, always.
   * False when the reads could not tell. Nothing is asked once `ended` is aborted.
   */
  async learn(threadId: string, ask: boolean, ended: AbortSignal): Promise<boolean> {
    const known = () => baselineKnown(this.io.latest.current, threadId);
    if (!ask && known()) return true;
    const underWay = ask ? undefined : this.underWay.get(threadId);
    if (underWay) await underWay.catch(() => {});
    return this.readUntil(threadId, (reads) => (!ask || reads > 0) && known(), ended);
  }

  /**
   * The wait before a send: `work` (given a signal that aborts when the wait ends), for
   * SEND_WAIT_MS at most, ended at once by `stop`. Once the session has ended it reports nothing.
   */
  async waitBeforeSend<T>(work: (ended: AbortSignal) => Promise<T>, stop: AbortSignal): Promise<Waited<T>> {
    if (stop.aborted) return { end: "stopped" };
    const waiting = new AbortController();
    const waited = await Promise.race<Waited<T>>([
      work(waiting.signal).then((value) => ({ end: "done", value })),
      this.sleep(SEND_WAIT_MS, waiting.signal).then(() => ({ end: "late" })),
      aborted(stop).then(() => ({ end: "stopped" })),
    ]);
    waiting.abort();
    if (this.io.ended.aborted) await new Promise(() => {});
    return waited;
  }
}
