// A small model of the box's chat thread, and a page driven against it: the chat's real runs,
// reducer and reads (chatRuns.ts, conversations.ts, threadReads.ts), with every call to the box,
// every pause and every frame a task that a history runs in an order of its own. The property test
// beside it (chatModel.test.ts) checks what the person sees against what the box holds.
import type { StreamEvent } from "@/lib/commands/chat";
import { inDoubt, notSent } from "@/lib/chat/fate";
import type { ChatMessage } from "@/lib/chat/messages";
import { chatReducer, initialChatState, streamsIn, threadOf, viewOf, type ChatAction } from "./conversations";
import { ChatRuns } from "./chatRuns";
import type { Queued } from "./streamBatch";

export const THREAD = "t1";

/** A message the box holds: `origin` is who wrote it (the page's local id, "device", or "before"); `at` when. */
export interface Stored {
  id: string;
  role: "user" | "assistant";
  content: string;
  index: number;
  origin: string;
  at: number;
}

/** How the box treats a message the page asks it to take. */
export interface Reply {
  /** Its stream's start is refused (the message may still be stored). */
  start: "ok" | "fails";
  /** The box stores the message at once, late (a task of its own), or never. */
  store: "now" | "late" | "never";
  /** Its stream: an answer, an error before any (a refusal), or a cut before any event. */
  ends: "answer" | "refused" | "cut";
  /** The answer's record is made when it starts, or when it ends. */
  record: "start" | "end";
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
  events: (() => StreamEvent)[];
  onEvent: (ev: StreamEvent) => void;
  answer?: { id: string; stored?: Stored; content: string };
  origin: string;
  content: string;
  reply: Reply;
  stopped: boolean;
}

/**
 * A list of the thread: `held`, what the box held when it read it (at its time `at`); `quiet`,
 * nothing of the page's ran when it was asked nor when the box read it; `asked`, the step that asked
 * it; `answered`, the step at which the page got it.
 */
export interface Listed {
  read: number;
  held?: Stored[];
  at?: number;
  quiet: boolean;
  asked: number;
  answered?: number;
}

export class Box {
  list: Stored[] = [];
  /** Whether the thread exists: a new chat's is made by the page's first send. */
  made: boolean;
  private clock = 0;
  private ids = 0;

  /** A thread of `history`; null: none yet, a new chat's. */
  constructor(history: [role: "user" | "assistant", content: string][] | null) {
    this.made = history !== null;
    for (const [role, content] of history ?? []) this.store(role, content, "before");
    this.first = this.list.slice();
  }

  /** Every user message the box has stored, at any time. */
  readonly everStored: Stored[] = [];

  store(role: "user" | "assistant", content: string, origin: string, id = `b${++this.ids}`): Stored {
    const m: Stored = { id, role, content, index: this.list.length, origin, at: ++this.clock };
    this.list.push(m);
    if (role === "user") this.everStored.push(m);
    return m;
  }

  newId = () => `b${++this.ids}`;
  now = () => this.clock;

  rewind(toIndex: number) {
    this.list = this.list.filter((m) => m.index < toIndex);
  }

  /** How many user messages of `content` it held to begin with. */
  before = (content: string) => this.first.filter((m) => m.role === "user" && m.content === content).length;
  private first: Stored[] = [];

  /** How many user messages of `content` it holds. */
  count = (content: string) => this.list.filter((m) => m.role === "user" && m.content === content).length;
}

export const asViewed = (held: readonly Stored[]): ChatMessage[] =>
  held.map((m) => ({ id: m.id, role: m.role, content: m.content, isStreaming: false, index: m.index }));

/** A page with the chat's runs against a box, each call and pause a task of the history's. */
export class ModelPage {
  readonly latest = { current: initialChatState };
  readonly runs: ChatRuns;
  tasks: Task[] = [];
  /** The lists asked, by read number. */
  readonly lists = new Map<number, Listed>();
  /** The page's messages written, by local id: their text and when the box first got them. */
  readonly written = new Map<string, { content: string; got?: number }>();
  /** Device writes, by text. */
  readonly deviceWrites = new Map<string, number>();
  /** The presses whose work runs (a send, Send again or regenerate until its answer streams). */
  works = 0;
  /** The last step at which anything of the page's ran. */
  busyAt = 0;
  step = 0;
  /** How the box treats the next message it is asked to take. */
  reply: Reply = { start: "ok", store: "now", ends: "answer", record: "start" };
  /** How the box answers the next rewind. */
  rewindMode: "ok" | "unreadable" | "fails" = "ok";
  private served = new Map<string, Served>();
  private queued: Queued[] = [];
  private sids = 0;

  constructor(readonly box: Box) {
    const dispatch = (a: ChatAction) => (this.latest.current = chatReducer(this.latest.current, a));
    this.runs = new ChatRuns({
      dispatch,
      latest: this.latest,
      ended: new AbortController().signal,
      list: () => this.listed(),
      pause: (_ms, ended) =>
        new Promise<void>((resolve) => {
          if (ended.aborted) return;
          const t = this.task("pause", () => resolve());
          ended.addEventListener("abort", () => this.drop(t), { once: true });
        }),
      createThread: () =>
        new Promise((resolve, reject) =>
          this.task("thread made", (fail) => {
            if (fail) return reject(new Error("HTTP 500"));
            this.box.made = true;
            resolve({ id: THREAD });
          }),
        ),
      startStream: (args, onEvent) => this.started(args.content, onEvent),
      stopStream: (sid) => this.stopped(sid),
      rewind: (_threadId, toIndex) => this.rewound(toIndex),
      // A failed list of threads changes nothing and shows nothing: it ends all the same.
      refreshThreads: () => new Promise((resolve) => this.task("thread list", () => resolve())),
      title: () => Promise.resolve(),
      model: () => null,
      event: (ev, run) => this.queue({ type: String(ev.type), run, ev }),
    });
    if (box.made) dispatch({ type: "open", key: THREAD });
  }

  private task(kind: string, run: (fail: boolean) => void, of?: string): Task {
    const t = { kind, run, of };
    this.tasks.push(t);
    return t;
  }

  private drop(t: Task) {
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

  /** The conversation the person is in: the thread, or the new chat until its first send made it. */
  get key(): string {
    return this.latest.current.active;
  }

  get view(): ChatMessage[] {
    return viewOf(this.latest.current, this.key);
  }

  /** Nothing of the page's runs: no run, no press's work, no event on its way, no message waiting. */
  get idle(): boolean {
    return (
      this.runs.runs.size === 0 &&
      this.works === 0 &&
      this.queued.length === 0 &&
      this.served.size === 0 &&
      !this.view.some((m) => m.fate?.is === "waiting")
    );
  }

  private listed(): Promise<ChatMessage[]> {
    const listed: Listed = { read: this.latest.current.seq, quiet: this.idle, asked: this.step };
    this.lists.set(listed.read, listed);
    return new Promise((resolve, reject) => {
      this.task("list read", (fail) => {
        if (!fail)
          Object.assign(listed, { held: this.box.list.slice(), at: this.box.now(), quiet: listed.quiet && this.idle });
        this.task("list answered", () => {
          if (!listed.held) return reject(new Error("network"));
          listed.answered = this.step;
          resolve(asViewed(listed.held));
        });
      });
    });
  }

  /** The box takes a stream's start: the message being sent is the one drawn sending. */
  private started(content: string, onEvent: (ev: StreamEvent) => void) {
    const origin = this.view.find((m) => m.fate?.is === "sending")?.id ?? "unknown";
    const reply = this.reply;
    const sid = `s${++this.sids}`;
    const started = new Promise<string>((resolve, reject) => {
      this.task("stream start", () => {
        const w = this.written.get(origin);
        if (w && w.got === undefined) w.got = this.box.now();
        if (reply.store === "now") this.box.store("user", content, origin);
        if (reply.store === "late") this.task("late store", () => this.box.store("user", content, origin), origin);
        if (reply.start === "fails") return reject(new Error("HTTP 503"));
        const s: Served = { events: [], onEvent, origin, content, reply, stopped: false };
        if (reply.ends === "answer") {
          const id = this.box.newId();
          s.answer = { id, content: "" };
          s.events.push(
            () => {
              if (reply.record === "start") s.answer!.stored = this.box.store("assistant", "", origin, id);
              return { type: "start", message_id: id };
            },
            () => this.streamed(s, `About ${content}`),
            () => this.ended(s),
          );
        } else
          s.events.push(() => ({
            type: "error",
            error_code: reply.ends === "cut" ? "transport" : "upstream_error",
            error: reply.ends === "cut" ? "Stream interrupted" : "HTTP 500",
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

  /** The answer ends: its record is made now if it was not when it started. */
  private ended(s: Served): StreamEvent {
    const a = s.answer!;
    if (!a.stored) a.stored = this.box.store("assistant", a.content, s.origin, a.id);
    return { type: "done", message_id: a.id };
  }

  /** The next event of stream `sid` is a task of its own. */
  private next(sid: string) {
    const s = this.served.get(sid)!;
    const make = s.events.shift();
    if (!make) {
      this.served.delete(sid);
      return;
    }
    this.task("stream event", () => {
      const ev = make();
      s.onEvent(ev);
      this.next(sid);
    });
  }

  /** Stop: the box ends the stream with "done" (an answer begun keeps what it has). */
  private stopped(sid: string) {
    const s = this.served.get(sid);
    if (!s || s.stopped) return;
    s.stopped = true;
    const begun = s.answer && s.events.length < 3;
    s.events = [begun ? () => this.ended(s) : () => ({ type: "done" })];
  }

  private rewound(toIndex: number): Promise<unknown> {
    const mode = this.rewindMode;
    return new Promise((resolve, reject) =>
      this.task("rewind", () => {
        if (mode !== "fails") this.box.rewind(toIndex);
        if (mode === "ok") resolve(null);
        else
          reject(new Error(mode === "fails" ? "HTTP 500" : "Failed to parse response: error decoding response body"));
      }),
    );
  }

  /** The page's queue of events: an end is applied at once, the rest at the next frame (a task). */
  private queue(q: Queued) {
    this.queued.push(q);
    if (q.type === "done" || q.type === "error" || q.type === "end") this.flush();
    else if (this.queued.length === 1) this.task("frame", () => this.flush());
  }

  private flush() {
    const batch = this.queued;
    if (batch.length === 0) return;
    this.queued = [];
    this.runs.applyEvents(batch);
  }

  /** A press's work: counted until it ends, as the page's work runs. */
  private work(p: Promise<void>) {
    this.works++;
    void p.finally(() => this.works--);
  }

  /** Whether the composer takes a send, and Send again or Regenerate a press. */
  get canSend() {
    return !streamsIn(this.latest.current, this.key) && this.works === 0;
  }

  send(content: string, reply: Reply) {
    if (!this.canSend) return;
    this.reply = reply;
    this.work(this.runs.send({ key: this.key, content, ids: [], reasoning: false, search: false }));
  }

  /** Send again on the `pick`th message not sent; a late store of it the box still holds back lands or is lost first. */
  sendAgain(pick: number, reply: Reply, lands: boolean) {
    const unsent = this.view.filter(notSent);
    if (!this.canSend || unsent.length === 0) return;
    const m = unsent[pick % unsent.length];
    this.settleLate(m.id, lands);
    this.reply = reply;
    this.work(
      this.runs.send({ key: this.key, again: m.id, content: m.content, ids: [], reasoning: false, search: false }),
    );
  }

  /** A late store of message `id` still to come lands now, or is lost (the box's second copy is no one's to tell). */
  private settleLate(id: string, lands: boolean) {
    for (const t of this.tasks.filter((x) => x.of === id)) {
      this.drop(t);
      if (lands) t.run(false);
    }
  }

  /** Regenerate on the `pick`th answer drawn with its actions. */
  regenerate(pick: number, reply: Reply, rewind: "ok" | "unreadable" | "fails") {
    const answers = this.view.filter((m) => m.role !== "user" && !m.isStreaming && m.content !== "");
    if (!this.canSend || answers.length === 0 || this.key !== THREAD) return;
    const from = this.view.indexOf(answers[pick % answers.length]);
    const target = this.view
      .slice(0, from)
      .reverse()
      .find((m) => m.role === "user");
    if (!target || target.index === undefined) return;
    this.reply = reply;
    this.rewindMode = rewind;
    this.work(this.runs.regenerate({ threadId: THREAD, toIndex: target.index, content: target.content }));
  }

  stop() {
    if (streamsIn(this.latest.current, this.key)) this.runs.stop(this.key);
  }

  reopen() {
    if (threadOf(this.key)) void this.runs.reads.read(THREAD, "Could not open that chat.").catch(() => {});
  }

  /** Another device of the account: rewinds the thread, and writes (and is answered). */
  device(rewindTo: number | null, content: string | null, answered: boolean) {
    if (!this.box.made) return;
    if (rewindTo !== null) this.box.rewind(rewindTo % (this.box.list.length + 1));
    if (content === null) return;
    this.box.store("user", content, "device");
    this.deviceWrites.set(content, (this.deviceWrites.get(content) ?? 0) + 1);
    if (answered) this.box.store("assistant", `About ${content}`, "device");
  }

  /** Takes note of the messages this page wrote (a send, a regenerate's question), as they show. */
  notice() {
    for (const m of this.view)
      if (m.role === "user" && m.index === undefined && !this.written.has(m.id))
        this.written.set(m.id, { content: m.content });
  }

  /** How many times a text was written, here or by another device. */
  writes(content: string): number {
    const here = [...this.written.values()].filter((w) => w.content === content).length;
    return here + (this.deviceWrites.get(content) ?? 0) + this.box.before(content);
  }

  /** The messages drawn as sent: the box's and this page's not in doubt nor not sent (answers streamed here and never read back aside). */
  drawnAsSent(): ChatMessage[] {
    return this.view.filter((m) => (m.role === "user" ? !inDoubt(m) && !notSent(m) : m.index !== undefined));
  }
}
