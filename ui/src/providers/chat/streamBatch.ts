// One run (a send or a regenerate) and how a batch of its stream events changes the views. A run's
// events change its own conversation's view, whether or not the person is there, so that nothing
// streamed is missing when they come back. An event of a run that is no longer its conversation's
// latest only finishes that run's own messages: a stopped stream's late "done" never ends a newer
// answer and never starts a re-read or titling.
import type { StreamEvent } from "@/lib/commands/chat";
import { markAnswered } from "@/lib/chat/fate";
import {
  TITLE_BUFFER_MAX,
  applyMessageEvent,
  finishStreaming,
  restartAnswer,
  updateMessage,
  type ChatMessage,
} from "@/lib/chat/messages";

export interface Run {
  gen: number;
  /** Its conversation: the thread, or the new chat until the send has created the thread. */
  key: string;
  /** The local user message it sends. */
  localId?: string;
  /** Its answer's id, once the answer started: the box took its message. */
  answer?: string;
  /** The answers it streams into its conversation's view (only while it is that conversation's latest run). */
  ownIds: Set<string>;
  streamId: string | null;
  /** Aborted by Stop: a wait before the send ends, and a stream started later is stopped. */
  stopped: AbortController;
  finished: boolean;
  /** Its stream's channel, closed when the stream ends. */
  channel: { close(): void } | null;
}

export const newRun = (gen: number, key: string): Run => ({
  gen,
  key,
  ownIds: new Set(),
  streamId: null,
  stopped: new AbortController(),
  finished: false,
  channel: null,
});

export interface Queued {
  type: string;
  run: Run;
  ev: StreamEvent;
}

/** The thread a send created, awaiting its title, and the answer text streamed since. */
export interface Titling {
  threadId: string;
  source: string;
  buffer: string;
}

export interface BatchOutcome {
  /** The views the batch changed, by conversation. */
  views: Record<string, ChatMessage[]>;
  /** The runs whose answer ended ("end", "done" or "error") while they were their conversation's latest. */
  ended: number[];
  /** The text of each "error" event of a conversation's latest run, by conversation. */
  errors: Record<string, string>;
  /** The runs whose "done" came while they were their conversation's latest, in order. */
  done: Run[];
  /** The runs that ended before an answer started: whether the box took their message is to be read. */
  unanswered: Run[];
  /** The runs whose answer was cut by an error after it began, while they were their conversation's latest. */
  cut: Run[];
}

/**
 * Applies a batch of events to the views of their runs' conversations (`viewOf` gives each one's
 * view; `latestGen` the generation of each one's latest run). Besides the messages it keeps each
 * run's books: the ids of its answers, whether it has finished (its channel closes at "done" or
 * "error"), and the title buffer of the thread awaiting its title (`titling`, by thread).
 */
export function applyBatch(
  viewOf: (key: string) => ChatMessage[],
  batch: readonly Queued[],
  latestGen: (key: string) => number | undefined,
  titling: ReadonlyMap<string, Titling>,
): BatchOutcome {
  const out: BatchOutcome = { views: {}, ended: [], errors: {}, done: [], unanswered: [], cut: [] };
  const changed = new Map<string, ChatMessage[]>();
  const view = (key: string) => changed.get(key) ?? viewOf(key);
  for (const { run, ev } of batch) {
    const key = run.key;
    const latest = latestGen(key) === run.gen;
    const id = typeof ev.message_id === "string" ? ev.message_id : undefined;
    const terminal = ev.type === "done" || ev.type === "error" || ev.type === "end";
    // Ended before an answer started (an error status, a cut or a stop before any event): the box
    // may or may not have stored the message; its list, read after the end, tells.
    if (terminal && !run.finished && run.answer === undefined && run.localId) out.unanswered.push(run);
    if (terminal) run.finished = true;
    if (ev.type === "done" || ev.type === "error") run.channel?.close();
    if (ev.type === "start" && id && run.answer === undefined) {
      run.answer = id;
      if (run.localId) changed.set(key, markAnswered(view(key), run.localId, id));
    }
    if (!latest) {
      // A superseded stream may only finish its own messages.
      if (terminal) changed.set(key, finishStreaming(view(key), run.ownIds));
      else if (ev.type !== "start" && id && run.ownIds.has(id))
        changed.set(key, applyMessageEvent(view(key), ev, { reasoning: true }));
      continue;
    }
    switch (ev.type) {
      case "start":
        if (!id) continue;
        // A copy of the answer that a list brought before this event is the stream's to fill.
        if (!run.ownIds.has(id)) changed.set(key, restartAnswer(view(key), id));
        run.ownIds.add(id);
        break;
      case "stream": {
        const t = titling.get(key);
        if (t && typeof ev.content === "string" && t.buffer.length < TITLE_BUFFER_MAX) {
          t.buffer = (t.buffer + ev.content).slice(0, TITLE_BUFFER_MAX);
        }
        break;
      }
      case "end":
        out.ended.push(run.gen);
        break;
      case "done":
        out.ended.push(run.gen);
        out.done.push(run);
        break;
      case "error":
        out.ended.push(run.gen);
        if (run.answer !== undefined) out.cut.push(run);
        out.errors[key] = typeof ev.error === "string" && ev.error ? ev.error : "stream error";
        changed.set(key, finishStreaming(view(key), run.ownIds));
        continue;
    }
    changed.set(key, applyMessageEvent(view(key), ev, { reasoning: true }));
    // The answer knows its question: Regenerate repeats that one, and only while it stands before it.
    // A list merged since the box stored the question may have put its copy in its place already.
    if (ev.type === "start" && id && run.localId) {
      const localId = run.localId;
      const question = view(key).find((m) => m.id === localId || m.localId === localId)?.id ?? localId;
      changed.set(
        key,
        updateMessage(view(key), id, (m) => (m.question === question ? m : { ...m, question })),
      );
    }
  }
  for (const [key, list] of changed) if (list !== viewOf(key)) out.views[key] = list;
  return out;
}
