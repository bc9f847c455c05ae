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
// already under way, else reads of its own. Meanwhile the message waits, drawn as not sent yet,
// for SEND_WAIT_MS at most; Stop ends the wait, and nothing goes out. A message whose run ended
// without an answer is asked about until a list of the box tells whether it took it; what a few
// reads cannot tell is "not sent", and its Send again asks the box first.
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
import { messageFromView, type ChatMessage } from "@/lib/chat/messages";
import { MessageStore } from "@/lib/chat/messageStore";
import { StreamQueue } from "@/lib/chat/streamQueue";
import type { TextAheadListener } from "@/lib/chat/textAhead";
import { useLatestState } from "@/hooks/useLatestState";
import { startWork, type WorkOptions } from "@/lib/work";
import { REGENERATE_WORK, SEND_WORK, regeneratingIn, sendingInto, stopStreamOnce } from "./chatWork";
import { useWorkChanges } from "@/hooks/useWork";
import {
  baselineKnown,
  holding,
  shownError,
  streamsAnywhere,
  streamsIn,
  threadOf,
  unsentNewChats,
  unsettled,
  useConversations,
  viewOf,
  type ChatAction,
} from "./conversations";
import { applyBatch, newRun, type Queued, type Run, type Titling } from "./streamBatch";
import { failText, titleThread, useThreadActions, type ThreadActions } from "./threadActions";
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
  /** The open conversation's error. */
  error: string | null;
  /** The open thread's list could not be read: it shows nothing until `retryOpen` reads it. */
  openFailed: boolean;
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

/** Reads that must decide something (a message's fate, what the box held) try this many times. */
const READ_TRIES = 3;
/** The pause before one of those reads is tried again, times the number of tries so far. */
const READ_PAUSE_MS = 1000;
/** The longest a send waits to learn what the box holds of its thread; then it is not sent. */
export const SEND_WAIT_MS = 10_000;

/** Resolves after `ms`; never, once `ended` is aborted (nothing more is asked then). */
const pause = (ms: number, ended: AbortSignal) =>
  new Promise<void>((resolve) => {
    if (ended.aborted) return;
    const stop = () => clearTimeout(timer);
    const timer = setTimeout(() => {
      ended.removeEventListener("abort", stop);
      resolve();
    }, ms);
    ended.addEventListener("abort", stop, { once: true });
  });

/** Resolves once `signal` is aborted. */
const aborted = (signal: AbortSignal) =>
  new Promise<void>((resolve) => {
    if (signal.aborted) resolve();
    else signal.addEventListener("abort", () => resolve(), { once: true });
  });

/** How a send's wait to learn what the box holds ended. */
type Learnt = "known" | "stopped" | "late" | "unread";
const NOT_LEARNT: Record<Exclude<Learnt, "known" | "stopped">, string> = {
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

  /** Reads again a conversation whose view a late list left behind (set below: it reads itself). */
  const settleLater = useRef<(key: string) => void>(() => {});

  /** The latest read of each thread while it is under way: a send waits for it rather than ask its own. */
  const readsUnderWay = useRef(new Map<string, Promise<void>>());

  /** Reads a thread from the box into its record; reads are merged in the order they were asked. */
  const readThread = useCallback(
    (threadId: string) => {
      // An answer of a run under way may be further along here than in the box's list.
      const live = [...runs.current.values()].some((r) => r.key === threadId);
      const read = dispatch({ type: "readAsked", key: threadId }).seq;
      const reading = (async () => {
        let fresh: ChatMessage[];
        try {
          fresh = (await chat.listMessages(s, threadId)).data.map(messageFromView);
        } catch (e) {
          dispatch({ type: "readFailed", key: threadId, read });
          throw e;
        }
        const next = dispatch({ type: "read", key: threadId, read, fresh, live });
        if (next.conversations[threadId]?.behind !== undefined) settleLater.current(threadId);
      })();
      readsUnderWay.current.set(threadId, reading);
      const done = () => {
        if (readsUnderWay.current.get(threadId) === reading) readsUnderWay.current.delete(threadId);
      };
      reading.then(done, done);
      return reading;
    },
    [dispatch, s],
  );

  /**
   * Reads a thread until `enough(reads)` holds (`reads`: how many reads succeeded), pausing longer
   * before each try again; false when READ_TRIES reads did not do. No read is asked once `ended`
   * is aborted (the session's end, by default).
   */
  const readUntil = useCallback(
    async (threadId: string, enough: (reads: number) => boolean, ended: AbortSignal = s.ended) => {
      let reads = 0;
      for (let tries = 0; !enough(reads); tries++) {
        if (tries === READ_TRIES || ended.aborted) return false;
        if (tries > 0) await pause(READ_PAUSE_MS * tries, ended);
        try {
          await readThread(threadId);
          reads++;
        } catch {
          // A failed read is one try.
        }
      }
      return true;
    },
    [readThread, s],
  );

  /** The conversations whose fate of messages (or late list) is being read. */
  const settling = useRef(new Set<string>());
  /** Reads a conversation until its messages' fate is told; what cannot be told is "not sent". */
  const settle = useCallback(
    async (key: string) => {
      const threadId = threadOf(key);
      if (!threadId || settling.current.has(key)) return;
      settling.current.add(key);
      try {
        if (!(await readUntil(threadId, () => !unsettled(stateRef.current, key)))) dispatch({ type: "giveUp", key });
      } finally {
        settling.current.delete(key);
      }
    },
    [dispatch, readUntil, stateRef],
  );
  useEffect(() => {
    settleLater.current = (key) => void settle(key);
  }, [settle]);

  /**
   * Learns what the box holds of a thread before a message is sent into it (already known mostly):
   * from the read under way, else from reads of its own (`ask`: from a read asked now, always).
   * The wait ends at `stop`, or after SEND_WAIT_MS; once the session has ended it reports nothing.
   */
  const learn = useCallback(
    async (threadId: string, { stop, ask = false }: { stop?: AbortSignal; ask?: boolean }): Promise<Learnt> => {
      const known = () => baselineKnown(stateRef.current, threadId);
      if (!ask && known()) return "known";
      if (stop?.aborted) return "stopped";
      const waiting = new AbortController();
      const reading = (async (): Promise<Learnt> => {
        const underWay = ask ? undefined : readsUnderWay.current.get(threadId);
        if (underWay) await underWay.catch(() => {});
        const enough = (reads: number) => (!ask || reads > 0) && known();
        return (await readUntil(threadId, enough, waiting.signal)) ? "known" : "unread";
      })();
      const ends: Promise<Learnt>[] = [reading, pause(SEND_WAIT_MS, waiting.signal).then(() => "late")];
      if (stop) ends.push(aborted(stop).then(() => "stopped"));
      const learnt = await Promise.race(ends);
      waiting.abort();
      if (s.ended.aborted) await new Promise(() => {});
      return learnt;
    },
    [readUntil, s, stateRef],
  );

  /** After a run's "done": the open thread read again (unless `settling` reads it), the run's thread titled. */
  const afterDone = useCallback(
    (run: Run, settling: boolean) => {
      const active = stateRef.current.active;
      const threadId = threadOf(active);
      if (!threadId) return;
      if (!settling || threadId !== run.key) void readThread(threadId).catch(() => {});
      // A thread is titled by its own run's "done", when that comes while it is open.
      const t = titling.current.get(run.key);
      if (t && run.key === active) {
        titling.current.delete(run.key);
        void titleThread(s, t, modelRef.current).then(() => refreshThreads());
      } else {
        void refreshThreads();
      }
    },
    [stateRef, modelRef, readThread, refreshThreads, s],
  );

  /** A run ended before its answer started: the box, read after that, says whether it took the message. */
  const failed = useCallback(
    (run: Run, error: string | null) => {
      runs.current.delete(run.gen);
      dispatch({ type: "sendFailed", gen: run.gen, key: run.key, error, localId: run.localId });
      void settle(run.key);
    },
    [dispatch, settle],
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
    (begin: ChatAction & { type: "send" | "regenerate" }, local: ChatMessage): Run => {
      const next = dispatch(begin);
      const run = newRun(next.conversations[begin.key].run!.gen, begin.key);
      run.localId = local.id;
      runs.current.set(run.gen, run);
      return run;
    },
    [dispatch],
  );

  const send = useCallback(
    async ({ key, again, content, ids, reasoning, search }: Send) => {
      // A message not sent goes again only when the box, asked now, does not hold it: nothing is
      // sent twice. A new chat's has no thread to ask.
      if (again !== undefined && threadOf(key)) {
        const learnt = await learn(key, { ask: true });
        if (learnt === "late" || learnt === "unread") {
          dispatch({ type: "error", key, error: NOT_LEARNT[learnt] });
          return;
        }
        // The box holds it: its failure is over.
        if (!viewOf(stateRef.current, key).some((m) => m.id === again && m.notSent)) {
          dispatch({ type: "error", key, error: null });
          return;
        }
      }
      const local = localUser(content, ids);
      const run = beginRun({ type: "send", key, local, again }, local);
      try {
        let threadId = threadOf(key);
        if (!threadId) {
          const thread = await chat.createThread(s);
          threadId = thread.id;
          // The new chat's whole record is its thread's from now on.
          run.key = threadId;
          dispatch({ type: "created", from: key, threadId });
          titling.current.set(threadId, { threadId, source: content, buffer: "" });
          // The new thread shows in the list before its answer; Stop waits for no list.
          await Promise.race([refreshThreads(), aborted(run.stopped.signal)]);
        } else {
          const learnt = await learn(threadId, { stop: run.stopped.signal });
          // What the box held could not be learnt: its copy could not be told from another.
          if (learnt === "late" || learnt === "unread") {
            failed(run, NOT_LEARNT[learnt]);
            return;
          }
        }
        // Stopped before it was sent: it never was.
        if (run.stopped.signal.aborted) {
          failed(run, null);
          return;
        }
        dispatch({ type: "sending", key: threadId, localId: local.id });
        choices.current = { reasoning, search };
        await startRun(threadId, content, ids, run);
      } catch (e) {
        failed(run, failText(e, "Could not send that message."));
      }
    },
    [beginRun, dispatch, failed, learn, refreshThreads, s, startRun, stateRef],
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
      if (key === null || !m?.notSent || streamsIn(s, key)) return null;
      const { reasoning, search } = choices.current;
      const ids = m.attachmentIds ?? [];
      return sendInto({ key, again: messageId, content: m.content, ids, reasoning, search });
    },
    [sendInto, stateRef],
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
      const run = beginRun({ type: "regenerate", key: threadId }, again);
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
      if (!threadId || streamsIn(s, threadId) || sendingInto(qc, threadId)) return null;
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
      try {
        await readThread(id);
      } catch (e) {
        dispatch({ type: "openFailed", key: id, error: failText(e, "Could not open that chat.") });
      }
    },
    [dispatch, readThread],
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
  const openFailed = state.conversations[active]?.openFailed === true;
  const reading = (state.conversations[active]?.reads.length ?? 0) > 0;
  const activeThreadId = threadOf(active);
  const isStreaming = streamsIn(state, active);
  const anyStreaming = streamsAnywhere(state);
  const hasUnsentChat = unsentNewChats(state).length > 0;
  const sending = sendingInto(qc, active);
  const regenerating = regeneratingIn(qc, activeThreadId);
  const acts = useMemo(
    () => ({ sendMessage, stop, regenerate, sendAgain, selectThread, retryOpen, newChat, openUnsentChat, setModelId }),
    [sendMessage, stop, regenerate, sendAgain, selectThread, retryOpen, newChat, openUnsentChat, setModelId],
  );
  const shown = useMemo(
    () => ({ isStreaming, anyStreaming, sending, regenerating, error, activeThreadId, modelId, hasUnsentChat }),
    [isStreaming, anyStreaming, sending, regenerating, error, activeThreadId, modelId, hasUnsentChat],
  );
  const opening = useMemo(() => ({ openFailed, reading }), [openFailed, reading]);
  return useMemo(
    () => ({ messageStore: store, ...shown, ...opening, ...list, ...threadActions, ...acts }),
    [store, shown, opening, list, threadActions, acts],
  );
}
