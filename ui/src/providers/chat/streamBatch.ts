// One run (a send or a regenerate) and how a batch of its stream events changes the messages.
// The messages shown are the open thread's: only a run of that thread changes them. An event of a
// run that is no longer its thread's latest only finishes that run's own messages: a stopped
// stream's late "done" never ends a newer answer and never starts a re-read or titling.
import type { Channel } from "@/lib/ipc";
import type { StreamEvent } from "@/lib/commands/chat";
import { TITLE_BUFFER_MAX, applyMessageEvent, finishStreaming, type ChatMessage } from "@/lib/chat/messages";
import { conversation, type RunState } from "./runState";

export interface Run {
  gen: number;
  threadId: string | null;
  ownIds: Set<string>;
  streamId: string | null;
  stopRequested: boolean;
  finished: boolean;
  channel: Channel<StreamEvent> | null;
}

export const newRun = (gen: number, threadId: string | null): Run => ({
  gen,
  threadId,
  ownIds: new Set(),
  streamId: null,
  stopRequested: false,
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
  list: ChatMessage[];
  /** The runs whose answer ended ("end", "done" or "error") while they were their thread's latest. */
  ended: number[];
  /** The text of an "error" event of the open thread's latest run, if one came. */
  error?: string;
  /** The runs whose "done" came while they were their thread's latest, in order. */
  done: number[];
}

/**
 * Applies a batch of events to the open thread's messages. `runs` are each conversation's latest
 * runs and `activeThreadId` the open thread. Besides the messages it keeps each run's books: the
 * ids of its answers, whether it has finished (its channel closes at "done" or "error"), and the
 * title buffer of `titling`.
 */
export function applyBatch(
  list: ChatMessage[],
  batch: readonly Queued[],
  runs: RunState["runs"],
  activeThreadId: string | null,
  titling: Titling | null,
): BatchOutcome {
  const out: BatchOutcome = { list, ended: [], done: [] };
  for (const { run, ev } of batch) {
    const latest = runs[conversation(run.threadId)]?.gen === run.gen;
    const shown = run.threadId !== null && run.threadId === activeThreadId;
    const id = typeof ev.message_id === "string" ? ev.message_id : undefined;
    const terminal = ev.type === "done" || ev.type === "error" || ev.type === "end";
    if (terminal) run.finished = true;
    if (ev.type === "done" || ev.type === "error") run.channel?.close();
    if (!latest) {
      // A superseded stream may only finish its own message, and only where it is shown.
      if (!shown) continue;
      if (terminal) out.list = finishStreaming(out.list, run.ownIds);
      else if (ev.type !== "start" && id && run.ownIds.has(id))
        out.list = applyMessageEvent(out.list, ev, { reasoning: true });
      continue;
    }
    switch (ev.type) {
      case "start":
        if (!id) continue;
        run.ownIds.add(id);
        break;
      case "stream": {
        const t = titling;
        if (t?.threadId === run.threadId && typeof ev.content === "string" && t.buffer.length < TITLE_BUFFER_MAX) {
          t.buffer = (t.buffer + ev.content).slice(0, TITLE_BUFFER_MAX);
        }
        break;
      }
      case "end":
        out.ended.push(run.gen);
        break;
      case "done":
        out.ended.push(run.gen);
        out.done.push(run.gen);
        break;
      case "error":
        out.ended.push(run.gen);
        if (shown) {
          out.error = typeof ev.error === "string" && ev.error ? ev.error : "stream error";
          out.list = finishStreaming(out.list, run.ownIds);
        }
        continue;
    }
    // An answer belongs in the thread it was asked in.
    if (shown) out.list = applyMessageEvent(out.list, ev, { reasoning: true });
  }
  return out;
}
