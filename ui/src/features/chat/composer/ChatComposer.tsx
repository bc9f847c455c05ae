// The input area under the chat: message box, attachments, model picker, web search, send/stop.
import { useCallback, useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { ArrowUp, Globe, Paperclip, Plus, Square, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { useComposerFocus } from "@/hooks/useComposerFocus";
import { focusOn, giveFocusBack } from "@/lib/focus";
import { cn } from "@/lib/utils";
import { listModels } from "@/lib/commands/chat";
import {
  UPLOADS_KEY,
  createUpload,
  deleteUpload,
  deleteUploadPermanently,
  type UploadView,
} from "@/lib/commands/uploads";
import { errorMessage } from "@/lib/errors";
import { ATTACHED_FILES } from "@/lib/chat/messages";
import { formatBytes, parseModelList, type ModelOption } from "@/lib/chat/models";
import { ModelPicker } from "./ModelPicker";
import { useSessionClient } from "@/providers/SessionHome";
import type { SessionClient } from "@/lib/session";

export interface ComposerAttachment {
  tempId: string;
  filename: string;
  size: number;
  status: "uploading" | "ready" | "error";
  uploaded?: UploadView;
  errorMessage?: string;
}

export interface ChatComposerProps {
  disabled: boolean;
  /**
   * Work for this conversation runs (a send or a regenerate, until its answer streams): Send is
   * busy and Enter sends nothing, wherever the composer is drawn.
   */
  busy: boolean;
  isStreaming: boolean;
  threadId: string | null;
  /** Which chat the attachments belong to; they do not carry over when it changes. */
  incognito: boolean;
  modelId: string | null;
  onModelChange(id: string): void;
  enableReasoning: boolean;
  onThinkingChange(on: boolean): void;
  searchAvailable: boolean;
  enableSearch: boolean;
  onSearchChange(on: boolean): void;
  /** Sends; null when nothing was sent (work for the conversation runs: the text stays). */
  onSubmit(text: string, uploadIds: string[]): Promise<void> | null;
  onStop(): void;
  showDisclaimer?: boolean;
}

// An attachment that leaves the composer unsent: a saved chat deletes its file the ordinary way,
// an incognito chat for good (it keeps nothing on the box). Failures are silent.
const discardUpload = (s: SessionClient, id: string, incognito: boolean) =>
  void (incognito ? deleteUploadPermanently(s, id) : deleteUpload(s, id)).catch(() => {});

const tempId = () => `tmp-${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, "0")}`;

function useModels(modelId: string | null, onModelChange: (id: string) => void) {
  const s = useSessionClient();
  const [models, setModels] = useState<ModelOption[]>([]);
  const [loaded, setLoaded] = useState(false);
  const reload = useCallback(() => {
    listModels(s).then(
      (answer) => {
        setModels(parseModelList(answer));
        setLoaded(true);
      },
      () => setLoaded(true),
    );
  }, [s]);
  useEffect(() => {
    reload();
  }, [reload]);
  useEffect(() => {
    if (!modelId && models.length > 0) onModelChange(models[0].id);
  }, [modelId, models, onModelChange]);
  return { models, loaded, reload };
}

export function ChatComposer(props: ChatComposerProps) {
  const { disabled, busy, isStreaming, threadId, incognito, modelId, onModelChange } = props;
  const { enableReasoning, onThinkingChange, searchAvailable, enableSearch, onSearchChange } = props;
  const { onSubmit, onStop, showDisclaimer = false } = props;
  const qc = useQueryClient();
  const s = useSessionClient();
  const [text, setText] = useState("");
  const [attachments, setAttachments] = useState<ComposerAttachment[]>([]);
  const [dragging, setDragging] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const chips = useRef<HTMLDivElement>(null);
  const { models, loaded, reload } = useModels(modelId, onModelChange);
  useComposerFocus(box);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(Math.max(el.scrollHeight, 40), 250)}px`;
  }, [text]);

  // The box keeps the focus and takes keys while an answer streams (Enter sends nothing then).
  // Send gives way to Stop and Stop back to Send, and Regenerate goes with the answer it
  // replaces: when the focus went with one of them, the box takes it, until the answer ends.
  const streaming = useRef(isStreaming);
  useEffect(() => {
    const changed = streaming.current !== isStreaming;
    streaming.current = isStreaming;
    if (changed) return giveFocusBack(() => box.current, { until: () => !streaming.current });
  }, [isStreaming]);

  // Uploads still running when their incognito chip went away: deleted for good once done.
  const abandoned = useRef(new Set<string>());
  const discard = useCallback(
    (a: ComposerAttachment, inIncognito: boolean) => {
      if (a.uploaded) discardUpload(s, a.uploaded.id, inIncognito);
      else if (a.status === "uploading" && inIncognito) abandoned.current.add(a.tempId);
    },
    [s],
  );

  // Attachments belong to the chat they were attached in: switching between the saved and the
  // incognito chat (or leaving the page in incognito) discards them as that chat does.
  const shown = useRef<ComposerAttachment[]>([]);
  const mode = useRef(incognito);
  useEffect(() => {
    shown.current = attachments;
  }, [attachments]);
  useEffect(() => {
    if (mode.current === incognito) return;
    const left = mode.current;
    mode.current = incognito;
    for (const a of shown.current) discard(a, left);
    shown.current = [];
    setAttachments([]);
    // "Start an incognito chat" and "Leave" go away with the switch: the person goes on here.
    giveFocusBack(() => box.current);
  }, [incognito, discard]);
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      if (mode.current) for (const a of shown.current) discard(a, true);
    };
  }, [discard]);

  const patch = (id: string, change: Partial<ComposerAttachment>) =>
    setAttachments((list) => list.map((a) => (a.tempId === id ? { ...a, ...change } : a)));

  const addFiles = async (files: File[]) => {
    const attachedIn = mode.current;
    for (const file of files) {
      // Files not yet started when the chat changed are not uploaded at all.
      if (mode.current !== attachedIn || gone.current) break;
      const id = tempId();
      setAttachments((list) => [...list, { tempId: id, filename: file.name, size: file.size, status: "uploading" }]);
      try {
        const answer = await createUpload(s, file, threadId);
        void qc.invalidateQueries({ queryKey: UPLOADS_KEY });
        if (abandoned.current.delete(id)) discardUpload(s, answer.data.id, true);
        else patch(id, { status: "ready", uploaded: answer.data });
      } catch (e) {
        patch(id, { status: "error", errorMessage: errorMessage(e) || String(e) });
      }
    }
  };

  // A removed chip hands the focus to the next chip's remove button (the previous one after the
  // last chip), or to the message box when none is left.
  const focusAfterRemove = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const next = focusAfterRemove.current;
    if (next === undefined) return;
    focusAfterRemove.current = undefined;
    const button = next === null ? null : chips.current?.querySelector<HTMLElement>(`[data-chip="${next}"] button`);
    if (button) button.focus();
    else focusOn(box.current);
  }, [attachments]);

  const remove = (a: ComposerAttachment) => {
    const at = attachments.findIndex((x) => x.tempId === a.tempId);
    const neighbour = attachments[at + 1] ?? attachments[at - 1];
    focusAfterRemove.current = neighbour?.tempId ?? null;
    setAttachments((list) => list.filter((x) => x.tempId !== a.tempId));
    discard(a, incognito);
  };

  const uploading = attachments.some((a) => a.status === "uploading");
  const readyIds = attachments.filter((a) => a.status === "ready" && a.uploaded).map((a) => a.uploaded!.id);
  const canSend = !disabled && !uploading && (text.trim() !== "" || readyIds.length > 0);

  // A second Enter before this drawing caught up with the first finds the send running: the
  // press sends nothing and the text stays.
  const send = () => {
    const trimmed = text.trim();
    if ((!trimmed && readyIds.length === 0) || disabled || busy || isStreaming || uploading) return;
    if (!onSubmit(trimmed || ATTACHED_FILES, readyIds)) return;
    setText("");
    setAttachments([]);
  };

  // Enter sends; while an answer streams it does nothing at all (no send, no stop, no line
  // break), so that a person typing on keeps their text and sends it once the answer has ended.
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragging(false);
    const files = Array.from(e.dataTransfer.files ?? []);
    if (files.length > 0) void addFiles(files);
  };

  const iconButton =
    "inline-flex size-8 items-center justify-center rounded-full text-muted-foreground transition-colors hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50";
  const toolsDisabled = disabled || busy || isStreaming;

  return (
    <div className="mx-auto w-full max-w-3xl px-4">
      {attachments.length > 0 && (
        <div ref={chips} className="mb-2 flex flex-wrap gap-1.5">
          {attachments.map((a) => (
            <span
              key={a.tempId}
              data-chip={a.tempId}
              title={a.status === "error" ? a.errorMessage : undefined}
              className={cn(
                "inline-flex max-w-64 items-center gap-1.5 rounded-lg border bg-muted py-1 pl-2.5 pr-1 text-xs",
                a.status === "error" && "border-destructive/50 bg-destructive/10 text-destructive",
              )}
            >
              {a.status === "uploading" ? (
                <Spinner className="size-3.5" />
              ) : (
                <Paperclip className="size-3.5 shrink-0" aria-hidden />
              )}
              <span className="truncate font-medium">{a.filename}</span>
              <span className="shrink-0 text-muted-foreground">{formatBytes(a.size)}</span>
              <button
                type="button"
                aria-label={`Remove ${a.filename}`}
                onClick={() => remove(a)}
                className="inline-flex size-5 items-center justify-center rounded hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                <X className="size-3" />
              </button>
            </span>
          ))}
        </div>
      )}
      <div
        onDragOver={(e) => {
          e.preventDefault();
          setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={onDrop}
        data-composer-frame
        className={cn(
          "rounded-[1.25rem] p-[2px] shadow-sm",
          // The message box draws no ring of its own: the card carries the field's focus ring.
          "has-[textarea:focus-visible]:ring-2 has-[textarea:focus-visible]:ring-ring has-[textarea:focus-visible]:ring-offset-2 has-[textarea:focus-visible]:ring-offset-background",
          dragging && "ring-2 ring-ring ring-offset-2 ring-offset-background",
        )}
        style={{ background: "linear-gradient(135deg, #e74c3c, #8e44ad, #2980b9)" }}
      >
        <div className="rounded-[calc(1.25rem-2px)] bg-background px-3 pb-2 pt-3">
          <textarea
            ref={box}
            rows={1}
            value={text}
            data-page-focus
            placeholder="Ask me anything"
            aria-label="Message"
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKeyDown}
            className="block max-h-[250px] min-h-10 w-full resize-none bg-transparent px-1 text-[15px] leading-6 outline-none placeholder:text-muted-foreground"
          />
          <div className="mt-1 flex items-center gap-1">
            <input
              ref={fileInput}
              type="file"
              multiple
              hidden
              onChange={(e) => {
                const files = Array.from(e.target.files ?? []);
                e.target.value = "";
                if (files.length > 0) void addFiles(files);
              }}
            />
            <button
              type="button"
              className={iconButton}
              aria-label="Attach file"
              title="Attach file"
              disabled={toolsDisabled}
              onClick={() => fileInput.current?.click()}
            >
              <Plus className="size-4" aria-hidden />
              <span className="sr-only">Add attachment</span>
            </button>
            {searchAvailable && (
              <button
                type="button"
                aria-pressed={enableSearch}
                aria-label={enableSearch ? "Web search on" : "Web search off"}
                title={enableSearch ? "Web search on - the assistant will look things up" : "Web search off"}
                disabled={toolsDisabled}
                onClick={() => onSearchChange(!enableSearch)}
                className={cn(
                  iconButton,
                  "border",
                  enableSearch && "border-sky-500/60 bg-sky-500/10 text-sky-700 dark:text-sky-300",
                )}
              >
                <Globe className="size-4" aria-hidden />
                <span className="sr-only">{enableSearch ? "Turn web search off" : "Turn web search on"}</span>
              </button>
            )}
            <div className="ml-auto flex min-w-0 items-center gap-1">
              <ModelPicker
                models={models}
                loaded={loaded}
                modelId={modelId}
                onModelChange={onModelChange}
                enableReasoning={enableReasoning}
                onThinkingChange={onThinkingChange}
                onToggle={reload}
              />
              {isStreaming ? (
                <button
                  key="stop"
                  type="button"
                  aria-label="Stop"
                  title="Stop"
                  onClick={onStop}
                  className="inline-flex size-8 items-center justify-center rounded-full bg-foreground text-background transition hover:opacity-90 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2"
                >
                  <Square className="size-3.5 fill-current" />
                </button>
              ) : (
                <Button
                  key="send"
                  variant={null}
                  size={null}
                  aria-label="Send"
                  title="Send"
                  busy={busy}
                  disabled={!canSend}
                  onClick={send}
                  className="size-8 rounded-full bg-foreground text-background transition hover:opacity-90 focus-visible:ring-offset-2 disabled:bg-disabled disabled:text-disabled-foreground disabled:hover:opacity-100 aria-disabled:bg-disabled aria-disabled:text-disabled-foreground aria-disabled:hover:opacity-100"
                >
                  <ArrowUp className="size-4" />
                </Button>
              )}
            </div>
          </div>
        </div>
      </div>
      {showDisclaimer && (
        <p className="py-2 text-center text-xs text-muted-foreground">Tavro can make mistakes. Please check answers.</p>
      )}
    </div>
  );
}
