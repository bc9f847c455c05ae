// The chat's presses as work by key (lib/work.ts): a send and a regenerate act on their thread,
// from the press until the answer streams (or the work failed); a stop acts on its stream. The
// work lives in the query client, so whatever draws the chat again finds it running.
import type { QueryClient } from "@tanstack/react-query";
import { stopStream } from "@/lib/commands/chat";
import type { SessionClient } from "@/lib/session";
import { startWork, workRuns, type WorkOptions } from "@/lib/work";
import { streamsIn, type ChatState } from "./conversations";

/** Sends into a conversation, by its key (a new chat's own, whose thread the send creates). */
export const SEND_WORK = ["chat", "send"] as const;
/** Regenerates in a thread, by its id: the rewind, then the new answer's start. */
export const REGENERATE_WORK = ["chat", "regenerate"] as const;
/** The incognito chat's send: it has one conversation at a time. */
export const INCOGNITO_SEND_WORK = ["chat", "incognito", "send"] as const;

/** Whether a send or a regenerate of the conversation runs: nothing more is sent into it meanwhile. */
export const sendingInto = (qc: QueryClient, key: string) =>
  workRuns(qc, [...SEND_WORK, key]) || workRuns(qc, [...REGENERATE_WORK, key]);

/**
 * Whether a run of the conversation runs: its send or regenerate, until its answer streams, then
 * that answer. Its Send again takes no press meanwhile, wherever it is drawn.
 */
export const runsIn = (qc: QueryClient, s: ChatState, key: string) => streamsIn(s, key) || sendingInto(qc, key);

interface Stop {
  session: SessionClient;
  streamId: string;
}

const stopWork: WorkOptions<Stop, unknown> = {
  key: ["chat", "stop"],
  of: (p) => p.streamId,
  run: (p) => stopStream(p.session, p.streamId),
};

/** Asks the box to stop a stream; asked again while that runs, it does nothing. Failures are ignored. */
export function stopStreamOnce(qc: QueryClient, session: SessionClient, streamId: string): void {
  void startWork(qc, stopWork, { session, streamId });
}
