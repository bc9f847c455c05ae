// Test code: a small model of the box's chat threads, and pages driven against it: the chat's real
// runs, reducer and reads (chatRuns.ts, conversations.ts, threadReads.ts), with every call to the
// box, every pause and every frame a task that a history runs in an order of its own. The property
// test beside it (chatModel.test.ts) checks what the person sees against what the box holds.
//
// The box has two threads: t1, where the history happens (a short one, a long one of 30 to 120
// messages listed a page of 20 to 50 at a time, or a new chat's), and t2, which the person can go to
// and come back from. A session can end mid-run; the next one starts a page of its own on the same box,
// while what the box still does for the old one (late stores, answers, stops) goes on as tasks.
import type { StreamEvent } from "@/lib/commands/chat";
import { inDoubt, notSent } from "@/lib/chat/fate";
import { questionOf, type ChatMessage } from "@/lib/chat/messages";
import { chatReducer, initialChatState, streamsIn, threadOf, viewOf, type ChatAction } from "../conversations";
import { ChatRuns } from "../chatRuns";
import type { Queued } from "../streamBatch";
import { READ_ON_PAGES, type Listing } from "../threadReads";

export const THREAD = "t1";
/** The words of the history's messages. */
export const TEXTS = ["ok", "hi", "ok hi"];
export const OTHER = "t2";

/** What a history found wrong; thrown, so fast-check shrinks it. */
export class Fault extends Error {}
export const check = (ok: boolean, what: () => string) => {
  if (!ok) throw new Fault(what());
};

/**
 * A message the box holds: `origin` is who wrote it (the page's local id, "device", or "before");
 * `at` when; an answer's `question`, the id of the user message it answers.
 */
export interface Stored {
  id: string;
  role: "user" | "assistant";
  content: string;
  index: number;
  origin: string;
  at: number;
  question?: string;
}

/** How the box treats a message the page asks it to take. */
export interface Reply {
  /** Its stream's start is refused (the message may still be stored). */
  start: "ok" | "fails";
  /** The box stores the message at once, late (a task of its own), or never. */
  store: "now" | "late" | "never";
  /**
   * Its stream: an answer; an error before any event (a refusal); a cut before any event; a cut
   * after the answer began; or silence until a stop or the reader's idle time-out (a cut).
   */
  ends: "answer" | "refused" | "cut" | "cutMid" | "silent";
  /** The answer's record is made when it starts, or when it ends. */
  record: "start" | "end";
  /** After a stop, the stream's last word reaches the page ("done"), or nothing ever does. */
  afterStop: "done" | "never";
  /**
   * The box is slow to get the request: it does everything else first, until it is let (`startSlow`);
   * "id": the command's stream id, too, comes only once the box has the request.
   */
  slow?: false | "request" | "id";
}

/**
 * How the box pages a thread's messages: the whole list, or pages of `size` from its newest or
 * oldest, each next page asked with the cursor the one before gave.
 */
export type Paging = { from: "newest" | "oldest"; size: number } | null;

/** Where a history starts: t1's messages before it (null: a new chat's), how the box pages them. */
export interface Start {
  prior: number | null;
  paging: Paging;
  /** The first list of t1 is still on its way as the history starts. */
  slow?: boolean;
}

/** One thing that may happen next: a reply from the box, a late store, a pause's end, a frame. */
interface Task {
  kind: string;
  run(fail: boolean): void;
  /** A late store's message. */
  of?: string;
}

/** A stream the box serves: what it will still send, and the answer it makes. */
interface Served {
  thread: string;
  events: (() => StreamEvent)[];
  onEvent: (ev: StreamEvent) => void;
  answer?: { id: string; stored?: Stored; content: string; question?: string };
  origin: string;
  content: string;
  reply: Reply;
  stopped: boolean;
  /** Its start event went out: the answer began. */
  begun: boolean;
  request: Request;
  /** The box has the request. */
  got?: boolean;
}

/**
 * A list of a thread: `held`, what the box gave (its page); `all`, what it held when it read it
 * (at its time `at`); `quiet`, nothing of the page's ran when it was asked nor when the box read it;
 * `asked`, the step that asked it; `answered`, the step at which the page got it.
 */
export interface Listed {
  thread: string;
  read: number;
  held?: Stored[];
  all?: Stored[];
  at?: number;
  quiet: boolean;
  asked: number;
  answered?: number;
  /** The further pages the read went on to, with the cursor each page before gave. */
  later: Listed[];
}

export class Box {
  list: Stored[] = [];
  /** Whether the thread exists: a new chat's is made by the page's first send. */
  made: boolean;

  /** A thread of `history`; null: none yet, a new chat's. */
  constructor(
    history: [role: "user" | "assistant", content: string][] | null,
    private readonly world: { clock: number; ids: number },
  ) {
    this.made = history !== null;
    for (const [role, content] of history ?? []) this.store(role, content, "before");
    this.first = this.list.slice();
  }

  /** Every user message the box has stored, at any time. */
  readonly everStored: Stored[] = [];

  store(role: "user" | "assistant", content: string, origin: string, id = this.newId(), question?: string): Stored {
    const m: Stored = { id, role, content, index: this.list.length, origin, at: ++this.world.clock };
    if (role === "assistant") m.question = question ?? [...this.list].reverse().find((x) => x.role === "user")?.id;
    this.list.push(m);
    if (role === "user") this.everStored.push(m);
    return m;
  }

  newId = () => `b${++this.world.ids}`;
  now = () => this.world.clock;

  /** The question of each answer the box began, recorded or not. */
  readonly questions = new Map<string, string | undefined>();
  /**
   * The rewinds that cut something, at the box's time `at`: `by` the page whose rewind it was and
   * which was told of it (`told`), or null (another device's); what each cut.
   */
  private readonly rewinds: { at: number; by: object | null; told: boolean; cut: Set<string> }[] = [];

  rewind(toIndex: number, by: object | null, told: boolean) {
    if (toIndex < this.list.length) {
      const cut = new Set(this.list.filter((m) => m.index >= toIndex).map((m) => m.id));
      this.rewinds.push({ at: ++this.world.clock, by, told, cut });
    }
    this.list = this.list.filter((m) => m.index < toIndex);
  }

  /** A rewind `page` was not told of, after the box's time `since` (that cut `id`, when given). */
  unseenBy(page: object, since: number, id?: string): boolean {
    return this.rewinds.some((r) => r.at > since && (r.by !== page || !r.told) && (id === undefined || r.cut.has(id)));
  }

  /**
   * Whether the box was rewound, between its times `after` and `before`, by a rewind `page` was not
   * told of (another device's, or one whose answer never reached it): a message standing after it
   * may be a copy of the page's or one another hand wrote after the rewind, and no client can tell.
   */
  rewoundUnseen(page: object, after: number, before: number): boolean {
    return this.rewinds.some((r) => (r.by !== page || !r.told) && r.at > after && r.at < before);
  }

  /** How many user messages of `content` it held to begin with. */
  before = (content: string) => this.first.filter((m) => m.role === "user" && m.content === content).length;
  private first: Stored[] = [];

  /** How many user messages of `content` it holds. */
  count = (content: string) => this.list.filter((m) => m.role === "user" && m.content === content).length;
}

export const asViewed = (held: readonly Stored[]): ChatMessage[] =>
  held.map((m) => ({ id: m.id, role: m.role, content: m.content, isStreaming: false, index: m.index }));

/**
 * A Regenerate pressed: its answer; the box's time of the list the view held; whether the page
 * streamed that answer itself and so knows its question (else it can go only by where it stands).
 */
interface Pressed {
  answer: string;
  seenAt: number;
  linked: boolean;
}

/** A message written by a page, by its local id: its thread, its text and when the box first got it. */
interface Written {
  page: ModelPage;
  thread: string;
  content: string;
  got?: number;
  /** The box's time of the list the view held when it was written, and the highest index it showed. */
  seenAt: number;
  seenTop: number;
}

/**
 * A request of a page's to take a message (a send, Send again, a regenerate's question): when it was
 * made, when its stream id was answered and its stop asked, and when the box got it (box time).
 */
interface Request {
  origin: string;
  thread: string;
  content: string;
  made: number;
  id?: number;
  stop?: number;
  got?: number;
  /** The copy the box stored of it, at once or late. */
  copy?: string;
}

/**
 * What the box did that no client can see, by class; each is counted when it excuses what a page
 * draws or does, so that the test can say how often each comes up:
 * - "stored after the check": the box stored a stopped request's message (its stream id answered,
 *   its stop asked) after reading the list of Send again's check, which then sent it again;
 * - "unseen rewind": a rewind by another hand (another device's, or one whose answer never reached
 *   the page) after the list the view held when a message was written, so that a message of its
 *   words standing after the rewind may be its copy or another hand's written after the rewind;
 * - "unseen messages": the box held messages no list the page read had shown (between what the view
 *   showed and a page of the newest, or past a page of the oldest), among them the one taken;
 * - "same words elsewhere": another message of the same words (another device's, or another of the
 *   page's that the box was asked to take and holds no copy of) stands where its copy could be;
 * - "beyond the pages read": the box holds more of the thread than the pages a read that must decide
 *   something reads (READ_ON_PAGES), and the copy may stand past them.
 */
export type Unseeable =
  "stored after the check" | "unseen rewind" | "unseen messages" | "same words elsewhere" | "beyond the pages read";

/** The box and everything the pages of the account (one session after another) have done to it. */
export class World {
  tasks: Task[] = [];
  step = 0;
  clock = 0;
  ids = 0;
  readonly boxes: Record<string, Box>;
  readonly written = new Map<string, Written>();
  /** Device writes, by thread and text. */
  readonly deviceWrites = new Map<string, number>();
  /** The lists the box read, by thread, at its time. */
  readonly reads: { thread: string; at: number }[] = [];
  /** The requests to take a message, in the order they were made. */
  readonly requests: Request[] = [];
  /** The classes no client can tell that excused something in this history. */
  readonly unseeable = new Set<Unseeable>();
  /** The page of the session signed in now. */
  page: ModelPage;

  readonly paging: Paging;

  constructor(start: Start) {
    this.paging = start.paging;
    // Questions of the history's words, each answered.
    const prior = Array.from({ length: start.prior ?? 0 }, (_, i): [role: "user" | "assistant", content: string] => {
      const q = TEXTS[Math.floor(i / 2) % TEXTS.length];
      return i % 2 === 0 ? ["user", q] : ["assistant", `About ${q}`];
    });
    this.boxes = {
      [THREAD]: new Box(start.prior === null ? null : prior, this),
      [OTHER]: new Box([["user", "hi"]], this),
    };
    this.page = new ModelPage(this);
  }

  /**
   * Whether another message of a page's, of the words of copy `m`, was asked of the box and has no
   * copy there: `m` may be the copy the box stored of that one (late, or after a refusal), and no
   * client can tell which of two messages of the same words a copy is.
   */
  twinAsked(thread: string, m: Stored): boolean {
    const box = this.boxes[thread];
    return this.requests.some(
      (r) =>
        r.thread === thread &&
        r.content === m.content &&
        r.origin !== m.origin &&
        r.got !== undefined &&
        !box.list.some((x) => x.origin === r.origin && x.role === "user"),
    );
  }

  /**
   * Whether the box had stored the copy `m` when it read a list of its thread after which the same
   * message was asked of it again, while another message of the same words had been asked of it and
   * had no copy there yet: Send again's check may take `m` for that one's, and no client can tell
   * which of two messages of the same words a copy is.
   */
  twinAtCheck(m: Stored): boolean {
    const everStored = Object.values(this.boxes).flatMap((b) => b.everStored);
    const at = (id?: string) => everStored.find((x) => x.id === id)?.at ?? Infinity;
    const mine = this.requests.filter((r) => r.origin === m.origin);
    const thread = mine[0]?.thread;
    return this.reads.some(
      (l) =>
        l.thread === thread &&
        l.at > m.at &&
        mine.some((x) => x.made > l.at) &&
        this.requests.some(
          (r) =>
            r.origin !== m.origin &&
            r.thread === thread &&
            r.content === m.content &&
            r.made < l.at &&
            at(r.copy) > l.at,
        ),
    );
  }

  /** Whether the box holds more of `thread` than the pages a read that must decide something reads. */
  beyondPages(thread: string): boolean {
    return this.paging !== null && this.boxes[thread].list.length > READ_ON_PAGES * this.paging.size;
  }

  /** Counts class `c` as what excuses a check; true. */
  excuse(c: Unseeable): true {
    this.unseeable.add(c);
    return true;
  }

  /**
   * Whether the box stored the copy `m` of a stopped request (its stream id answered and its stop
   * asked) after it had read a list of its thread, and the same message was asked of it again after
   * that list: Send again's check found none, and no client can tell a stopped stream's request
   * still on its way to the box.
   */
  storedAfterCheck(m: Stored): boolean {
    const mine = this.requests.filter((r) => r.origin === m.origin);
    const r = mine.find((x) => x.copy === m.id);
    if (r?.id === undefined || r.stop === undefined) return false;
    const asked = Math.max(r.id, r.stop);
    return this.reads.some(
      (l) => l.thread === r.thread && l.at > asked && l.at < m.at && mine.some((x) => x.made > l.at),
    );
  }

  /** A new chat's thread: t1 when the history started in a new chat, a thread of its own after that. */
  makeThread(): string {
    const made = this.boxes[THREAD].made;
    const id = made ? `t${Object.keys(this.boxes).length + 1}` : THREAD;
    if (made) this.boxes[id] = new Box([], this);
    this.boxes[id].made = true;
    return id;
  }

  task(kind: string, run: (fail: boolean) => void, of?: string): Task {
    const t = { kind, run, of };
    this.tasks.push(t);
    return t;
  }

  drop(t: Task) {
    this.tasks = this.tasks.filter((x) => x !== t);
  }

  /** Runs task `pick` (modulo their number; -1, the newest); `fail`, a list or a rewind fails. */
  runTask(pick: number, fail: boolean) {
    const tasks = this.tasks.filter((t) => t.kind !== "slow start");
    if (tasks.length === 0) return;
    const t = tasks[pick < 0 ? tasks.length - 1 : pick % tasks.length];
    this.drop(t);
    t.run(fail);
  }

  /** The box gets the oldest request it was slow to get. */
  startSlow() {
    const t = this.tasks.find((x) => x.kind === "slow start");
    if (!t) return;
    this.drop(t);
    t.run(false);
  }

  /** Runs the next task of a box that answers everything in time: a pause ends only when nothing else is left. */
  runNext() {
    const t = this.tasks.find((x) => x.kind !== "pause") ?? this.tasks[0];
    if (!t) return;
    this.drop(t);
    t.run(false);
  }

  /** The session ends: its page asks nothing more and hears nothing more; the next one opens t1. */
  endSession() {
    this.page.end();
    this.page = new ModelPage(this);
  }

  /**
   * Another device of the account: rewinds the thread (to any index; a negative one counts back
   * from its end), and writes (and is answered).
   */
  device(rewindTo: number | null, content: string | null, answered: boolean) {
    const box = this.boxes[THREAD];
    if (!box.made) return;
    const n = box.list.length;
    if (rewindTo !== null) box.rewind(rewindTo < 0 ? Math.max(0, n + rewindTo) : rewindTo % (n + 1), null, false);
    if (content === null) return;
    box.store("user", content, "device");
    const key = `${THREAD}\n${content}`;
    this.deviceWrites.set(key, (this.deviceWrites.get(key) ?? 0) + 1);
    if (answered) box.store("assistant", `About ${content}`, "device");
  }

  /** How many times a text was written into a thread, by a page or another device. */
  writes(thread: string, content: string): number {
    const here = [...this.written.values()].filter((w) => w.thread === thread && w.content === content).length;
    // A new chat's message whose thread was made while no page saw it may be in any thread made.
    const unplaced = [...this.written.values()].filter((w) => threadOf(w.thread) === null && w.content === content);
    return (
      here +
      unplaced.length +
      (this.deviceWrites.get(`${thread}\n${content}`) ?? 0) +
      this.boxes[thread].before(content)
    );
  }
}

/** A page of one session with the chat's runs against the box, each call and pause a task of the world's. */
export class ModelPage {
  readonly latest = { current: initialChatState };
  readonly runs: ChatRuns;
  /** The lists asked, by read number. */
  readonly lists = new Map<number, Listed>();
  /** The presses whose work runs (a send, Send again or regenerate until its answer streams), by conversation. */
  private readonly works = new Map<string, number>();
  /** The last step at which anything of the page's ran. */
  busyAt = 0;
  /** How the box treats the next message it is asked to take. */
  reply: Reply = { start: "ok", store: "now", ends: "answer", record: "start", afterStop: "done" };
  /** How the box answers the next rewind, and the answer whose Regenerate asked it. */
  private rewindMode: "ok" | "unreadable" | "fails" = "ok";
  private pressed: Pressed | null = null;
  private readonly served = new Map<string, Served>();
  /** The cursors the box gave, each its own, by the first page of the read they belong to. */
  private readonly cursors = new Map<string, Listed>();
  private queued: Queued[] = [];
  private sids = 0;
  /** Its session ended: nothing more is asked, and its channels carry nothing. */
  private readonly session = new AbortController();

  constructor(readonly world: World) {
    const dispatch = (a: ChatAction) => (this.latest.current = chatReducer(this.latest.current, a));
    this.runs = new ChatRuns({
      dispatch,
      latest: this.latest,
      ended: this.session.signal,
      list: (threadId: string, cursor?: string) => this.listed(threadId, cursor),
      pause: (_ms, ended) =>
        new Promise<void>((resolve) => {
          if (ended.aborted) return;
          const t = this.world.task("pause", () => resolve());
          ended.addEventListener("abort", () => this.world.drop(t), { once: true });
        }),
      createThread: () =>
        this.call((resolve, reject) =>
          this.world.task("thread made", (fail) => {
            if (fail) return reject(new Error("HTTP 500"));
            resolve({ id: this.world.makeThread() });
          }),
        ),
      startStream: (args, onEvent) => this.started(args.threadId, args.content, onEvent),
      stopStream: (sid) => this.stopped(sid),
      rewind: (threadId, toIndex) => this.rewound(threadId, toIndex),
      // A failed list of threads changes nothing and shows nothing: it ends all the same.
      refreshThreads: () => this.call<void>((resolve) => this.world.task("thread list", () => resolve())),
      title: () => Promise.resolve(),
      model: () => null,
      event: (ev, run) => {
        if (!this.session.signal.aborted) this.queue({ type: String(ev.type), run, ev });
      },
    });
    if (this.world.boxes[THREAD].made) this.open(THREAD);
  }

  /**
   * A call to the box, as the session's client makes it: once the session has ended nothing more
   * is sent, and no answer reaches the code that asked (its promise never settles). What the box
   * already took it still does.
   */
  private call<T>(ask: (resolve: (v: T) => void, reject: (e: unknown) => void) => void): Promise<T> {
    const ended = this.session.signal;
    if (ended.aborted) return new Promise<T>(() => {});
    return new Promise<T>((resolve, reject) =>
      ask(
        (v) => {
          if (!ended.aborted) resolve(v);
        },
        (e) => {
          if (!ended.aborted) reject(e);
        },
      ),
    );
  }

  /** The session's end: the runs' channels close and nothing more is asked. */
  end() {
    this.session.abort();
    this.queued = [];
  }

  /** The conversation the person is in: a thread, or the new chat until its first send made it. */
  get key(): string {
    return this.latest.current.active;
  }

  /** The conversation drawn, whose messages' buttons the person presses. */
  get drawnKey(): string {
    return this.latest.current.drawn;
  }

  get view(): ChatMessage[] {
    return viewOf(this.latest.current, this.key);
  }

  /** Nothing of the page's runs: no run, no press's work, no event on its way, no message waiting. */
  get idle(): boolean {
    const waits = Object.values(this.latest.current.conversations).some((c) =>
      c.view?.some((m) => m.fate?.is === "waiting"),
    );
    return this.runs.runs.size === 0 && this.works.size === 0 && this.queued.length === 0 && !waits;
  }

  /**
   * A list of a thread: its first page (a list the view merges, recorded by read number), or with
   * `cursor` the next page, read by the box when it is asked, whatever happened since the page before.
   */
  private listed(thread: string, cursor?: string): Promise<Listing> {
    const listed: Listed = {
      thread,
      read: this.latest.current.seq,
      quiet: this.idle,
      asked: this.world.step,
      later: [],
    };
    if (cursor === undefined) this.lists.set(listed.read, listed);
    // The read's first page, whose pages gave the cursor.
    const first = cursor === undefined ? undefined : this.cursors.get(cursor);
    return this.call((resolve, reject) => {
      this.world.task("list read", (fail) => {
        const box = this.world.boxes[thread];
        if (!fail) {
          // A read is a moment of the box's of its own: what it stores or asks after it, it read after.
          const at = ++this.world.clock;
          const all = box.list.slice();
          Object.assign(listed, { held: this.page(all, cursor), all, at, quiet: listed.quiet && this.idle });
          first?.later.push(listed);
          this.world.reads.push({ thread, at });
        }
        this.world.task("list answered", () => {
          if (!listed.held) return reject(new Error("network"));
          listed.answered = this.world.step;
          const held = listed.held;
          const all = listed.all!;
          const paging = this.world.paging;
          // The box says where the next page starts: the first index of a page of the newest, the
          // last of one of the oldest.
          const edge = paging?.from === "newest" ? held[0]?.index : held[held.length - 1]?.index;
          const more = held.length > 0 && (paging?.from === "newest" ? edge! > 0 : all.some((m) => m.index > edge!));
          const next = `${paging?.from}:${edge}:${this.cursors.size}`;
          if (more) this.cursors.set(next, first ?? listed);
          resolve({ messages: asViewed(held), more, ...(more && { cursor: next }) });
        });
      });
    });
  }

  /** The box's page of a thread's messages: its first, or the one after `cursor`. */
  private page(all: Stored[], cursor?: string): Stored[] {
    const paging = this.world.paging;
    if (!paging) return all;
    const edge = cursor === undefined ? undefined : Number(cursor.split(":")[1]);
    if (paging.from === "newest") return all.filter((m) => edge === undefined || m.index < edge).slice(-paging.size);
    return all.filter((m) => edge === undefined || m.index > edge).slice(0, paging.size);
  }

  /** The run being started in `thread`: its message is the one the box is asked to take. */
  private origin(thread: string): string {
    const starting = [...this.runs.runs.values()].filter((r) => r.key === thread && r.channel === null);
    check(starting.length === 1, () => `${starting.length} runs start a stream in ${thread}`);
    return starting[0].localId ?? "unknown";
  }

  /**
   * A stream's start: the command answers its stream id at once (a task of its own), before the box
   * has anything; the box gets the request afterwards (another task). A start the box refuses fails
   * the command while its id has not been answered, and is the stream's error after that.
   */
  private started(thread: string, content: string, onEvent: (ev: StreamEvent) => void) {
    const origin = this.origin(thread);
    const box = this.world.boxes[thread];
    const reply = this.reply;
    const sid = `s${++this.sids}`;
    const request: Request = { origin, thread, content, made: ++this.world.clock };
    this.world.requests.push(request);
    const s: Served = { thread, events: [], onEvent, origin, content, reply, stopped: false, begun: false, request };
    this.served.set(sid, s);
    const started = this.call<string>((resolve, reject) => {
      const answer = () =>
        this.world.task("stream id", () => {
          request.id = ++this.world.clock;
          resolve(sid);
        });
      let id = reply.slow === "id" ? undefined : answer();
      this.world.task(reply.slow ? "slow start" : "stream start", () => {
        const w = this.world.written.get(origin);
        if (w && w.got === undefined) w.got = box.now();
        let question: string | undefined;
        if (reply.store === "now") question = request.copy = box.store("user", content, origin).id;
        if (reply.store === "late")
          this.world.task("late store", () => (request.copy = box.store("user", content, origin).id), origin);
        request.got = box.now();
        if (reply.start === "fails" && request.id === undefined) {
          if (id) this.world.drop(id);
          this.served.delete(sid);
          return reject(new Error("HTTP 503"));
        }
        id ??= answer();
        if (reply.start === "fails") s.events.push(() => ({ type: "error", error_code: "http", error: "HTTP 503" }));
        else if (s.stopped) {
          // Stopped before the box had it: the box ends it at once, its last word said or lost.
          if (reply.afterStop === "done") s.events.push(() => ({ type: "done" }));
        } else if (reply.ends === "answer" || reply.ends === "cutMid") {
          s.answer = { id: box.newId(), content: "", question };
          box.questions.set(s.answer.id, question);
          // A box that records the answer as it starts makes that record with the question's.
          if (reply.record === "start") s.answer.stored = box.store("assistant", "", origin, s.answer.id, question);
          s.events.push(
            () => {
              s.begun = true;
              return { type: "start", message_id: s.answer!.id };
            },
            () => this.streamed(s, `About ${content}`),
            () => (reply.ends === "answer" ? this.ended(s) : this.cut(s)),
          );
        } else
          s.events.push(() => ({
            type: "error",
            error_code: reply.ends === "refused" ? "upstream_error" : "transport",
            error: reply.ends === "refused" ? "HTTP 500" : "Stream interrupted",
          }));
        s.got = true;
        this.next(sid);
      });
    });
    return { channel: { close: () => {} }, started };
  }

  private streamed(s: Served, text: string): StreamEvent {
    s.answer!.content += text;
    if (s.answer!.stored) s.answer!.stored.content = s.answer!.content;
    return { type: "stream", message_id: s.answer!.id, content: text };
  }

  /** The answer's record holds what was streamed: made now if it was not when it started. */
  private record(s: Served) {
    const a = s.answer!;
    if (!a.stored) a.stored = this.world.boxes[s.thread].store("assistant", a.content, s.origin, a.id, a.question);
  }

  /** The answer ends. */
  private ended(s: Served): StreamEvent {
    this.record(s);
    return { type: "done", message_id: s.answer!.id };
  }

  /** The answer is cut after it began: the box keeps what it had. */
  private cut(s: Served): StreamEvent {
    this.record(s);
    return { type: "error", error_code: "transport", error: "Stream interrupted" };
  }

  /** The next event of stream `sid` is a task of its own (a silent stream's, its idle time-out). */
  private next(sid: string) {
    const s = this.served.get(sid)!;
    const make = s.events.shift();
    if (!make) {
      this.served.delete(sid);
      return;
    }
    const kind = s.reply.ends === "silent" && !s.stopped ? "idle time-out" : "stream event";
    this.world.task(kind, () => {
      if (this.served.get(sid) !== s) return;
      const ev = make();
      s.onEvent(ev);
      this.next(sid);
    });
  }

  /**
   * Stop: the box ends the stream (an answer begun keeps what it has) with "done"; the page hears
   * that, or, where the stream's last word is lost, nothing at all.
   */
  private stopped(sid: string) {
    const s = this.served.get(sid);
    if (!s || s.stopped) return;
    s.stopped = true;
    s.request.stop = ++this.world.clock;
    // The box has nothing of it yet: it ends the stream as it gets it.
    if (!s.got) return;
    if (s.reply.afterStop === "never") {
      if (s.begun) this.record(s);
      this.served.delete(sid);
      return;
    }
    // An answer whose start is on its way when the stop lands has begun all the same.
    s.events = [() => (s.begun ? this.ended(s) : { type: "done" })];
  }

  private rewound(thread: string, toIndex: number): Promise<unknown> {
    const mode = this.rewindMode;
    const pressed = this.pressed;
    const box = this.world.boxes[thread];
    return this.call((resolve, reject) =>
      this.world.task("rewind", () => {
        if (mode !== "fails") {
          if (pressed) this.onlyTheAnswer(box, toIndex, pressed);
          // A rewind answered unreadably, or after its session ended, is one no page was told of.
          box.rewind(toIndex, this, mode === "ok" && this.world.page === this);
        }
        if (mode === "ok") resolve(null);
        else
          reject(new Error(mode === "fails" ? "HTTP 500" : "Failed to parse response: error decoding response body"));
      }),
    );
  }

  /**
   * A Regenerate removes from the box only the answer pressed, its question (sent again) and what
   * came after them; unless the box was rewound since the list the view held was read, unseen by
   * the page (another device's rewind, or one answered unreadably): no client can tell that.
   */
  private onlyTheAnswer(box: Box, toIndex: number, pressed: Pressed) {
    if (box.unseenBy(this, pressed.seenAt) || toIndex >= box.list.length) return;
    const a = box.list.find((m) => m.id === pressed.answer);
    const q = box.list.find((m) => m.id === (a ? a.question : box.questions.get(pressed.answer)));
    // Its question stands right before it, or the answer is gone and nothing follows its question.
    const next = q && box.list[q.index + 1];
    if (q && toIndex === q.index && (next === undefined || next.id === pressed.answer)) return;
    // An answer this page did not stream is, to any client, the answer of the user message before
    // it; so is one whose question a rewind cut while it was still to be recorded (the box keeps the
    // two apart then).
    if (a && (!pressed.linked || !q) && box.list[a.index - 1]?.role === "user" && a.index === toIndex + 1) return;
    // A question answered here that another device's rewind cut, while a message of its words stands
    // where it could be: no client can tell the two apart.
    const asked = box.questions.get(pressed.answer);
    if (!a && asked !== undefined && box.unseenBy(this, 0, asked)) return;
    const shown = box.list.map((m) => `${m.index} ${m.role === "user" ? "" : "> "}${m.content} (${m.origin})`);
    check(false, () => `Regenerate of ${pressed.answer} rewinds the box to ${toIndex}: ${JSON.stringify(shown)}`);
  }

  /** The page's queue of events: an end is applied at once, the rest at the next frame (a task). */
  private queue(q: Queued) {
    this.queued.push(q);
    if (q.type === "done" || q.type === "error" || q.type === "end") this.flush();
    else if (this.queued.length === 1) this.world.task("frame", () => this.flush());
  }

  private flush() {
    const batch = this.queued;
    if (batch.length === 0) return;
    this.queued = [];
    this.runs.applyEvents(batch);
  }

  /** A press's work on conversation `key`: counted until it ends, as the page's work runs. */
  private work(key: string, p: Promise<void>) {
    this.works.set(key, (this.works.get(key) ?? 0) + 1);
    void p.finally(() => {
      const n = this.works.get(key)! - 1;
      if (n === 0) this.works.delete(key);
      else this.works.set(key, n);
    });
  }

  /** Whether a run of conversation `key` runs: its send or regenerate, or its answer (the session's test, `runsIn`). */
  private busy(key: string): boolean {
    return streamsIn(this.latest.current, key) || (this.works.get(key) ?? 0) > 0;
  }

  send(content: string, reply: Reply) {
    const key = this.key;
    if (this.busy(key)) return;
    this.reply = reply;
    this.work(key, this.runs.send({ key, content, ids: [], reasoning: false, search: false }));
  }

  /** Send again on the `pick`th message not sent drawn; a late store of it still to come lands or is lost first. */
  sendAgain(pick: number, reply: Reply, lands: boolean) {
    const key = this.drawnKey;
    const unsent = viewOf(this.latest.current, key).filter(notSent);
    if (this.busy(key) || unsent.length === 0) return;
    const m = unsent[pick % unsent.length];
    this.settleLate(m.id, lands);
    this.reply = reply;
    this.work(key, this.runs.send({ key, again: m.id, content: m.content, ids: [], reasoning: false, search: false }));
  }

  /** A late store of message `id` still to come lands now, or is lost (the box's second copy is no one's to tell). */
  private settleLate(id: string, lands: boolean) {
    for (const t of this.world.tasks.filter((x) => x.of === id)) {
      this.world.drop(t);
      if (lands) t.run(false);
    }
  }

  /** Regenerate on the `pick`th answer drawn with its actions, the question as the page picks it. */
  regenerate(pick: number, reply: Reply, rewind: "ok" | "unreadable" | "fails") {
    const key = this.drawnKey;
    const threadId = threadOf(key);
    const view = viewOf(this.latest.current, key);
    const answers = view.filter((m) => m.role !== "user" && !m.isStreaming && m.content !== "");
    if (!threadId || this.busy(key) || answers.length === 0) return;
    const answer = answers[pick % answers.length].id;
    const asked = questionOf(view, answer);
    const read = this.latest.current.conversations[key]?.read ?? 0;
    if (typeof asked === "string") return this.refused(view, answer, read, asked);
    const linked = view.find((m) => m.id === answer)?.question !== undefined;
    this.pressed = { answer, seenAt: this.lists.get(read)?.at ?? 0, linked };
    this.reply = reply;
    this.rewindMode = rewind;
    this.work(key, this.runs.regenerate({ threadId, ...asked }));
  }

  /**
   * A Regenerate refused: only where the box's list the view merged last does not hold the answer
   * with the user message it answers right before it, shown by the view (the refusal says why).
   */
  private refused(view: ChatMessage[], answer: string, read: number, why: string) {
    const list = this.lists.get(read);
    const a = list?.held?.find((m) => m.id === answer);
    const q = a && list!.all!.find((m) => m.index === a.index - 1);
    if (!a || !q || q.role !== "user" || q.id !== a.question || !view.some((m) => m.id === q.id)) return;
    // Another message of the question's words standing before it: written after the list the view
    // held when the question was written (another device's), or one that a rewind by another hand
    // since then left where the view never saw: no client can tell which of the two the answer's
    // question is.
    const box = this.world.boxes[list!.thread];
    const seenAt = this.world.written.get(q.origin)?.seenAt;
    const before = (m: Stored) => m.role === "user" && m.content === q.content && m.index < q.index;
    if (seenAt !== undefined && box.rewoundUnseen(this, seenAt, a.at) && list!.all!.some(before))
      return this.world.excuse("unseen rewind");
    if (seenAt !== undefined && list!.all!.some((m) => before(m) && m.at > seenAt))
      return this.world.excuse("same words elsewhere");
    const held = list!.held!.map(
      (m) => `${m.index} ${m.role === "user" ? "" : "> "}${m.content} (${m.id} ${m.origin})`,
    );
    check(
      false,
      () => `Regenerate of ${answer} refused ("${why}") while the list holds it after ${q.id}: ${JSON.stringify(held)}`,
    );
  }

  stop() {
    if (streamsIn(this.latest.current, this.key)) this.runs.stop(this.key);
  }

  /** Opens a thread (it shows what the page has of it at once, then the box's list), as selecting it does. */
  open(thread: string) {
    // Only a thread the box has made is in the thread list.
    if (!this.world.boxes[thread].made) return;
    this.latest.current = chatReducer(this.latest.current, { type: "open", key: thread });
    void this.runs.reads.read(thread, "Could not open that chat.").catch(() => {});
  }

  /** Reads the open thread again, as reopening it does. */
  reopen() {
    const thread = threadOf(this.key);
    if (thread) void this.runs.reads.read(thread, "Could not open that chat.").catch(() => {});
  }

  /**
   * Takes note of the messages this page wrote (a send, a regenerate's question), in any conversation,
   * as they show; a new chat's belong to the thread its first send makes.
   */
  notice() {
    for (const [key, c] of Object.entries(this.latest.current.conversations))
      for (const m of c.view ?? []) {
        if (m.role !== "user" || m.index !== undefined) continue;
        const w = this.world.written.get(m.id);
        const seen = this.lists.get(c.read);
        const seenAt = seen?.at ?? 0;
        const seenTop = Math.max(
          -1,
          ...[seen, ...(seen?.later ?? [])].flatMap((l) => l?.held?.map((x) => x.index) ?? []),
        );
        if (!w)
          this.world.written.set(m.id, {
            page: this,
            thread: threadOf(key) ?? key,
            content: m.content,
            seenAt,
            seenTop,
          });
        else if (threadOf(w.thread) === null) w.thread = threadOf(key) ?? w.thread;
      }
  }

  /** The messages drawn as sent: the box's and this page's not in doubt nor not sent (answers streamed here and never read back aside). */
  drawnAsSent(): ChatMessage[] {
    return this.view.filter((m) => (m.role === "user" ? !inDoubt(m) && !notSent(m) : m.index !== undefined));
  }
}
