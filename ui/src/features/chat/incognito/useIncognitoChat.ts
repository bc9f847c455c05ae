// A conversation the box does not keep: messages live only here, each send carries the whole
// conversation, and attached files are inlined as text and then deleted from the box for good.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Channel } from "@/lib/ipc";
import { errorMessage } from "@/lib/errors";
import { startIncognitoStream, stopStream, type StreamEvent } from "@/lib/commands/chat";
import { deleteUploadPermanently, previewUpload } from "@/lib/commands/uploads";
import { applyMessageEvent, finishStreaming, type ChatMessage } from "@/lib/chat/messages";
import { inlinedFileBlock } from "@/lib/chat/incognito";
import { MessageStore, useMessageIds } from "@/lib/chat/messageStore";
import { StreamQueue } from "@/lib/chat/streamQueue";
import { useLatestState } from "@/hooks/useLatestState";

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

export function useIncognitoChat(modelId: string | null, enableSearch: boolean) {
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

  const sendMessage = useCallback(
    async (text: string, uploadIds: string[] = []) => {
      const trimmed = text.trim();
      if ((!trimmed && uploadIds.length === 0) || streamingRef.current) return;
      setError(null);
      let appended = "";
      const names: string[] = [];
      for (const id of uploadIds) {
        let preview: Awaited<ReturnType<typeof previewUpload>> | Error;
        try {
          preview = await previewUpload(id);
        } catch (e) {
          preview = e instanceof Error ? e : new Error(errorMessage(e));
        }
        const { name, block } = inlinedFileBlock(preview);
        names.push(name);
        appended += block;
        void deleteUploadPermanently(id).catch(() => {});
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
      r.channel = new Channel<StreamEvent>((ev) => {
        if (ev && typeof ev === "object") queue.push({ type: String(ev.type), r, ev });
      });
      try {
        r.streamId = await startIncognitoStream(conversation, modelId, enableSearch, r.channel);
        if (r.stopped) void stopStream(r.streamId).catch(() => {});
      } catch (e) {
        if (run.current === r) setError(errorMessage(e));
        finish(r);
      }
    },
    [commit, setStreaming, finish, queue, modelId, enableSearch, store, streamingRef],
  );

  const stop = useCallback(() => {
    const r = run.current;
    run.current = null;
    setStreaming(false);
    commit(finishStreaming(store.get()));
    if (!r) return;
    r.stopped = true;
    r.channel?.close();
    if (r.streamId) void stopStream(r.streamId).catch(() => {});
  }, [commit, setStreaming, store]);

  const reset = useCallback(() => {
    commit([]);
    setError(null);
    setStreaming(false);
    run.current = null;
  }, [commit, setStreaming]);

  return useMemo(
    () => ({ messageStore: store, isStreaming, error, hasContent, sendMessage, stop, reset }),
    [store, isStreaming, error, hasContent, sendMessage, stop, reset],
  );
}
