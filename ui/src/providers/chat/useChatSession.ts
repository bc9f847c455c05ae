// The signed-in user's saved conversations: the thread list, the open thread's messages, the
// answer that is streaming in, and the operations on them.
//
// Each send or regenerate is its own run with its own channel. Events are applied in batches
// (one per animation frame). An event of a run that is no longer the latest only finishes that
// run's own messages: a stopped stream's late "done" never ends a newer answer, never clears
// `isStreaming` and never starts a re-read or titling while a newer stream runs.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Channel } from "@/lib/ipc";
import * as chat from "@/lib/commands/chat";
import type { StreamEvent } from "@/lib/commands/chat";
import { finishStreaming, mergeRereadMessages, messageFromView, type ChatMessage } from "@/lib/chat/messages";
import { MessageStore } from "@/lib/chat/messageStore";
import { StreamQueue } from "@/lib/chat/streamQueue";
import type { TextAheadListener } from "@/lib/chat/textAhead";
import { useLatestState } from "@/hooks/useLatestState";
import { useRunState } from "./runState";
import { applyBatch, newRun, type Queued, type Run, type Titling } from "./streamBatch";
import { failText, titleThread, useThreadActions, type ThreadActions } from "./threadActions";
import { useThreadList, type ThreadList } from "./useThreadList";
import { useTimeZoneWarmUp } from "./useTimeZoneWarmUp";

export interface ChatSession extends ThreadList, ThreadActions {
  /** The open thread's messages; read with `useMessageIds` and `useStoredMessage`. */
  messageStore: MessageStore;
  isStreaming: boolean;
  error: string | null;
  activeThreadId: string | null;
  modelId: string | null;
  sendMessage(
    content: string,
    attachmentIds?: string[],
    enableReasoning?: boolean,
    enableSearch?: boolean,
  ): Promise<void>;
  stop(): void;
  regenerate(messageId?: string): Promise<void>;
  selectThread(id: string): Promise<void>;
  newChat(): void;
  setModelId(id: string): void;
}

export function useChatSession(ahead?: TextAheadListener): ChatSession {
  // Messages live outside React state, so a streamed chunk redraws only its own answer.
  const [store] = useState(() => new MessageStore());
  const commit = store.set;
  const [runState, dispatch, stateRef] = useRunState();
  const [modelId, setModelId, modelRef] = useLatestState<string | null>(null);
  const list = useThreadList();
  const { refreshThreads } = list;

  // Values that event handlers read: always the latest, whatever render they were made in.
  const currentRun = useRef<Run | null>(null);
  const choices = useRef({ reasoning: false, search: false });
  const titling = useRef<Titling | null>(null);

  const reread = useCallback(
    async (threadId: string, gen: number) => {
      try {
        const page = await chat.listMessages(threadId);
        // A newer stream or another thread makes this answer stale.
        const now = stateRef.current;
        if (now.activeThreadId !== threadId || now.gen !== gen || now.isStreaming) return;
        commit(mergeRereadMessages(store.get(), page.data.map(messageFromView)));
      } catch {
        // ignored
      }
    },
    [commit, stateRef, store],
  );

  const afterDone = useCallback(
    (gen: number) => {
      const threadId = stateRef.current.activeThreadId;
      if (!threadId) return;
      void reread(threadId, gen);
      const t = titling.current;
      if (t && t.threadId === threadId) {
        titling.current = null;
        void titleThread(t, modelRef.current).then(() => refreshThreads());
      } else {
        void refreshThreads();
      }
    },
    [stateRef, modelRef, reread, refreshThreads],
  );

  const onBatch = useCallback(
    (batch: Queued[]) => {
      const { gen, activeThreadId } = stateRef.current;
      const out = applyBatch(store.get(), batch, gen, activeThreadId, titling.current);
      commit(out.list);
      dispatch({ type: "events", ended: out.ended, error: out.error });
      for (const doneGen of out.done) afterDone(doneGen);
    },
    [afterDone, commit, dispatch, stateRef, store],
  );

  // The current stream's text, told to the renderer as it arrives (it parses closed blocks ahead).
  const tellAhead = useCallback(
    (ev: StreamEvent, run: Run) => {
      if (!ahead || run.gen !== stateRef.current.gen) return;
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
      if (run.stopRequested) void chat.stopStream(sid).catch(() => {});
      return sid;
    },
    [modelRef, queue, tellAhead],
  );

  /** Starts a new run (`begin` moves the generation on) and makes it the current one. */
  const beginRun = useCallback(
    (begin: "send" | "regenerate", threadId: string | null): Run => {
      dispatch({ type: begin });
      const run = newRun(stateRef.current.gen, threadId);
      currentRun.current = run;
      return run;
    },
    [dispatch, stateRef],
  );

  const sendMessage = useCallback(
    async (content: string, attachmentIds?: string[], enableReasoning?: boolean, enableSearch?: boolean) => {
      const ids = (attachmentIds ?? []).filter((x) => x);
      const local: ChatMessage = { id: `user-${Date.now()}`, role: "user", content, isStreaming: false };
      if (ids.length > 0) local.attachmentIds = ids;
      commit([...store.get(), local]);
      const run = beginRun("send", stateRef.current.activeThreadId);
      try {
        let threadId = stateRef.current.activeThreadId;
        if (!threadId) {
          const thread = await chat.createThread();
          threadId = thread.id;
          dispatch({ type: "created", threadId });
          titling.current = { threadId, source: content, buffer: "" };
          run.threadId = threadId;
          await refreshThreads();
        }
        choices.current = { reasoning: !!enableReasoning, search: !!enableSearch };
        await startRun(threadId, content, ids, run);
      } catch (e) {
        dispatch({ type: "sendFailed", gen: run.gen, error: failText(e, "Could not send that message.") });
      }
    },
    [beginRun, commit, dispatch, stateRef, refreshThreads, startRun, store],
  );

  const stop = useCallback(() => {
    const run = currentRun.current;
    dispatch({ type: "stop" });
    commit(finishStreaming(store.get()));
    if (!run) return;
    if (run.streamId) void chat.stopStream(run.streamId).catch(() => {});
    else run.stopRequested = true;
  }, [commit, dispatch, store]);

  const regenerate = useCallback(
    async (messageId?: string) => {
      const { activeThreadId: threadId, isStreaming } = stateRef.current;
      if (!threadId || isStreaming) return;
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
        dispatch({ type: "error", error: failText(e, "Could not try that reply again.") });
        return;
      }
      const again: ChatMessage = {
        id: `user-${Date.now()}`,
        role: "user",
        content: target.content,
        isStreaming: false,
      };
      if (target.attachmentIds) again.attachmentIds = target.attachmentIds;
      commit([...store.get().filter((m) => m.index !== undefined && m.index < toIndex), again]);
      const run = beginRun("regenerate", threadId);
      try {
        await startRun(threadId, target.content, target.attachmentIds ?? [], run);
        if (!run.stopRequested && !run.finished) dispatch({ type: "started", gen: run.gen });
      } catch (e) {
        dispatch({ type: "error", error: failText(e, "Could not try that reply again.") });
      }
    },
    [beginRun, commit, dispatch, stateRef, startRun, store],
  );

  const selectThread = useCallback(
    async (id: string) => {
      dispatch({ type: "open", threadId: id });
      try {
        const page = await chat.listMessages(id);
        if (stateRef.current.activeThreadId === id) commit(page.data.map(messageFromView));
      } catch (e) {
        dispatch({ type: "openFailed", threadId: id, error: failText(e, "Could not open that chat.") });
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

  const { isStreaming, error, activeThreadId } = runState;
  const runs = useMemo(
    () => ({ sendMessage, stop, regenerate, selectThread, newChat, setModelId }),
    [sendMessage, stop, regenerate, selectThread, newChat, setModelId],
  );
  return useMemo(
    () => ({ messageStore: store, isStreaming, error, activeThreadId, modelId, ...list, ...threadActions, ...runs }),
    [store, isStreaming, error, activeThreadId, modelId, list, threadActions, runs],
  );
}
