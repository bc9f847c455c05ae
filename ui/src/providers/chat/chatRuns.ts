// The chat's runs: a send, Send again and a regenerate, each its own run of its conversation with
// its own channel, from the press until its answer has ended, and what the session learns of the
// box along the way.
//
// A message is sent only once what the box held is known; when it is not (the thread's list has
// not come, or a message before it has a fate still open) the thread is read first: the read
// already under way, else reads of its own. Send again asks the box first, and sends nothing when
// it holds the message; a new chat's first message waits for its thread to show in the list.
// Each of those is the one wait before a send (threadReads.ts): the message is drawn waiting, for
// SEND_WAIT_MS at most, and Stop ends the wait at once: nothing goes out. A message whose run
// ended without an answer is asked about until a list of the box tells whether it took it; what a
// few reads cannot tell is "not sent".
//
// A stopped run ends when its stream's last word comes, and at the latest STOP_END_MS after the
// stop reached the box (its stream's start answered, and the stop asked): a last word that never
// comes (lost with its channel, or never said) does not hold its thread. Until the start answers,
// the box may yet be taking the message, and nothing is asked of it. Whatever that stream still
// sends once its run has ended is dropped; a message whose answer had not started is asked about,
// as for any run that ended without an answer; an answer begun is read back and titled, as after
// its "done".
//
// Events are applied in batches. An event of a run that is no longer its conversation's latest
// only finishes that run's own messages: a stopped stream's late "done" never ends a newer answer,
// never clears `isStreaming` and never starts a re-read or titling.
//
// Framework-free: the hook gives it the box's calls, the reducer's dispatch and the latest state,
// and decides when a press may start one (chatWork.ts).
import type { StartStreamArgs, StreamEvent } from "@/lib/commands/chat";
import { waitFor } from "@/lib/chat/fate";
import { finishStreaming, type Asked, type ChatMessage } from "@/lib/chat/messages";
import { tellsOf, threadOf, viewOf, type ChatAction } from "./conversations";
import { applyBatch, newRun, type Queued, type Run, type Titling } from "./streamBatch";
import { failText } from "./threadActions";
import { ThreadReads, pause, type ReadsIO } from "./threadReads";

/** The longest a stopped run waits for its stream's last word before it ends all the same. */
export const STOP_END_MS = 5_000;

/** A send into a conversation. */
export interface Send {
  key: string;
  /** The message not sent that this sends again. */
  again?: string;
  content: string;
  ids: string[];
  reasoning: boolean;
  search: boolean;
}

/** A regenerate: the thread rewound to its question at `toIndex`, which is sent again. */
export interface Regenerate extends Asked {
  threadId: string;
}

export interface RunsIO extends Pick<ReadsIO, "list" | "dispatch" | "latest" | "ended" | "pause"> {
  createThread(): Promise<{ id: string }>;
  /** Opens a channel whose events go to `onEvent` and starts a chat stream into it; `started` gives its id. */
  startStream(
    args: Omit<StartStreamArgs, "timeZone">,
    onEvent: (ev: StreamEvent) => void,
  ): { channel: { close(): void }; started: Promise<string> };
  /** Asks the box to stop a stream, once; failures are ignored. */
  stopStream(streamId: string): void;
  rewind(threadId: string, toIndex: number): Promise<unknown>;
  /** Reads the thread list again; its failure shows nothing (the promise ends all the same). */
  refreshThreads(): Promise<void>;
  /** Names a thread created by a first send here (then reads the thread list again). */
  title(t: Titling): Promise<void>;
  /** The chosen model. */
  model(): string | null;
  /** An event of a run came: it is queued, and its batch applied by `applyEvents`. */
  event(ev: StreamEvent, run: Run): void;
}

const localUser = (content: string, attachmentIds?: string[]): ChatMessage => {
  const m: ChatMessage = { id: `user-${Date.now()}`, role: "user", content, isStreaming: false };
  if (attachmentIds && attachmentIds.length > 0) m.attachmentIds = attachmentIds;
  return m;
};

/** Why a send waited in vain: what the box held could not be learnt, so its copy could not be told. */
const NOT_LEARNT = {
  late: "Could not send that message: this chat's messages did not load in time.",
  unread: "Could not send that message: this chat's messages could not be read.",
  paged: "Could not send that message: this chat is too long to tell whether the box holds it.",
};

export class ChatRuns {
  /** The runs not finished, by generation: their channel, stream id and answers. */
  readonly runs = new Map<number, Run>();
  /** The threads created by a first send here and awaiting their title, by id. */
  readonly titling = new Map<string, Titling>();
  /** The reads of threads, the settling of messages' fate and the wait before a send. */
  readonly reads: ThreadReads;
  /** The reasoning and web-search choices of the latest send, for regenerates and Send again. */
  choices = { reasoning: false, search: false };
  /** The stopped runs ended by their bound: what their streams still send is dropped. */
  private readonly abandoned = new WeakSet<Run>();

  constructor(private readonly io: RunsIO) {
    this.reads = new ThreadReads({ ...io, runs: { current: this.runs } });
  }

  /** The new run of a conversation that `begin` started, with the local message it sends. */
  private beginRun(begin: ChatAction & { type: "send" | "sendAgain" | "regenerate" }, localId: string): Run {
    const next = this.io.dispatch(begin);
    const run = newRun(next.conversations[begin.key].run!.gen, begin.key);
    run.localId = localId;
    this.runs.set(run.gen, run);
    return run;
  }

  /** A run ended before its answer started: the box, read after that, says whether it took the message. */
  private failed(run: Run, error: string | null) {
    this.runs.delete(run.gen);
    this.io.dispatch({ type: "sendFailed", gen: run.gen, key: run.key, error, localId: run.localId });
    void this.reads.settle(run.key);
  }

  /** Starts the stream of a run; its id. A stop pressed before the id arrived is carried out then. */
  private async startRun(threadId: string, content: string, attachmentIds: string[], run: Run): Promise<string> {
    const { channel, started } = this.io.startStream(
      {
        threadId,
        content,
        modelId: this.io.model() ?? undefined,
        attachmentIds: attachmentIds.length > 0 ? attachmentIds : undefined,
        enableReasoning: this.choices.reasoning || undefined,
        enableSearch: this.choices.search || undefined,
      },
      (ev) => {
        if (ev && typeof ev === "object" && !this.abandoned.has(run)) this.io.event(ev, run);
      },
    );
    run.channel = channel;
    let sid: string;
    try {
      sid = await started;
    } catch (e) {
      // No stream: its channel will carry nothing.
      channel.close();
      throw e;
    }
    run.streamId = sid;
    if (run.stopped.signal.aborted) this.stopAsked(run, sid);
    return sid;
  }

  /** The box is asked to stop the stream of a stopped run: its last word comes, or the run ends at its bound. */
  private stopAsked(run: Run, sid: string) {
    this.io.stopStream(sid);
    void (this.io.pause ?? pause)(STOP_END_MS, this.io.ended).then(() => this.abandon(run));
  }

  /**
   * A new chat's thread made for the send of `run`: its whole record is the thread's from now on, and
   * the send waits (at most its bound, and until Stop) for the thread to show in the list.
   */
  private async newThread(run: Run, content: string): Promise<string> {
    const { id: threadId } = await this.io.createThread();
    this.io.dispatch({ type: "created", from: run.key, threadId });
    run.key = threadId;
    this.titling.set(threadId, { threadId, source: content, buffer: "" });
    // The new thread shows in the list before its answer (its failure shows nothing). The box has
    // made it: it is listed whatever Stop did, which ends only the wait for that.
    const listed = this.io.refreshThreads().catch(() => {});
    await this.reads.waitBeforeSend(() => listed, run.stopped.signal);
    return threadId;
  }

  /** A send: ends once its answer streams, or it failed. */
  async send({ key, again, content, ids, reasoning, search }: Send): Promise<void> {
    const local = again === undefined ? localUser(content, ids) : null;
    const localId = local?.id ?? again!;
    const run = this.beginRun(local ? { type: "send", key, local } : { type: "sendAgain", key, id: localId }, localId);
    // What the message waits for was decided as it was drawn waiting.
    const wait = waitFor(viewOf(this.io.latest.current, key), localId);
    try {
      const threadId = wait === "thread" ? await this.newThread(run, content) : threadOf(key)!;
      if (wait === "list" || wait === "check") {
        // What the box held must be known, so that the message's copy is told from another of its
        // text; a message not sent goes again only when the box, asked now, does not hold it.
        const learnt = await this.reads.waitBeforeSend(
          (ended) => this.reads.learn(threadId, wait === "check", ended),
          run.stopped.signal,
        );
        if (learnt.end === "late" || (learnt.end === "done" && !learnt.value)) {
          const paged = this.io.latest.current.conversations[threadId]?.paged;
          this.failed(run, NOT_LEARNT[learnt.end === "late" ? "late" : paged ? "paged" : "unread"]);
          return;
        }
        // Where the box's first page cannot show whether it holds the message, nothing goes out.
        if (wait === "check" && !tellsOf(this.io.latest.current, threadId, localId)) {
          this.failed(run, NOT_LEARNT.paged);
          return;
        }
        // The box holds the message sent again: its copy stands in its place, and nothing goes out.
        if (!viewOf(this.io.latest.current, key).some((m) => m.id === localId)) {
          this.failed(run, null);
          return;
        }
      }
      // Stopped before it was sent: it never was.
      if (run.stopped.signal.aborted) {
        this.failed(run, null);
        return;
      }
      this.io.dispatch({ type: "sending", key: threadId, localId });
      this.choices = { reasoning, search };
      await this.startRun(threadId, content, ids, run);
    } catch (e) {
      this.failed(run, failText(e, "Could not send that message."));
    }
  }

  /** A regenerate: the rewind, then its question sent again; ends once the answer streams, or it failed. */
  async regenerate({ threadId, toIndex, content, attachmentIds }: Regenerate): Promise<void> {
    this.io.dispatch({ type: "rewinding", key: threadId });
    try {
      await this.io.rewind(threadId, toIndex);
    } catch (e) {
      this.io.dispatch({ type: "rewindFailed", key: threadId, error: failText(e, "Could not try that reply again.") });
      return;
    }
    const again = localUser(content, attachmentIds);
    this.io.dispatch({ type: "rewound", key: threadId, toIndex, local: again });
    const run = this.beginRun({ type: "regenerate", key: threadId }, again.id);
    try {
      await this.startRun(threadId, content, attachmentIds ?? [], run);
      if (!run.stopped.signal.aborted && !run.finished) this.io.dispatch({ type: "started", gen: run.gen });
    } catch (e) {
      this.failed(run, failText(e, "Could not try that reply again."));
    }
  }

  /** Stop in a conversation: its answer ends at once, and the box is asked to stop it, once per run. */
  stop(key: string): void {
    const gen = this.io.latest.current.conversations[key]?.run?.gen;
    const run = gen === undefined ? undefined : this.runs.get(gen);
    this.io.dispatch({ type: "stop", key });
    // A stop pressed before the id arrived is asked when it comes.
    if (!run || run.stopped.signal.aborted) return;
    run.stopped.abort();
    if (run.streamId) this.stopAsked(run, run.streamId);
  }

  /** A stopped run whose stream's last word has not come: it ends here. */
  private abandon(run: Run) {
    if (run.finished || this.runs.get(run.gen) !== run) return;
    run.finished = true;
    this.abandoned.add(run);
    run.channel?.close();
    if (run.answer === undefined) {
      this.failed(run, null);
      return;
    }
    this.runs.delete(run.gen);
    const shown = viewOf(this.io.latest.current, run.key);
    const view = finishStreaming(shown, run.ownIds);
    this.io.dispatch({ type: "events", views: view === shown ? {} : { [run.key]: view }, ended: [run.gen] });
    if (this.io.latest.current.conversations[run.key]?.run?.gen === run.gen) this.afterDone(run, false);
  }

  /** Applies a batch of queued events, then what their ends ask for. */
  applyEvents(queued: Queued[]): void {
    const batch = queued.filter((q) => !this.abandoned.has(q.run));
    const s = this.io.latest.current;
    const out = applyBatch(
      (key) => viewOf(s, key),
      batch,
      (key) => s.conversations[key]?.run?.gen,
      this.titling,
    );
    // A finished run takes no stop.
    for (const { run } of batch) if (run.finished) this.runs.delete(run.gen);
    this.io.dispatch({ type: "events", views: out.views, ended: out.ended, errors: out.errors });
    for (const run of out.unanswered) this.failed(run, null);
    // The reads that tell the fate of a message without an answer read its thread as well.
    for (const run of out.done) this.afterDone(run, out.unanswered.includes(run));
    // An answer cut mid-way: the open thread's list gives its question its copy, as after an end.
    for (const run of out.cut)
      if (run.key === this.io.latest.current.active) void this.reads.read(run.key).catch(() => {});
  }

  /** After a run's "done": the open thread read again (unless `settling` reads it), the run's thread titled. */
  private afterDone(run: Run, settling: boolean) {
    const active = this.io.latest.current.active;
    const threadId = threadOf(active);
    if (!threadId) return;
    if (!settling || threadId !== run.key) void this.reads.read(threadId).catch(() => {});
    // A thread is titled by its own run's "done", when that comes while it is open.
    const t = this.titling.get(run.key);
    if (t && run.key === active) {
      this.titling.delete(run.key);
      void this.io.title(t);
    } else {
      void this.io.refreshThreads();
    }
  }
}
