// A conversation the box does not keep: messages live only here, each send carries the whole
// conversation, and attached files are inlined as text and then deleted from the box for good.
// A send is work by key (providers/chat/chatWork.ts), from the press until the answer streams.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { errorMessage } from "@/lib/errors";
import { startWork, workRuns, type WorkOptions } from "@/lib/work";
import { startIncognitoStream, type StreamEvent } from "@/lib/commands/chat";
import type { Channel } from "@/lib/ipc";
import { deleteUploadPermanently, previewUpload } from "@/lib/commands/uploads";
import { applyMessageEvent, finishStreaming, type ChatMessage } from "@/lib/chat/messages";
import { inlinedFileBlock } from "@/lib/chat/incognito";
import { MessageStore, useMessageIds } from "@/lib/chat/messageStore";
import { StreamQueue } from "@/lib/chat/streamQueue";
import { useLatestState } from "@/hooks/useLatestState";
import { useWorkChanges } from "@/hooks/useWork";
import { INCOGNITO_SEND_WORK, stopStreamOnce } from "@/providers/chat/chatWork";
import { useSessionClient } from "@/providers/SessionHome";

const uuid = () =>
  typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : `${Date.now()}-${Math.random().toString(36).slice(2)}`;

interface Run {
  assistantId: string;
  stopped: boolean;
  streamId: string | null;
  channel: Channel<StreamEvent> | null;
}

interface Send {
  text: string;
  uploadIds: string[];
}

export function useIncognitoChat(modelId: string | null, enableSearch: boolean) {
  const qc = useQueryClient();
  const s = useSessionClient();
  const [store] = useState(() => new MessageStore());
  const commit = store.set;
  const hasContent = useMessageIds(store).length > 0;
  const [isStreaming, setStreaming, streamingRef] = useLatestState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useRef<Run | null>(null);

  const finish = useCallback(
    (r: Run) => {
      r.channel?.close();
      if (run.current === r) {
        run.current = null;
        setStreaming(false);
      }
      commit(finishStreaming(store.get(), new Set([r.assistantId])));
    },
    [commit, setStreaming, store],
  );

  const applyBatch = useCallback(
    (batch: { type: string; r: Run; ev: StreamEvent }[]) => {
      let list = store.get();
      for (const { r, ev } of batch) {
        // After a stop, or for an earlier answer, events change nothing.
        if (r.stopped || run.current !== r) continue;
        if (ev.type === "done") {
          commit(list);
          finish(r);
          list = store.get();
          continue;
        }
        if (ev.type === "error") {
          setError(typeof ev.error === "string" && ev.error ? ev.error : "The response failed.");
          commit(list);
          finish(r);
          list = store.get();
          continue;
        }
        if (ev.type === "stream" || ev.type === "tool_start" || ev.type === "tool_end") {
          // The incognito stream carries no message ids: every event is this run's answer.
          list = applyMessageEvent(list, { ...ev, message_id: r.assistantId }, { reasoning: false });
        }
      }
      commit(list);
    },
    [commit, finish, store],
  );

  const [queue] = useState(() => new StreamQueue<{ type: string; r: Run; ev: StreamEvent }>());
  useEffect(() => queue.setHandler(applyBatch), [queue, applyBatch]);
  useEffect(() => () => queue.dispose(), [queue]);

  const send = useCallback(
    async ({ text, uploadIds }: Send) => {
      const trimmed = text.trim();
      if ((!trimmed && uploadIds.length === 0) || streamingRef.current) return;
      setError(null);
      let appended = "";
      const names: string[] = [];
      for (const id of uploadIds) {
        let preview: Awaited<ReturnType<typeof previewUpload>> | Error;
        try {
          preview = await previewUpload(s, id);
        } catch (e) {
          preview = e instanceof Error ? e : new Error(errorMessage(e));
        }
        const { name, block } = inlinedFileBlock(preview);
        names.push(name);
        appended += block;
        void deleteUploadPermanently(s, id).catch(() => {});
      }
      const modelText = trimmed + appended;
      const now = new Date().toISOString();
      const user: ChatMessage = {
        id: `inc-user-${uuid()}`,
        role: "user",
        content: trimmed,
        isStreaming: false,
        createdAt: now,
      };
      if (names.length > 0) user.attachmentNames = names;
      if (modelText !== trimmed) user.modelContent = modelText;
      const conversation = [
        ...store
          .get()
          .filter((m) => m.role === "user" || m.role === "assistant")
          .map((m) => ({ role: m.role, content: m.modelContent ?? m.content })),
        { role: "user", content: modelText },
      ];
      const assistantId = `inc-assistant-${uuid()}`;
      commit([
        ...store.get(),
        user,
        { id: assistantId, role: "assistant", content: "", isStreaming: true, createdAt: now },
      ]);
      setStreaming(true);
      const r: Run = { assistantId, stopped: false, streamId: null, channel: null };
      run.current = r;
      r.channel = s.channel<StreamEvent>((ev) => {
        if (ev && typeof ev === "object") queue.push({ type: String(ev.type), r, ev });
      });
      try {
        r.streamId = await startIncognitoStream(s, conversation, modelId, enableSearch, r.channel);
        if (r.stopped) stopStreamOnce(qc, s, r.streamId);
      } catch (e) {
        if (run.current === r) setError(errorMessage(e));
        finish(r);
      }
    },
    [commit, setStreaming, finish, queue, modelId, enableSearch, qc, s, store, streamingRef],
  );
  const sendWork = useMemo<WorkOptions<Send, void>>(() => ({ key: INCOGNITO_SEND_WORK, run: send }), [send]);
  /** Sends; null, sending nothing, while a send runs (until its answer streams). */
  const sendMessage = useCallback(
    (text: string, uploadIds: string[] = []) => startWork(qc, sendWork, { text, uploadIds }),
    [qc, sendWork],
  );
  useWorkChanges(INCOGNITO_SEND_WORK);
  const sending = workRuns(qc, INCOGNITO_SEND_WORK);

  const stop = useCallback(() => {
    const r = run.current;
    run.current = null;
    setStreaming(false);
    commit(finishStreaming(store.get()));
    if (!r) return;
    r.stopped = true;
    r.channel?.close();
    if (r.streamId) stopStreamOnce(qc, s, r.streamId);
  }, [commit, qc, s, setStreaming, store]);

  const reset = useCallback(() => {
    commit([]);
    setError(null);
    setStreaming(false);
    run.current = null;
  }, [commit, setStreaming]);

  return useMemo(
    () => ({ messageStore: store, isStreaming, sending, error, hasContent, sendMessage, stop, reset }),
    [store, isStreaming, sending, error, hasContent, sendMessage, stop, reset],
  );
}
