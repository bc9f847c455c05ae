// The signed-in user's saved conversations: the thread list, the open thread's messages, the
// answer that is streaming in, and the operations on them.
//
// A conversation is a saved thread, or a new chat until its first send has created its thread;
// each New chat is a conversation of its own. Every action carries the conversation it was drawn
// for: a send and Stop the one the composer is in, a message's Regenerate (and Send again) the one
// whose view holds that message, never merely the one open now. What happens to a conversation's
// work stays with it: its answer streams into its own view, and its errors (and a message the box
// did not take) wait there until the person has been there to see them. A conversation's view is
// what the box holds of it plus what its runs streamed (threadViews.ts), merged so that each word
// shows once and nothing the box dropped comes back.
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
import { Channel } from "@/lib/ipc";
import * as chat from "@/lib/commands/chat";
import type { StreamEvent } from "@/lib/commands/chat";
import {
  finishStreaming,
  markNotSent,
  mergeRereadMessages,
  messageFromView,
  type ChatMessage,
  type LocalCopies,
} from "@/lib/chat/messages";
import { MessageStore } from "@/lib/chat/messageStore";
import { StreamQueue } from "@/lib/chat/streamQueue";
import type { TextAheadListener } from "@/lib/chat/textAhead";
import { useLatestState } from "@/hooks/useLatestState";
import { startWork, type WorkOptions } from "@/lib/work";
import { REGENERATE_WORK, SEND_WORK, regeneratingIn, sendingInto, stopStreamOnce } from "./chatWork";
import { useWorkChanges } from "@/hooks/useWork";
import {
  initialRunState,
  newChatKey,
  shownError,
  streamsAnywhere,
  streamsIn,
  threadOf,
  useRunState,
  type RunAction,
} from "./runState";
import { applyBatch, newRun, type Queued, type Run, type Titling } from "./streamBatch";
import { ThreadViews } from "./threadViews";
import { failText, titleThread, useThreadActions, type ThreadActions } from "./threadActions";
import { useThreadList, type ThreadList } from "./useThreadList";
import { useTimeZoneWarmUp } from "./useTimeZoneWarmUp";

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
  /** The open conversation's error. */
  error: string | null;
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
  newChat(): void;
  setModelId(id: string): void;
}

interface Send {
  key: string;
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

export function useChatSession(ahead?: TextAheadListener): ChatSession {
  const qc = useQueryClient();
  const [runState, dispatch, stateRef] = useRunState();
  // Messages live outside React state, so a streamed chunk redraws only its own answer.
  const [store] = useState(() => new MessageStore());
  const [views] = useState(() => new ThreadViews(store, initialRunState.active));
  const [modelId, setModelId, modelRef] = useLatestState<string | null>(null);
  const list = useThreadList();
  const { refreshThreads } = list;

  // Values that event handlers read: always the latest, whatever render they were made in.
  /** Each conversation's latest run, by its key. */
  const latestRuns = useRef(new Map<string, Run>());
  /** The run of each answer the session streamed, by message id. */
  const answers = useRef(new Map<string, Run>());
  /** The rewinds done, in order: a list of a thread asked for before one of them lacks its cut. */
  const rewinds = useRef<{ threadId: string; toIndex: number }[]>([]);
  const choices = useRef({ reasoning: false, search: false });
  /** The threads created by a first send here and awaiting their title, by id. */
  const titling = useRef(new Map<string, Titling>());
  const newChats = useRef(0);

  /** Reads a thread from the box into its view (the view drawn too when it is the open one). */
  const readThread = useCallback(
    async (threadId: string) => {
      const asked = rewinds.current.length;
      const settled = new Set<string>();
      for (const [id, run] of answers.current) if (run.finished) settled.add(id);
      const page = await chat.listMessages(threadId);
      const cuts = rewinds.current.slice(asked).filter((r) => r.threadId === threadId);
      const fresh = page.data
        .map(messageFromView)
        .filter((m) => cuts.every((c) => m.index === undefined || m.index < c.toIndex));
      const local: LocalCopies = { streamed: (id) => answers.current.has(id), settled: (id) => settled.has(id) };
      views.set(threadId, views.has(threadId) ? mergeRereadMessages(views.get(threadId), fresh, local) : fresh);
      if (stateRef.current.active === threadId) views.show(threadId);
    },
    [stateRef, views],
  );

  const afterDone = useCallback(
    (run: Run) => {
      const active = stateRef.current.active;
      const threadId = threadOf(active);
      if (!threadId) return;
      void readThread(threadId).catch(() => {});
      // A thread is titled by its own run's "done", when that comes while it is open.
      const t = titling.current.get(run.key);
      if (t && run.key === active) {
        titling.current.delete(run.key);
        void titleThread(t, modelRef.current).then(() => refreshThreads());
      } else {
        void refreshThreads();
      }
    },
    [stateRef, modelRef, readThread, refreshThreads],
  );

  const onBatch = useCallback(
    (batch: Queued[]) => {
      const out = applyBatch(views, batch, stateRef.current.runs, titling.current);
      for (const run of batch.map((q) => q.run)) for (const id of run.ownIds) answers.current.set(id, run);
      dispatch({ type: "events", ended: out.ended, errors: out.errors });
      for (const run of out.done) afterDone(run);
    },
    [afterDone, dispatch, stateRef, views],
  );

  // The shown stream's text, told to the renderer as it arrives (it parses closed blocks ahead).
  const tellAhead = useCallback(
    (ev: StreamEvent, run: Run) => {
      if (!ahead || run.key !== views.shownKey || latestRuns.current.get(run.key) !== run) return;
      const id = typeof ev.message_id === "string" ? ev.message_id : null;
      if (ev.type === "start" && id) ahead.start(id);
      else if (ev.type === "stream" && id && typeof ev.content === "string")
        ahead.text(id, ev.content, () => store.get().find((m) => m.id === id));
      else if (ev.type === "done" || ev.type === "end" || ev.type === "error") ahead.end();
    },
    [ahead, store, views],
  );

  const [queue] = useState(() => new StreamQueue<Queued>());
  useEffect(() => queue.setHandler(onBatch), [queue, onBatch]);
  useEffect(() => () => queue.dispose(), [queue]);

  const startRun = useCallback(
    async (threadId: string, content: string, attachmentIds: string[], run: Run) => {
      const channel = new Channel<StreamEvent>((ev) => {
        if (!ev || typeof ev !== "object") return;
        tellAhead(ev, run);
        queue.push({ type: String(ev.type), run, ev });
      });
      run.channel = channel;
      const { reasoning, search } = choices.current;
      const sid = await chat.startStream(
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
      run.streamId = sid;
      // A stop pressed before the id arrived is carried out now.
      if (run.stopRequested) stopStreamOnce(qc, sid);
      return sid;
    },
    [modelRef, qc, queue, tellAhead],
  );

  /** Starts a new run of its conversation (the generation moves on) and makes it the latest. */
  const beginRun = useCallback(
    (begin: Extract<RunAction, { type: "send" | "regenerate" }>): Run => {
      dispatch(begin);
      const run = newRun(stateRef.current.gen, begin.key);
      latestRuns.current.set(begin.key, run);
      return run;
    },
    [dispatch, stateRef],
  );

  /** Adds a local user message to a conversation's view, drawn at once when the person is there. */
  const addLocal = useCallback(
    (key: string, local: ChatMessage, keep: (m: ChatMessage) => boolean = () => true) => {
      views.set(key, [...views.get(key).filter(keep), local]);
      if (stateRef.current.active === key) views.show(key);
    },
    [stateRef, views],
  );

  const send = useCallback(
    async ({ key, content, ids, reasoning, search }: Send) => {
      const local = localUser(content, ids);
      addLocal(key, local);
      const run = beginRun({ type: "send", key });
      run.localId = local.id;
      try {
        let threadId = threadOf(key);
        if (!threadId) {
          const thread = await chat.createThread();
          threadId = thread.id;
          // The new chat's run, view and error are its thread's from now on.
          run.key = threadId;
          if (latestRuns.current.get(key) === run) {
            latestRuns.current.delete(key);
            latestRuns.current.set(threadId, run);
          }
          views.move(key, threadId);
          dispatch({ type: "created", from: key, threadId });
          titling.current.set(threadId, { threadId, source: content, buffer: "" });
          await refreshThreads();
        }
        choices.current = { reasoning, search };
        await startRun(threadId, content, ids, run);
      } catch (e) {
        // The box did not take the message: it stays in its conversation, to be sent again.
        views.set(run.key, markNotSent(views.get(run.key), local.id));
        dispatch({
          type: "sendFailed",
          gen: run.gen,
          key: run.key,
          error: failText(e, "Could not send that message."),
        });
      }
    },
    [addLocal, beginRun, dispatch, refreshThreads, startRun, views],
  );
  const sendWork = useMemo<WorkOptions<Send, void>>(() => ({ key: SEND_WORK, of: (s) => s.key, run: send }), [send]);

  /** Sends into a conversation, unless its work or its answer is under way. */
  const sendInto = useCallback(
    (key: string, content: string, ids: string[], reasoning: boolean, search: boolean) => {
      // Nothing is sent into a thread while its rewind runs, whatever was shown meanwhile.
      if (regeneratingIn(qc, threadOf(key))) return null;
      return startWork(qc, sendWork, { key, content, ids, reasoning, search });
    },
    [qc, sendWork],
  );

  const sendMessage = useCallback(
    (content: string, attachmentIds?: string[], enableReasoning?: boolean, enableSearch?: boolean) => {
      const ids = (attachmentIds ?? []).filter((x) => x);
      return sendInto(stateRef.current.active, content, ids, !!enableReasoning, !!enableSearch);
    },
    [sendInto, stateRef],
  );

  const sendAgain = useCallback(
    (messageId: string) => {
      const key = views.holding(messageId);
      const m = key === null ? undefined : views.get(key).find((x) => x.id === messageId);
      if (key === null || !m?.notSent || streamsIn(stateRef.current, key)) return null;
      const { reasoning, search } = choices.current;
      const done = sendInto(key, m.content, m.attachmentIds ?? [], reasoning, search);
      if (done)
        views.set(
          key,
          views.get(key).filter((x) => x !== m),
        );
      return done;
    },
    [sendInto, stateRef, views],
  );

  const stop = useCallback(() => {
    const key = stateRef.current.active;
    const run = latestRuns.current.get(key);
    dispatch({ type: "stop", key });
    views.set(key, finishStreaming(views.get(key)));
    // The box is asked once per run; a stop pressed before the id arrived is asked when it comes.
    if (!run || run.stopRequested) return;
    run.stopRequested = true;
    if (run.streamId) stopStreamOnce(qc, run.streamId);
  }, [dispatch, qc, stateRef, views]);

  const rewindAndAsk = useCallback(
    async ({ threadId, toIndex, content, attachmentIds }: Regenerate) => {
      dispatch({ type: "error", key: threadId, error: null });
      try {
        await chat.rewindThread(threadId, toIndex);
      } catch (e) {
        dispatch({ type: "error", key: threadId, error: failText(e, "Could not try that reply again.") });
        return;
      }
      rewinds.current.push({ threadId, toIndex });
      const again = localUser(content, attachmentIds);
      addLocal(threadId, again, (m) => m.index !== undefined && m.index < toIndex);
      const run = beginRun({ type: "regenerate", key: threadId });
      run.localId = again.id;
      try {
        await startRun(threadId, content, attachmentIds ?? [], run);
        if (!run.stopRequested && !run.finished) dispatch({ type: "started", gen: run.gen });
      } catch (e) {
        views.set(threadId, markNotSent(views.get(threadId), again.id));
        const error = failText(e, "Could not try that reply again.");
        dispatch({ type: "sendFailed", gen: run.gen, key: threadId, error });
      }
    },
    [addLocal, beginRun, dispatch, startRun, views],
  );
  const regenerateWork = useMemo<WorkOptions<Regenerate, void>>(
    () => ({ key: REGENERATE_WORK, of: (r) => r.threadId, run: rewindAndAsk }),
    [rewindAndAsk],
  );

  const regenerate = useCallback(
    (messageId?: string) => {
      // The thread whose view holds the message, whichever thread is being opened meanwhile.
      const key = messageId === undefined ? views.shownKey : views.holding(messageId);
      const threadId = key === null ? null : threadOf(key);
      // Nothing while an answer of the thread streams or a send into it is still starting.
      if (!threadId || streamsIn(stateRef.current, threadId) || sendingInto(qc, threadId)) return null;
      const messages = views.get(threadId);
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
    [qc, regenerateWork, stateRef, views],
  );

  const selectThread = useCallback(
    async (id: string) => {
      dispatch({ type: "open", key: id });
      // A thread with a view here shows it at once; the box's list then brings it up to date.
      views.show(id);
      try {
        await readThread(id);
      } catch (e) {
        dispatch({ type: "error", key: id, error: failText(e, "Could not open that chat.") });
      }
    },
    [dispatch, readThread, views],
  );

  const newChat = useCallback(() => {
    // A new chat whose message the box did not take is where that message waits for the person.
    const active = stateRef.current.active;
    const waiting = views.find((key, msgs) => key !== active && threadOf(key) === null && msgs.some((m) => m.notSent));
    const key = waiting ?? newChatKey(++newChats.current);
    dispatch({ type: "open", key });
    if (!views.has(key)) views.set(key, []);
    views.show(key);
  }, [dispatch, stateRef, views]);

  const isOpen = useCallback((id: string) => stateRef.current.active === id, [stateRef]);
  const setError = useCallback(
    (error: string | null) => dispatch({ type: "error", key: stateRef.current.active, error }),
    [dispatch, stateRef],
  );
  const threadActions = useThreadActions(setError, isOpen, newChat);
  useTimeZoneWarmUp();

  useWorkChanges(SEND_WORK);
  useWorkChanges(REGENERATE_WORK);
  const { active } = runState;
  const error = shownError(runState);
  const activeThreadId = threadOf(active);
  const isStreaming = streamsIn(runState, active);
  const anyStreaming = streamsAnywhere(runState);
  const sending = sendingInto(qc, active);
  const regenerating = regeneratingIn(qc, activeThreadId);
  const runs = useMemo(
    () => ({ sendMessage, stop, regenerate, sendAgain, selectThread, newChat, setModelId }),
    [sendMessage, stop, regenerate, sendAgain, selectThread, newChat, setModelId],
  );
  const shown = useMemo(
    () => ({ isStreaming, anyStreaming, sending, regenerating, error, activeThreadId, modelId }),
    [isStreaming, anyStreaming, sending, regenerating, error, activeThreadId, modelId],
  );
  return useMemo(
    () => ({ messageStore: store, ...shown, ...list, ...threadActions, ...runs }),
    [store, shown, list, threadActions, runs],
  );
}
