// The signed-in user's saved conversations: the thread list, the open thread's messages, the
// answer that is streaming in, and the operations on them.
//
// Each send or regenerate is its own run with its own channel. Events are applied in batches
// (one per animation frame). An event of a run that is no longer the latest only finishes that
// run's own messages: a stopped stream's late "done" never ends a newer answer, never clears
// `isStreaming` and never starts a re-read or titling while a newer stream runs.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Channel } from "@/lib/ipc";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import * as chat from "@/lib/commands/chat";
import type { StreamEvent } from "@/lib/commands/chat";
import {
  ATTACHED_FILES,
  TITLE_BUFFER_MAX,
  applyMessageEvent,
  cleanTitle,
  fallbackTitle,
  finishStreaming,
  mergeRereadMessages,
  messageFromView,
  threadFromView,
  titleRequest,
  type ChatMessage,
  type ThreadSummary,
} from "@/lib/chat/messages";
import { MessageStore } from "@/lib/chat/messageStore";
import { StreamQueue } from "@/lib/chat/streamQueue";
import type { TextAheadListener } from "@/lib/chat/textAhead";
import { useLatestState } from "@/hooks/useLatestState";

interface Run {
  gen: number;
  threadId: string | null;
  ownIds: Set<string>;
  streamId: string | null;
  stopRequested: boolean;
  finished: boolean;
  channel: Channel<StreamEvent> | null;
}

interface Queued {
  type: string;
  run: Run;
  ev: StreamEvent;
}

interface Titling {
  threadId: string;
  source: string;
  buffer: string;
}

const failText = (e: unknown, fallback: string) => friendlyErrorMessage(errorMessage(e), fallback);

export interface ChatSession {
  /** The open thread's messages; read with `useMessageIds` and `useStoredMessage`. */
  messageStore: MessageStore;
  isStreaming: boolean;
  error: string | null;
  threads: ThreadSummary[];
  /** "ready" once a thread list has arrived, "failed" when none has and the last try failed. */
  threadsStatus: "loading" | "ready" | "failed";
  activeThreadId: string | null;
  hasMoreThreads: boolean;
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
  refreshThreads(search?: string): Promise<void>;
  loadMoreThreads(): Promise<void>;
  renameThread(id: string, name: string): Promise<void>;
  setThreadPinned(id: string, pinned: boolean): Promise<void>;
  removeThread(id: string): Promise<void>;
  exportThread(id: string, format: string): Promise<void>;
  setModelId(id: string): void;
}

export function useChatSession(ahead?: TextAheadListener): ChatSession {
  // Messages live outside React state, so a streamed chunk redraws only its own answer.
  const [store] = useState(() => new MessageStore());
  const commit = store.set;
  const [isStreaming, setStreaming, streamingRef] = useLatestState(false);
  const [error, setError] = useState<string | null>(null);
  const [threads, setThreads] = useState<ThreadSummary[]>([]);
  const [threadsStatus, setThreadsStatus] = useState<"loading" | "ready" | "failed">("loading");
  const [activeThreadId, setActiveThreadState] = useState<string | null>(null);
  const [hasMoreThreads, setHasMoreThreads] = useState(false);
  const [modelId, setModelState] = useState<string | null>(null);

  // Values that event handlers read: always the latest, whatever render they were made in.
  const activeRef = useRef<string | null>(null);
  const modelRef = useRef<string | null>(null);
  const genRef = useRef(0);
  const currentRun = useRef<Run | null>(null);
  const choices = useRef({ reasoning: false, search: false });
  const cursorRef = useRef<string | null>(null);
  const searchRef = useRef<string | undefined>(undefined);
  const loadingMore = useRef(false);
  const listSeq = useRef(0);
  const titling = useRef<Titling | null>(null);

  const setActive = useCallback((id: string | null) => {
    activeRef.current = id;
    setActiveThreadState(id);
  }, []);

  const refreshThreads = useCallback(async (search?: string) => {
    const q = search?.trim() || undefined;
    searchRef.current = q;
    const seq = ++listSeq.current;
    try {
      const page = await chat.listThreads(q ? { q, limit: 50 } : { limit: 50 });
      if (seq !== listSeq.current) return;
      setThreads(page.data.map(threadFromView));
      setThreadsStatus("ready");
      cursorRef.current = page.next_cursor ?? null;
      setHasMoreThreads(!!page.next_cursor);
    } catch {
      // The list stays as it was.
      if (seq === listSeq.current) setThreadsStatus((s) => (s === "ready" ? s : "failed"));
    }
  }, []);

  const loadMoreThreads = useCallback(async () => {
    const cursor = cursorRef.current;
    if (!cursor || loadingMore.current) return;
    loadingMore.current = true;
    try {
      const q = searchRef.current;
      const page = await chat.listThreads(q ? { q, cursor, limit: 50 } : { cursor, limit: 50 });
      setThreads((prev) => {
        const have = new Set(prev.map((t) => t.id));
        return [...prev, ...page.data.filter((t) => !have.has(t.id)).map(threadFromView)];
      });
      cursorRef.current = page.next_cursor ?? null;
      setHasMoreThreads(!!page.next_cursor);
    } catch {
      // ignored
    } finally {
      loadingMore.current = false;
    }
  }, []);

  const reread = useCallback(
    async (threadId: string, gen: number) => {
      try {
        const page = await chat.listMessages(threadId);
        // A newer stream or another thread makes this answer stale.
        if (activeRef.current !== threadId || genRef.current !== gen || streamingRef.current) return;
        commit(mergeRereadMessages(store.get(), page.data.map(messageFromView)));
      } catch {
        // ignored
      }
    },
    [commit, store, streamingRef],
  );

  const finishTitle = useCallback(
    async (t: Titling) => {
      const source = t.source.trim() === ATTACHED_FILES ? t.buffer.slice(0, TITLE_BUFFER_MAX) : t.source;
      let title = "";
      const model = modelRef.current;
      if (model && source.trim() !== "") {
        try {
          title = cleanTitle(await chat.completions(titleRequest(model, source)));
        } catch {
          title = "";
        }
      }
      if (!title) title = fallbackTitle(source);
      if (title) {
        try {
          await chat.updateThread(t.threadId, { name: title });
        } catch {
          // ignored
        }
      }
      await refreshThreads();
    },
    [refreshThreads],
  );

  const afterDone = useCallback(
    (gen: number) => {
      const threadId = activeRef.current;
      if (!threadId) return;
      void reread(threadId, gen);
      const t = titling.current;
      if (t && t.threadId === threadId) {
        titling.current = null;
        void finishTitle(t);
      } else {
        void refreshThreads();
      }
    },
    [reread, finishTitle, refreshThreads],
  );

  const applyBatch = useCallback(
    (batch: Queued[]) => {
      let list = store.get();
      let streamingOff = false;
      let err: string | undefined;
      const after: (() => void)[] = [];
      for (const { run, ev } of batch) {
        const current = run.gen === genRef.current;
        const id = typeof ev.message_id === "string" ? ev.message_id : undefined;
        const terminal = ev.type === "done" || ev.type === "error" || ev.type === "end";
        if (terminal) run.finished = true;
        if (ev.type === "done" || ev.type === "error") run.channel?.close();
        if (!current) {
          // A superseded stream may only finish its own message.
          if (terminal) list = finishStreaming(list, run.ownIds);
          else if (ev.type !== "start" && id && run.ownIds.has(id))
            list = applyMessageEvent(list, ev, { reasoning: true });
          continue;
        }
        switch (ev.type) {
          case "start":
            // An answer belongs in the thread it was asked in.
            if (!id || activeRef.current !== run.threadId) continue;
            run.ownIds.add(id);
            break;
          case "stream": {
            const t = titling.current;
            if (t && typeof ev.content === "string" && t.buffer.length < TITLE_BUFFER_MAX) {
              t.buffer = (t.buffer + ev.content).slice(0, TITLE_BUFFER_MAX);
            }
            break;
          }
          case "end":
            streamingOff = true;
            break;
          case "done":
            streamingOff = true;
            after.push(() => afterDone(run.gen));
            break;
          case "error":
            err = typeof ev.error === "string" && ev.error ? ev.error : "stream error";
            streamingOff = true;
            list = finishStreaming(list, run.ownIds);
            continue;
        }
        list = applyMessageEvent(list, ev, { reasoning: true });
      }
      commit(list);
      if (streamingOff) setStreaming(false);
      if (err !== undefined) setError(err);
      for (const f of after) f();
    },
    [afterDone, commit, setStreaming, store],
  );

  // The current stream's text, told to the renderer as it arrives (it parses closed blocks ahead).
  const tellAhead = useCallback(
    (ev: StreamEvent, run: Run) => {
      if (!ahead || run.gen !== genRef.current) return;
      const id = typeof ev.message_id === "string" ? ev.message_id : null;
      if (ev.type === "start" && id) ahead.start(id);
      else if (ev.type === "stream" && id && typeof ev.content === "string")
        ahead.text(id, ev.content, () => store.get().find((m) => m.id === id));
      else if (ev.type === "done" || ev.type === "end" || ev.type === "error") ahead.end();
    },
    [ahead, store],
  );

  const [queue] = useState(() => new StreamQueue<Queued>());
  useEffect(() => queue.setHandler(applyBatch), [queue, applyBatch]);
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
    [queue, tellAhead],
  );

  const newRun = (threadId: string | null): Run => {
    const run: Run = {
      gen: ++genRef.current,
      threadId,
      ownIds: new Set(),
      streamId: null,
      stopRequested: false,
      finished: false,
      channel: null,
    };
    currentRun.current = run;
    return run;
  };

  const sendMessage = useCallback(
    async (content: string, attachmentIds?: string[], enableReasoning?: boolean, enableSearch?: boolean) => {
      setError(null);
      const ids = (attachmentIds ?? []).filter((x) => x);
      const local: ChatMessage = { id: `user-${Date.now()}`, role: "user", content, isStreaming: false };
      if (ids.length > 0) local.attachmentIds = ids;
      commit([...store.get(), local]);
      setStreaming(true);
      const run = newRun(activeRef.current);
      try {
        let threadId = activeRef.current;
        if (!threadId) {
          const thread = await chat.createThread();
          threadId = thread.id;
          setActive(threadId);
          titling.current = { threadId, source: content, buffer: "" };
          run.threadId = threadId;
          await refreshThreads();
        }
        choices.current = { reasoning: !!enableReasoning, search: !!enableSearch };
        await startRun(threadId, content, ids, run);
      } catch (e) {
        setError(failText(e, "Could not send that message."));
        if (run.gen === genRef.current) setStreaming(false);
      }
    },
    [commit, setStreaming, setActive, refreshThreads, startRun, store],
  );

  const stop = useCallback(() => {
    const run = currentRun.current;
    setStreaming(false);
    commit(finishStreaming(store.get()));
    if (!run) return;
    if (run.streamId) void chat.stopStream(run.streamId).catch(() => {});
    else run.stopRequested = true;
  }, [commit, setStreaming, store]);

  const regenerate = useCallback(
    async (messageId?: string) => {
      const threadId = activeRef.current;
      if (!threadId || streamingRef.current) return;
      const list = store.get();
      let from = list.length;
      if (messageId !== undefined) {
        from = list.findIndex((m) => m.id === messageId);
        if (from < 0) return;
      }
      let target: ChatMessage | undefined;
      for (let i = from - 1; i >= 0; i--) {
        if (list[i].role === "user") {
          target = list[i];
          break;
        }
      }
      if (!target || target.index === undefined) return;
      const toIndex = target.index;
      setError(null);
      try {
        await chat.rewindThread(threadId, toIndex);
      } catch (e) {
        setError(failText(e, "Could not try that reply again."));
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
      const run = newRun(threadId);
      try {
        await startRun(threadId, target.content, target.attachmentIds ?? [], run);
        if (run.gen === genRef.current && !run.stopRequested && !run.finished) setStreaming(true);
      } catch (e) {
        setError(failText(e, "Could not try that reply again."));
      }
    },
    [commit, setStreaming, startRun, store, streamingRef],
  );

  const selectThread = useCallback(
    async (id: string) => {
      setError(null);
      setActive(id);
      try {
        const page = await chat.listMessages(id);
        if (activeRef.current === id) commit(page.data.map(messageFromView));
      } catch (e) {
        if (activeRef.current === id) setError(failText(e, "Could not open that chat."));
      }
    },
    [commit, setActive],
  );

  const newChat = useCallback(() => {
    setActive(null);
    commit([]);
    setError(null);
  }, [commit, setActive]);

  const renameThread = useCallback(async (id: string, name: string) => {
    setError(null);
    try {
      await chat.updateThread(id, { name });
    } catch (e) {
      setError(failText(e, "Could not rename that chat."));
    }
  }, []);

  const setThreadPinned = useCallback(async (id: string, pinned: boolean) => {
    setError(null);
    try {
      await chat.updateThread(id, { pinned });
    } catch (e) {
      setError(failText(e, "Could not change the pin on that chat."));
    }
  }, []);

  const removeThread = useCallback(
    async (id: string) => {
      setError(null);
      try {
        await chat.deleteThread(id);
        if (activeRef.current === id) newChat();
      } catch (e) {
        setError(failText(e, "Could not delete that chat."));
      }
    },
    [newChat],
  );

  const exportThread = useCallback(async (id: string, format: string) => {
    if (!id) return;
    setError(null);
    try {
      const file = await chat.exportThread(id, format);
      const url = URL.createObjectURL(new Blob([file.content], { type: file.content_type }));
      try {
        const a = document.createElement("a");
        a.href = url;
        a.download = file.filename;
        document.body.appendChild(a);
        a.click();
        a.remove();
      } finally {
        setTimeout(() => URL.revokeObjectURL(url), 1000);
      }
    } catch (e) {
      setError(failText(e, "Could not export that chat."));
    }
  }, []);

  const setModelId = useCallback((id: string) => {
    modelRef.current = id;
    setModelState(id);
  }, []);

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the first page loads when the session starts
    void refreshThreads();
  }, [refreshThreads]);

  useEffect(() => {
    // The first time-zone look-up loads the engine's zone data (a third of a second in Chromium);
    // do it in an idle slot rather than as the first answer starts, or between the frames of
    // the first thread being drawn.
    const w = window as Window & {
      requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number;
      cancelIdleCallback?: (id: number) => void;
    };
    if (typeof w.requestIdleCallback === "function" && typeof w.cancelIdleCallback === "function") {
      const id = w.requestIdleCallback(() => void chat.userTimeZone(), { timeout: 2000 });
      return () => w.cancelIdleCallback!(id);
    }
    const t = setTimeout(() => void chat.userTimeZone(), 0);
    return () => clearTimeout(t);
  }, []);

  return useMemo(
    () => ({
      messageStore: store,
      isStreaming,
      error,
      threads,
      threadsStatus,
      activeThreadId,
      hasMoreThreads,
      modelId,
      sendMessage,
      stop,
      regenerate,
      selectThread,
      newChat,
      refreshThreads,
      loadMoreThreads,
      renameThread,
      setThreadPinned,
      removeThread,
      exportThread,
      setModelId,
    }),
    [
      store,
      isStreaming,
      error,
      threads,
      threadsStatus,
      activeThreadId,
      hasMoreThreads,
      modelId,
      sendMessage,
      stop,
      regenerate,
      selectThread,
      newChat,
      refreshThreads,
      loadMoreThreads,
      renameThread,
      setThreadPinned,
      removeThread,
      exportThread,
      setModelId,
    ],
  );
}
