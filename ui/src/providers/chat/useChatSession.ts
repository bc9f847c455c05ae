// The signed-in user's saved conversations: the thread list, the open thread's messages, the
// answer that is streaming in, and the operations on them.
//
// A conversation is a saved thread, or a new chat until its first send has created its thread;
// each New chat is a conversation of its own. Every action carries the conversation it was drawn
// for: a send and Stop the one the composer is in, a message's Regenerate (and Send again) the one
// whose view holds that message, never merely the one open now. What happens to a conversation's
// work stays with it: its answer streams into its own view, and its errors (and a message the box
// did not take) wait there until the person has been there to see them. Each conversation is one
// record (conversations.ts): its view, what the box said of it last in the order it was asked plus
// what was sent and streamed since; its run; its error. A view that matters to no one (not shown,
// not streaming, holding nothing the box has not confirmed) is let go and read again when opened.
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
// Each send or regenerate is its own run of its conversation, with its own channel. Events are
// applied in batches (one per animation frame). An event of a run that is no longer its
// conversation's latest only finishes that run's own messages: a stopped stream's late "done"
// never ends a newer answer, never clears `isStreaming` and never starts a re-read or titling.
//
// A send and a regenerate are work of their conversation (chatWork.ts): while one runs, nothing
// more is sent into it, whichever page drew the control that started it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import * as chat from "@/lib/commands/chat";
import type { StreamEvent } from "@/lib/commands/chat";
import { notSent } from "@/lib/chat/fate";
import { messageFromView, type ChatMessage } from "@/lib/chat/messages";
import { MessageStore } from "@/lib/chat/messageStore";
import { StreamQueue } from "@/lib/chat/streamQueue";
import type { TextAheadListener } from "@/lib/chat/textAhead";
import { useLatestState } from "@/hooks/useLatestState";
import { startWork, type WorkOptions } from "@/lib/work";
import { REGENERATE_WORK, SEND_WORK, regeneratingIn, runsIn, sendingInto, stopStreamOnce } from "./chatWork";
import { useWorkChanges } from "@/hooks/useWork";
import {
  holding,
  shownError,
  shownOpenError,
  streamsAnywhere,
  streamsIn,
  threadOf,
  unsentNewChats,
  useConversations,
  viewOf,
  type ChatAction,
} from "./conversations";
import { applyBatch, newRun, type Queued, type Run, type Titling } from "./streamBatch";
import { failText, titleThread, useThreadActions, type ThreadActions } from "./threadActions";
import { ThreadReads } from "./threadReads";
import { useThreadList, type ThreadList } from "./useThreadList";
import { useTimeZoneWarmUp } from "./useTimeZoneWarmUp";
import { useSessionClient } from "@/providers/SessionHome";

export interface ChatSession extends ThreadList, ThreadActions {
  /** The drawn conversation's messages; read with `useMessageIds` and `useStoredMessage`. */
  messageStore: MessageStore;
  /** The open conversation's answer streams. */
  isStreaming: boolean;
  /** An answer streams in any conversation. */
  anyStreaming: boolean;
  /** A send or a regenerate of the open conversation runs, until its answer streams: it takes no send. */
  sending: boolean;
  /** A regenerate of the open thread runs: its Regenerate takes no press. */
  regenerating: boolean;
  /** A run of the drawn conversation runs (its send, its regenerate or its answer): its Send again takes no press. */
  running: boolean;
  /** The error of the open conversation's work. */
  error: string | null;
  /** Why the open thread's list could not be read: it shows nothing of it until `retryOpen` reads it. */
  openError: string | null;
  /** A list of the open thread is being read. */
  reading: boolean;
  activeThreadId: string | null;
  modelId: string | null;
  /**
   * Sends into the open conversation; the promise ends once the answer streams (or the send
   * failed). Null, sending nothing, while a send or a regenerate of it runs.
   */
  sendMessage(
    content: string,
    attachmentIds?: string[],
    enableReasoning?: boolean,
    enableSearch?: boolean,
  ): Promise<void> | null;
  stop(): void;
  /**
   * Regenerates the answer to the user message before `messageId`, in the thread whose view holds
   * that message (without one, the last of the drawn thread); null when that does nothing.
   */
  regenerate(messageId?: string): Promise<void> | null;
  /** Sends a message the box did not take again, in its own conversation; null when it can't now. */
  sendAgain(messageId: string): Promise<void> | null;
  selectThread(id: string): Promise<void>;
  /** Reads the open thread again; null while a read of it runs. */
  retryOpen(): Promise<void> | null;
  /** An empty new chat, always. */
  newChat(): void;
  /** A new chat whose thread could not be made waits, its message not sent (not the open one). */
  hasUnsentChat: boolean;
  /** Opens the oldest new chat whose message was not sent. */
  openUnsentChat(): void;
  setModelId(id: string): void;
}

interface Send {
  key: string;
  /** The message not sent that this sends again: it gives way to the new one. */
  again?: string;
  content: string;
  ids: string[];
  reasoning: boolean;
  search: boolean;
}

interface Regenerate {
  threadId: string;
  toIndex: number;
  content: string;
  attachmentIds?: string[];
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
};

export function useChatSession(ahead?: TextAheadListener): ChatSession {
  const qc = useQueryClient();
  const s = useSessionClient();
  const [state, dispatchState, stateRef] = useConversations();
  // Messages live outside React state, so a streamed chunk redraws only its own answer.
  const [store] = useState(() => new MessageStore());
  const [modelId, setModelId, modelRef] = useLatestState<string | null>(null);
  const list = useThreadList();
  const { refreshThreads } = list;

  /** Moves the state on, and draws the drawn conversation's view. */
  const dispatch = useCallback(
    (action: ChatAction) => {
      const next = dispatchState(action);
      store.set(viewOf(next, next.drawn));
      return next;
    },
    [dispatchState, store],
  );

  // Values that event handlers read: always the latest, whatever render they were made in.
  /** The runs not finished, by generation: their channel, stream id and answers. */
  const runs = useRef(new Map<number, Run>());
  const choices = useRef({ reasoning: false, search: false });
  /** The threads created by a first send here and awaiting their title, by id. */
  const titling = useRef(new Map<string, Titling>());

  /** The reads of threads, the settling of messages' fate and the wait before a send. */
  const [reads] = useState(
    () =>
      new ThreadReads({
        list: async (threadId) => (await chat.listMessages(s, threadId)).data.map(messageFromView),
        dispatch,
        latest: stateRef,
        runs,
        ended: s.ended,
      }),
  );

  /** After a run's "done": the open thread read again (unless `settling` reads it), the run's thread titled. */
  const afterDone = useCallback(
    (run: Run, settling: boolean) => {
      const active = stateRef.current.active;
      const threadId = threadOf(active);
      if (!threadId) return;
      if (!settling || threadId !== run.key) void reads.read(threadId).catch(() => {});
      // A thread is titled by its own run's "done", when that comes while it is open.
      const t = titling.current.get(run.key);
      if (t && run.key === active) {
        titling.current.delete(run.key);
        void titleThread(s, t, modelRef.current).then(() => refreshThreads());
      } else {
        void refreshThreads();
      }
    },
    [stateRef, modelRef, reads, refreshThreads, s],
  );

  /** A run ended before its answer started: the box, read after that, says whether it took the message. */
  const failed = useCallback(
    (run: Run, error: string | null) => {
      runs.current.delete(run.gen);
      dispatch({ type: "sendFailed", gen: run.gen, key: run.key, error, localId: run.localId });
      void reads.settle(run.key);
    },
    [dispatch, reads],
  );

  const onBatch = useCallback(
    (batch: Queued[]) => {
      const s = stateRef.current;
      const out = applyBatch(
        (key) => viewOf(s, key),
        batch,
        (key) => s.conversations[key]?.run?.gen,
        titling.current,
      );
      // A finished run takes no stop.
      for (const { run } of batch) if (run.finished) runs.current.delete(run.gen);
      dispatch({ type: "events", views: out.views, ended: out.ended, errors: out.errors });
      for (const run of out.unanswered) failed(run, null);
      // The reads that tell the fate of a message without an answer read its thread as well.
      for (const run of out.done) afterDone(run, out.unanswered.includes(run));
    },
    [afterDone, dispatch, failed, stateRef],
  );

  // The shown stream's text, told to the renderer as it arrives (it parses closed blocks ahead).
  const tellAhead = useCallback(
    (ev: StreamEvent, run: Run) => {
      const s = stateRef.current;
      if (!ahead || run.key !== s.drawn || s.conversations[run.key]?.run?.gen !== run.gen) return;
      const id = typeof ev.message_id === "string" ? ev.message_id : null;
      if (ev.type === "start" && id) ahead.start(id);
      else if (ev.type === "stream" && id && typeof ev.content === "string")
        ahead.text(id, ev.content, () => store.get().find((m) => m.id === id));
      else if (ev.type === "done" || ev.type === "end" || ev.type === "error") ahead.end();
    },
    [ahead, stateRef, store],
  );
  const [queue] = useState(() => new StreamQueue<Queued>());
  useEffect(() => queue.setHandler(onBatch), [queue, onBatch]);
  useEffect(() => () => queue.dispose(), [queue]);

  const startRun = useCallback(
    async (threadId: string, content: string, attachmentIds: string[], run: Run) => {
      const channel = s.channel<StreamEvent>((ev) => {
        if (!ev || typeof ev !== "object") return;
        tellAhead(ev, run);
        queue.push({ type: String(ev.type), run, ev });
      });
      run.channel = channel;
      const { reasoning, search } = choices.current;
      let sid: string;
      try {
        sid = await chat.startStream(
          s,
          {
            threadId,
            content,
            modelId: modelRef.current ?? undefined,
            attachmentIds: attachmentIds.length > 0 ? attachmentIds : undefined,
            enableReasoning: reasoning || undefined,
            enableSearch: search || undefined,
            timeZone: chat.userTimeZone(),
          },
          channel,
        );
      } catch (e) {
        // No stream: its channel will carry nothing.
        channel.close();
        throw e;
      }
      run.streamId = sid;
      // A stop pressed before the id arrived is carried out now.
      if (run.stopped.signal.aborted) stopStreamOnce(qc, s, sid);
      return sid;
    },
    [modelRef, qc, queue, s, tellAhead],
  );

  /** The new run of a conversation that `begin` started, with the local message it sends. */
  const beginRun = useCallback(
    (begin: ChatAction & { type: "send" | "sendAgain" | "regenerate" }, localId: string): Run => {
      const next = dispatch(begin);
      const run = newRun(next.conversations[begin.key].run!.gen, begin.key);
      run.localId = localId;
      runs.current.set(run.gen, run);
      return run;
    },
    [dispatch],
  );

  const send = useCallback(
    async ({ key, again, content, ids, reasoning, search }: Send) => {
      const local = again === undefined ? localUser(content, ids) : null;
      const localId = local?.id ?? again!;
      const run = beginRun(local ? { type: "send", key, local } : { type: "sendAgain", key, id: localId }, localId);
      try {
        let threadId = threadOf(key);
        if (!threadId) {
          const thread = await chat.createThread(s);
          threadId = thread.id;
          // The new chat's whole record is its thread's from now on.
          run.key = threadId;
          dispatch({ type: "created", from: key, threadId });
          titling.current.set(threadId, { threadId, source: content, buffer: "" });
          // The new thread shows in the list before its answer (its failure shows nothing). The box
          // has made it: it is listed whatever Stop did, which ends only the wait for that.
          const listed = refreshThreads().catch(() => {});
          await reads.waitBeforeSend(() => listed, run.stopped.signal);
        } else {
          // What the box held must be known, so that the message's copy is told from another of its
          // text; a message not sent goes again only when the box, asked now, does not hold it.
          const learnt = await reads.waitBeforeSend(
            (ended) => reads.learn(threadId!, again !== undefined, ended),
            run.stopped.signal,
          );
          if (learnt.end === "late" || (learnt.end === "done" && !learnt.value)) {
            failed(run, NOT_LEARNT[learnt.end === "late" ? "late" : "unread"]);
            return;
          }
          // The box holds the message sent again: its copy stands in its place, and nothing goes out.
          if (!viewOf(stateRef.current, key).some((m) => m.id === localId)) {
            failed(run, null);
            return;
          }
        }
        // Stopped before it was sent: it never was.
        if (run.stopped.signal.aborted) {
          failed(run, null);
          return;
        }
        dispatch({ type: "sending", key: threadId, localId });
        choices.current = { reasoning, search };
        await startRun(threadId, content, ids, run);
      } catch (e) {
        failed(run, failText(e, "Could not send that message."));
      }
    },
    [beginRun, dispatch, failed, reads, refreshThreads, s, startRun, stateRef],
  );
  const sendWork = useMemo<WorkOptions<Send, void>>(() => ({ key: SEND_WORK, of: (s) => s.key, run: send }), [send]);

  /** Sends into a conversation, unless its work or its answer is under way. */
  const sendInto = useCallback(
    (send: Send) => {
      // Nothing is sent into a thread while its rewind runs, whatever was shown meanwhile.
      if (regeneratingIn(qc, threadOf(send.key))) return null;
      return startWork(qc, sendWork, send);
    },
    [qc, sendWork],
  );

  const sendMessage = useCallback(
    (content: string, attachmentIds?: string[], enableReasoning?: boolean, enableSearch?: boolean) => {
      const ids = (attachmentIds ?? []).filter((x) => x);
      const key = stateRef.current.active;
      return sendInto({ key, content, ids, reasoning: !!enableReasoning, search: !!enableSearch });
    },
    [sendInto, stateRef],
  );

  const sendAgain = useCallback(
    (messageId: string) => {
      const s = stateRef.current;
      const key = holding(s, messageId);
      const m = key === null ? undefined : viewOf(s, key).find((x) => x.id === messageId);
      if (key === null || !m || !notSent(m) || runsIn(qc, s, key)) return null;
      const { reasoning, search } = choices.current;
      const ids = m.attachmentIds ?? [];
      return sendInto({ key, again: messageId, content: m.content, ids, reasoning, search });
    },
    [qc, sendInto, stateRef],
  );

  const stop = useCallback(() => {
    const key = stateRef.current.active;
    const gen = stateRef.current.conversations[key]?.run?.gen;
    const run = gen === undefined ? undefined : runs.current.get(gen);
    dispatch({ type: "stop", key });
    // The box is asked once per run; a stop pressed before the id arrived is asked when it comes.
    if (!run || run.stopped.signal.aborted) return;
    run.stopped.abort();
    if (run.streamId) stopStreamOnce(qc, s, run.streamId);
  }, [dispatch, qc, s, stateRef]);

  const rewindAndAsk = useCallback(
    async ({ threadId, toIndex, content, attachmentIds }: Regenerate) => {
      dispatch({ type: "error", key: threadId, error: null });
      try {
        await chat.rewindThread(s, threadId, toIndex);
      } catch (e) {
        dispatch({ type: "error", key: threadId, error: failText(e, "Could not try that reply again.") });
        return;
      }
      const again = localUser(content, attachmentIds);
      dispatch({ type: "rewound", key: threadId, toIndex, local: again });
      const run = beginRun({ type: "regenerate", key: threadId }, again.id);
      try {
        await startRun(threadId, content, attachmentIds ?? [], run);
        if (!run.stopped.signal.aborted && !run.finished) dispatch({ type: "started", gen: run.gen });
      } catch (e) {
        failed(run, failText(e, "Could not try that reply again."));
      }
    },
    [beginRun, dispatch, failed, s, startRun],
  );
  const regenerateWork = useMemo<WorkOptions<Regenerate, void>>(
    () => ({ key: REGENERATE_WORK, of: (r) => r.threadId, run: rewindAndAsk }),
    [rewindAndAsk],
  );

  const regenerate = useCallback(
    (messageId?: string) => {
      // The thread whose view holds the message, whichever thread is being opened meanwhile.
      const s = stateRef.current;
      const key = messageId === undefined ? s.drawn : holding(s, messageId);
      const threadId = key === null ? null : threadOf(key);
      // Nothing while an answer of the thread streams or a send into it is still starting.
      if (!threadId || runsIn(qc, s, threadId)) return null;
      const messages = viewOf(s, threadId);
      const from = messageId === undefined ? messages.length : messages.findIndex((m) => m.id === messageId);
      if (from < 0) return null;
      const target = messages
        .slice(0, from)
        .reverse()
        .find((m) => m.role === "user");
      if (!target || target.index === undefined) return null;
      const { index: toIndex, content, attachmentIds } = target;
      return startWork(qc, regenerateWork, { threadId, toIndex, content, attachmentIds });
    },
    [qc, regenerateWork, stateRef],
  );

  const selectThread = useCallback(
    async (id: string) => {
      // A thread with a view here shows it at once; the box's list then brings it up to date.
      dispatch({ type: "open", key: id });
      // Its failure says the thread could not be opened, until a read of it succeeds.
      await reads.read(id, "Could not open that chat.").catch(() => {});
    },
    [dispatch, reads],
  );

  const retryOpen = useCallback(() => {
    const { active, conversations } = stateRef.current;
    const threadId = threadOf(active);
    if (!threadId || (conversations[active]?.reads.length ?? 0) > 0) return null;
    return selectThread(threadId);
  }, [selectThread, stateRef]);

  const newChat = useCallback(() => void dispatch({ type: "newChat" }), [dispatch]);
  const openUnsentChat = useCallback(() => {
    const [key] = unsentNewChats(stateRef.current);
    if (key !== undefined) dispatch({ type: "open", key });
  }, [dispatch, stateRef]);

  const isOpen = useCallback((id: string) => stateRef.current.active === id, [stateRef]);
  const setError = useCallback(
    (error: string | null) => dispatch({ type: "error", key: stateRef.current.active, error }),
    [dispatch, stateRef],
  );
  const threadActions = useThreadActions(setError, isOpen, newChat);
  useTimeZoneWarmUp();

  useWorkChanges(SEND_WORK);
  useWorkChanges(REGENERATE_WORK);
  const { active } = state;
  const error = shownError(state);
  const openError = shownOpenError(state);
  const reading = (state.conversations[active]?.reads.length ?? 0) > 0;
  const activeThreadId = threadOf(active);
  const isStreaming = streamsIn(state, active);
  const anyStreaming = streamsAnywhere(state);
  const hasUnsentChat = unsentNewChats(state).length > 0;
  const sending = sendingInto(qc, active);
  const regenerating = regeneratingIn(qc, activeThreadId);
  const running = runsIn(qc, state, state.drawn);
  const acts = useMemo(
    () => ({ sendMessage, stop, regenerate, sendAgain, selectThread, retryOpen, newChat, openUnsentChat, setModelId }),
    [sendMessage, stop, regenerate, sendAgain, selectThread, retryOpen, newChat, openUnsentChat, setModelId],
  );
  const shown = useMemo(
    () => ({
      isStreaming,
      anyStreaming,
      sending,
      regenerating,
      running,
      error,
      activeThreadId,
      modelId,
      hasUnsentChat,
    }),
    [isStreaming, anyStreaming, sending, regenerating, running, error, activeThreadId, modelId, hasUnsentChat],
  );
  const opening = useMemo(() => ({ openError, reading }), [openError, reading]);
  return useMemo(
    () => ({ messageStore: store, ...shown, ...opening, ...list, ...threadActions, ...acts }),
    [store, shown, opening, list, threadActions, acts],
  );
}
