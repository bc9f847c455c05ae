// The signed-in user's saved conversations: the thread list, the open thread's messages, the
// answer that is streaming in, and the operations on them.
//
// Each send or regenerate is its own run of its thread, with its own channel. Events are applied
// in batches (one per animation frame). A thread's view is its own: a run changes the messages
// and the streaming state of its thread only, so another thread opened meanwhile shows none of
// it and takes a send at once. An event of a run that is no longer its thread's latest only
// finishes that run's own messages: a stopped stream's late "done" never ends a newer answer,
// never clears `isStreaming` and never starts a re-read or titling while a newer stream runs.
//
// A send and a regenerate are work of their thread (chatWork.ts): while one runs, nothing more
// is sent into the thread, whichever page drew the control that started it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Channel } from "@/lib/ipc";
import * as chat from "@/lib/commands/chat";
import type { StreamEvent } from "@/lib/commands/chat";
import { finishStreaming, mergeRereadMessages, messageFromView, type ChatMessage } from "@/lib/chat/messages";
import { MessageStore } from "@/lib/chat/messageStore";
import { StreamQueue } from "@/lib/chat/streamQueue";
import type { TextAheadListener } from "@/lib/chat/textAhead";
import { useLatestState } from "@/hooks/useLatestState";
import { startWork, workRuns, type WorkOptions } from "@/lib/work";
import { REGENERATE_WORK, SEND_WORK, regeneratingIn, sendingInto, stopStreamOnce } from "./chatWork";
import { useWorkChanges } from "@/hooks/useWork";
import { conversation, latestRun, streamsAnywhere, streamsIn, useRunState, type RunAction } from "./runState";
import { applyBatch, newRun, type Queued, type Run, type Titling } from "./streamBatch";
import { failText, titleThread, useThreadActions, type ThreadActions } from "./threadActions";
import { useThreadList, type ThreadList } from "./useThreadList";
import { useTimeZoneWarmUp } from "./useTimeZoneWarmUp";

export interface ChatSession extends ThreadList, ThreadActions {
  /** The open thread's messages; read with `useMessageIds` and `useStoredMessage`. */
  messageStore: MessageStore;
  /** The open thread's answer streams. */
  isStreaming: boolean;
  /** An answer streams in any thread. */
  anyStreaming: boolean;
  /** A send or a regenerate of the open thread runs, until its answer streams: it takes no send. */
  sending: boolean;
  /** A regenerate of the open thread runs: its Regenerate takes no press. */
  regenerating: boolean;
  error: string | null;
  activeThreadId: string | null;
  modelId: string | null;
  /**
   * Sends into the open thread; the promise ends once the answer streams (or the send failed).
   * Null, sending nothing, while a send or a regenerate of the thread runs.
   */
  sendMessage(
    content: string,
    attachmentIds?: string[],
    enableReasoning?: boolean,
    enableSearch?: boolean,
  ): Promise<void> | null;
  stop(): void;
  /** Regenerates in the open thread; null, doing nothing, while a regenerate of it runs. */
  regenerate(messageId?: string): Promise<void> | null;
  selectThread(id: string): Promise<void>;
  newChat(): void;
  setModelId(id: string): void;
}

interface Send {
  threadId: string | null;
  content: string;
  ids: string[];
  reasoning: boolean;
  search: boolean;
}

interface Regenerate {
  threadId: string;
  messageId?: string;
}

export function useChatSession(ahead?: TextAheadListener): ChatSession {
  const qc = useQueryClient();
  // Messages live outside React state, so a streamed chunk redraws only its own answer.
  const [store] = useState(() => new MessageStore());
  const commit = store.set;
  const [runState, dispatch, stateRef] = useRunState();
  const [modelId, setModelId, modelRef] = useLatestState<string | null>(null);
  const list = useThreadList();
  const { refreshThreads } = list;

  // Values that event handlers read: always the latest, whatever render they were made in.
  /** Each conversation's latest run, by `conversation(threadId)`. */
  const latestRuns = useRef(new Map<string, Run>());
  const choices = useRef({ reasoning: false, search: false });
  const titling = useRef<Titling | null>(null);

  const reread = useCallback(
    async (threadId: string) => {
      const before = latestRun(stateRef.current, threadId);
      try {
        const page = await chat.listMessages(threadId);
        // A newer run of the thread, or another thread opened, makes this answer stale.
        const now = stateRef.current;
        if (now.activeThreadId !== threadId || latestRun(now, threadId) !== before || streamsIn(now, threadId)) return;
        commit(mergeRereadMessages(store.get(), page.data.map(messageFromView)));
      } catch {
        // ignored
      }
    },
    [commit, stateRef, store],
  );

  const afterDone = useCallback(() => {
    const threadId = stateRef.current.activeThreadId;
    if (!threadId) return;
    void reread(threadId);
    const t = titling.current;
    if (t && t.threadId === threadId) {
      titling.current = null;
      void titleThread(t, modelRef.current).then(() => refreshThreads());
    } else {
      void refreshThreads();
    }
  }, [stateRef, modelRef, reread, refreshThreads]);

  const onBatch = useCallback(
    (batch: Queued[]) => {
      const { runs, activeThreadId } = stateRef.current;
      const out = applyBatch(store.get(), batch, runs, activeThreadId, titling.current);
      commit(out.list);
      dispatch({ type: "events", ended: out.ended, error: out.error });
      if (out.done.length > 0) afterDone();
    },
    [afterDone, commit, dispatch, stateRef, store],
  );

  // The shown stream's text, told to the renderer as it arrives (it parses closed blocks ahead).
  const tellAhead = useCallback(
    (ev: StreamEvent, run: Run) => {
      const now = stateRef.current;
      if (!ahead || run.threadId !== now.activeThreadId || latestRun(now, run.threadId)?.gen !== run.gen) return;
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

  /** Starts a new run of its thread (the generation moves on) and makes it the thread's latest. */
  const beginRun = useCallback(
    (begin: Extract<RunAction, { type: "send" | "regenerate" }>): Run => {
      dispatch(begin);
      const run = newRun(stateRef.current.gen, begin.threadId);
      latestRuns.current.set(conversation(begin.threadId), run);
      return run;
    },
    [dispatch, stateRef],
  );

  const send = useCallback(
    async ({ threadId: into, content, ids, reasoning, search }: Send) => {
      const local: ChatMessage = { id: `user-${Date.now()}`, role: "user", content, isStreaming: false };
      if (ids.length > 0) local.attachmentIds = ids;
      commit([...store.get(), local]);
      const run = beginRun({ type: "send", threadId: into });
      try {
        let threadId = into;
        if (!threadId) {
          const thread = await chat.createThread();
          threadId = thread.id;
          run.threadId = threadId;
          if (latestRuns.current.get(conversation(null)) === run) {
            latestRuns.current.delete(conversation(null));
            latestRuns.current.set(threadId, run);
          }
          dispatch({ type: "created", gen: run.gen, threadId });
          titling.current = { threadId, source: content, buffer: "" };
          await refreshThreads();
        }
        choices.current = { reasoning, search };
        await startRun(threadId, content, ids, run);
      } catch (e) {
        const error = failText(e, "Could not send that message.");
        dispatch({ type: "sendFailed", gen: run.gen, threadId: run.threadId, error });
      }
    },
    [beginRun, commit, dispatch, refreshThreads, startRun, store],
  );
  const sendWork = useMemo<WorkOptions<Send, void>>(
    () => ({ key: SEND_WORK, of: (s) => s.threadId, run: send }),
    [send],
  );

  const sendMessage = useCallback(
    (content: string, attachmentIds?: string[], enableReasoning?: boolean, enableSearch?: boolean) => {
      const threadId = stateRef.current.activeThreadId;
      // Nothing is sent into a thread while its rewind runs, whatever was shown meanwhile.
      if (regeneratingIn(qc, threadId)) return null;
      const ids = (attachmentIds ?? []).filter((x) => x);
      return startWork(qc, sendWork, { threadId, content, ids, reasoning: !!enableReasoning, search: !!enableSearch });
    },
    [qc, sendWork, stateRef],
  );

  const stop = useCallback(() => {
    const threadId = stateRef.current.activeThreadId;
    const run = latestRuns.current.get(conversation(threadId));
    dispatch({ type: "stop", threadId });
    commit(finishStreaming(store.get()));
    // The box is asked once per run; a stop pressed before the id arrived is asked when it comes.
    if (!run || run.stopRequested) return;
    run.stopRequested = true;
    if (run.streamId) stopStreamOnce(qc, run.streamId);
  }, [commit, dispatch, qc, stateRef, store]);

  const rewindAndAsk = useCallback(
    async ({ threadId, messageId }: Regenerate) => {
      // A send into the thread still waiting for its answer to start counts as streaming.
      if (streamsIn(stateRef.current, threadId) || workRuns(qc, [...SEND_WORK, threadId])) return;
      const messages = store.get();
      let from = messages.length;
      if (messageId !== undefined) {
        from = messages.findIndex((m) => m.id === messageId);
        if (from < 0) return;
      }
      let target: ChatMessage | undefined;
      for (let i = from - 1; i >= 0; i--) {
        if (messages[i].role === "user") {
          target = messages[i];
          break;
        }
      }
      if (!target || target.index === undefined) return;
      const toIndex = target.index;
      dispatch({ type: "error", error: null });
      try {
        await chat.rewindThread(threadId, toIndex);
      } catch (e) {
        dispatch({ type: "failed", threadId, error: failText(e, "Could not try that reply again.") });
        return;
      }
      const again: ChatMessage = {
        id: `user-${Date.now()}`,
        role: "user",
        content: target.content,
        isStreaming: false,
      };
      if (target.attachmentIds) again.attachmentIds = target.attachmentIds;
      // Another thread opened meanwhile keeps its view; this one is read anew when it opens.
      if (stateRef.current.activeThreadId === threadId)
        commit([...store.get().filter((m) => m.index !== undefined && m.index < toIndex), again]);
      const run = beginRun({ type: "regenerate", threadId });
      try {
        await startRun(threadId, target.content, target.attachmentIds ?? [], run);
        if (!run.stopRequested && !run.finished) dispatch({ type: "started", gen: run.gen });
      } catch (e) {
        dispatch({ type: "failed", threadId, error: failText(e, "Could not try that reply again.") });
      }
    },
    [beginRun, commit, dispatch, qc, stateRef, startRun, store],
  );
  const regenerateWork = useMemo<WorkOptions<Regenerate, void>>(
    () => ({ key: REGENERATE_WORK, of: (r) => r.threadId, run: rewindAndAsk }),
    [rewindAndAsk],
  );

  const regenerate = useCallback(
    (messageId?: string) => {
      const threadId = stateRef.current.activeThreadId;
      return threadId ? startWork(qc, regenerateWork, { threadId, messageId }) : null;
    },
    [qc, regenerateWork, stateRef],
  );

  const selectThread = useCallback(
    async (id: string) => {
      dispatch({ type: "open", threadId: id });
      try {
        const page = await chat.listMessages(id);
        if (stateRef.current.activeThreadId === id) commit(page.data.map(messageFromView));
      } catch (e) {
        dispatch({ type: "failed", threadId: id, error: failText(e, "Could not open that chat.") });
      }
    },
    [commit, dispatch, stateRef],
  );

  const newChat = useCallback(() => {
    dispatch({ type: "open", threadId: null });
    commit([]);
  }, [commit, dispatch]);

  const isOpen = useCallback((id: string) => stateRef.current.activeThreadId === id, [stateRef]);
  const threadActions = useThreadActions(dispatch, isOpen, newChat);
  useTimeZoneWarmUp();

  useWorkChanges(SEND_WORK);
  useWorkChanges(REGENERATE_WORK);
  const { error, activeThreadId } = runState;
  const isStreaming = streamsIn(runState, activeThreadId);
  const anyStreaming = streamsAnywhere(runState);
  const sending = sendingInto(qc, activeThreadId);
  const regenerating = regeneratingIn(qc, activeThreadId);
  const runs = useMemo(
    () => ({ sendMessage, stop, regenerate, selectThread, newChat, setModelId }),
    [sendMessage, stop, regenerate, selectThread, newChat, setModelId],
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
