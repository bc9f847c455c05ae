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
// Each send, Send again or regenerate is its own run of its conversation (chatRuns.ts): its wait
// before the send, its stream, what it learns of the box. Events are applied in batches, one per
// animation frame.
//
// A send and a regenerate are work of their conversation (chatWork.ts): while one runs, nothing
// more is sent into it, whichever page drew the control that started it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import * as chat from "@/lib/commands/chat";
import type { StreamEvent } from "@/lib/commands/chat";
import { notSent } from "@/lib/chat/fate";
import { messageFromView, questionOf } from "@/lib/chat/messages";
import { MessageStore } from "@/lib/chat/messageStore";
import { StreamQueue } from "@/lib/chat/streamQueue";
import type { TextAheadListener } from "@/lib/chat/textAhead";
import { useLatestState } from "@/hooks/useLatestState";
import { startWork, type WorkOptions } from "@/lib/work";
import { REGENERATE_WORK, SEND_WORK, runsIn, sendingInto, stopStreamOnce } from "./chatWork";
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
import { ChatRuns, type Regenerate, type Send } from "./chatRuns";
import type { Queued, Run } from "./streamBatch";
import { titleThread, useThreadActions, type ThreadActions } from "./threadActions";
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
  /**
   * A run of the drawn conversation runs (its send, Send again's check, its regenerate or its
   * answer): its Send again and Regenerate take no press.
   */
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
  const tellAheadRef = useRef(tellAhead);
  useEffect(() => {
    tellAheadRef.current = tellAhead;
  }, [tellAhead]);
  const [queue] = useState(() => new StreamQueue<Queued>());

  // The runs, with the box's calls of this session; event handlers and awaited calls read the
  // latest state and choices through refs, whatever render they were made in.
  const [runs] = useState(
    () =>
      new ChatRuns({
        list: async (threadId, cursor) => {
          const page = await chat.listMessages(s, threadId, cursor);
          const next = typeof page.next_cursor === "string" ? page.next_cursor : undefined;
          return { messages: page.data.map(messageFromView), more: next !== undefined, cursor: next };
        },
        dispatch,
        latest: stateRef,
        ended: s.ended,
        createThread: () => chat.createThread(s),
        startStream: (args, onEvent) => {
          const channel = s.channel<StreamEvent>(onEvent);
          return { channel, started: chat.startStream(s, { ...args, timeZone: chat.userTimeZone() }, channel) };
        },
        stopStream: (streamId) => stopStreamOnce(qc, s, streamId),
        rewind: (threadId, toIndex) => chat.rewindThread(s, threadId, toIndex),
        refreshThreads: () => refreshThreads(),
        title: (t) => titleThread(s, t, modelRef.current).then(() => refreshThreads()),
        model: () => modelRef.current,
        event: (ev, run) => {
          tellAheadRef.current(ev, run);
          queue.push({ type: String(ev.type), run, ev });
        },
      }),
  );
  const { reads } = runs;
  useEffect(() => queue.setHandler((batch) => runs.applyEvents(batch)), [queue, runs]);
  useEffect(() => () => queue.dispose(), [queue]);

  const send = useCallback((p: Send) => runs.send(p), [runs]);
  const sendWork = useMemo<WorkOptions<Send, void>>(() => ({ key: SEND_WORK, of: (s) => s.key, run: send }), [send]);

  /**
   * Sends into a conversation, unless a send or a regenerate of it runs; Send again, nor while any
   * run of it runs (its answer streaming too), the test its button is drawn busy by.
   */
  const sendInto = useCallback(
    (send: Send) => {
      const busy = send.again === undefined ? sendingInto(qc, send.key) : runsIn(qc, stateRef.current, send.key);
      return busy ? null : startWork(qc, sendWork, send);
    },
    [qc, sendWork, stateRef],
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
      if (key === null || !m || !notSent(m)) return null;
      const { reasoning, search } = runs.choices;
      const ids = m.attachmentIds ?? [];
      return sendInto({ key, again: messageId, content: m.content, ids, reasoning, search });
    },
    [runs, sendInto, stateRef],
  );

  const stop = useCallback(() => runs.stop(stateRef.current.active), [runs, stateRef]);
  const rewindAndAsk = useCallback((r: Regenerate) => runs.regenerate(r), [runs]);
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
      const asked = questionOf(viewOf(s, threadId), messageId);
      if (typeof asked === "string") {
        dispatch({ type: "error", key: threadId, error: asked });
        return null;
      }
      return startWork(qc, regenerateWork, { threadId, ...asked });
    },
    [qc, regenerateWork, stateRef, dispatch],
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
      running,
      error,
      activeThreadId,
      modelId,
      hasUnsentChat,
    }),
    [isStreaming, anyStreaming, sending, running, error, activeThreadId, modelId, hasUnsentChat],
  );
  const opening = useMemo(() => ({ openError, reading }), [openError, reading]);
  return useMemo(
    () => ({ messageStore: store, ...shown, ...opening, ...list, ...threadActions, ...acts }),
    [store, shown, opening, list, threadActions, acts],
  );
}
