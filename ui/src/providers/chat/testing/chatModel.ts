// Test code: a small model of the box's chat threads, and pages driven against it: the chat's real
// runs, reducer and reads (chatRuns.ts, conversations.ts, threadReads.ts), with every call to the
// box, every pause and every frame a task that a history runs in an order of its own. The property
// test beside it (chatModel.test.ts) checks what the person sees against what the box holds.
//
// The box has two threads: t1, where the history happens, and t2, which the person can go to and
// come back from. A session can end mid-run; the next one starts a page of its own on the same box,
// while what the box still does for the old one (late stores, answers, stops) goes on as tasks.
import type { StreamEvent } from "@/lib/commands/chat";
import { inDoubt, notSent } from "@/lib/chat/fate";
import { questionOf, type ChatMessage } from "@/lib/chat/messages";
import { chatReducer, initialChatState, streamsIn, threadOf, viewOf, type ChatAction } from "../conversations";
import { ChatRuns } from "../chatRuns";
import type { Queued } from "../streamBatch";
import type { Listing } from "../threadReads";

export const THREAD = "t1";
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
}

/** How the box pages a thread's messages: the whole list, or a page of its newest or oldest. */
export type Paging = { from: "newest" | "oldest"; size: number } | null;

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
}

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
  /** The page of the session signed in now. */
  page: ModelPage;

  /** `fresh`: t1 is a new chat's, made by the first send. */
  constructor(
    fresh: boolean,
    readonly paging: Paging,
  ) {
    this.boxes = {
      [THREAD]: new Box(
        fresh
          ? null
          : [
              ["user", "ok"],
              ["assistant", "About ok"],
              ["user", "hi"],
              ["assistant", "About hi"],
            ],
        this,
      ),
      [OTHER]: new Box([["user", "hi"]], this),
    };
    this.page = new ModelPage(this);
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

  /** Runs task `pick` (modulo their number); `fail`, a list or a rewind fails. */
  runTask(pick: number, fail: boolean) {
    if (this.tasks.length === 0) return;
    const t = this.tasks[pick % this.tasks.length];
    this.drop(t);
    t.run(fail);
  }

  /** Runs the next task of a box that answers everything in time: a pause ends only when nothing else is left. */
  runNext() {
    const i = this.tasks.findIndex((t) => t.kind !== "pause");
    this.runTask(Math.max(i, 0), false);
  }

  /** The session ends: its page asks nothing more and hears nothing more; the next one opens t1. */
  endSession() {
    this.page.end();
    this.page = new ModelPage(this);
  }

  /** Another device of the account: rewinds the thread, and writes (and is answered). */
  device(rewindTo: number | null, content: string | null, answered: boolean) {
    const box = this.boxes[THREAD];
    if (!box.made) return;
    if (rewindTo !== null) box.rewind(rewindTo % (box.list.length + 1), null, false);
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
      list: (threadId) => this.listed(threadId),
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

  private listed(thread: string): Promise<Listing> {
    const listed: Listed = { thread, read: this.latest.current.seq, quiet: this.idle, asked: this.world.step };
    this.lists.set(listed.read, listed);
    return this.call((resolve, reject) => {
      this.world.task("list read", (fail) => {
        const box = this.world.boxes[thread];
        if (!fail) {
          const all = box.list.slice();
          Object.assign(listed, { held: this.page(all), all, at: box.now(), quiet: listed.quiet && this.idle });
        }
        this.world.task("list answered", () => {
          if (!listed.held) return reject(new Error("network"));
          listed.answered = this.world.step;
          resolve({ messages: asViewed(listed.held), more: listed.held.length < listed.all!.length });
        });
      });
    });
  }

  /** The box's first page of a thread's messages. */
  private page(all: Stored[]): Stored[] {
    const paging = this.world.paging;
    if (!paging || all.length <= paging.size) return all;
    return paging.from === "newest" ? all.slice(all.length - paging.size) : all.slice(0, paging.size);
  }

  /** The run being started in `thread`: its message is the one the box is asked to take. */
  private origin(thread: string): string {
    const starting = [...this.runs.runs.values()].filter((r) => r.key === thread && r.channel === null);
    check(starting.length === 1, () => `${starting.length} runs start a stream in ${thread}`);
    return starting[0].localId ?? "unknown";
  }

  /** The box takes a stream's start. */
  private started(thread: string, content: string, onEvent: (ev: StreamEvent) => void) {
    const origin = this.origin(thread);
    const box = this.world.boxes[thread];
    const reply = this.reply;
    const sid = `s${++this.sids}`;
    const started = this.call<string>((resolve, reject) => {
      this.world.task("stream start", () => {
        const w = this.world.written.get(origin);
        if (w && w.got === undefined) w.got = box.now();
        let question: string | undefined;
        if (reply.store === "now") question = box.store("user", content, origin).id;
        if (reply.store === "late") this.world.task("late store", () => box.store("user", content, origin), origin);
        if (reply.start === "fails") return reject(new Error("HTTP 503"));
        const s: Served = {
          thread,
          events: [],
          onEvent,
          origin,
          content,
          reply,
          stopped: false,
          begun: false,
        };
        if (reply.ends === "answer" || reply.ends === "cutMid") {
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
        this.served.set(sid, s);
        this.next(sid);
        resolve(sid);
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
    if (typeof asked === "string") return;
    const read = this.latest.current.conversations[key]?.read ?? 0;
    const linked = view.find((m) => m.id === answer)?.question !== undefined;
    this.pressed = { answer, seenAt: this.lists.get(read)?.at ?? 0, linked };
    this.reply = reply;
    this.rewindMode = rewind;
    this.work(key, this.runs.regenerate({ threadId, ...asked }));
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
        if (!w) this.world.written.set(m.id, { page: this, thread: threadOf(key) ?? key, content: m.content });
        else if (threadOf(w.thread) === null) w.thread = threadOf(key) ?? w.thread;
      }
  }

  /** The messages drawn as sent: the box's and this page's not in doubt nor not sent (answers streamed here and never read back aside). */
  drawnAsSent(): ChatMessage[] {
    return this.view.filter((m) => (m.role === "user" ? !inDoubt(m) && !notSent(m) : m.index !== undefined));
  }
}
