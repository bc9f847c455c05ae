import { memo, useMemo, useState } from "react";
import { RefreshCw } from "lucide-react";
import { BrandMark } from "@/components/BrandMark";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import { inDoubt, notSent } from "@/lib/chat/fate";
import { ATTACHED_FILES, toolsSignature, type ChatMessage } from "@/lib/chat/messages";
import type { Source } from "@/lib/chat/prepare";
import { collectSources, isRunning, segmentMessage, type ToolActivity } from "@/lib/chat/tools";
import { ToolActivityBlock } from "../tools/ToolActivityBlock";
import { SourcesPanel } from "../tools/SourcesPanel";
import { AttachmentChip, NameChip } from "./AttachmentChip";
import { ChatMarkdown } from "./ChatMarkdown";
import { CopyButton } from "./CopyButton";
import { SourcesContext } from "./sourcesContext";
import { ReasoningDisclosure, ThinkingIndicator } from "./ThinkingIndicator";
import { waitWords } from "./WaitStatus";

/** Counts item draws where a benchmark asks for it; nothing in the application sets it. */
export const renderProbe: { onRender: ((id: string) => void) | null } = { onRender: null };

export interface MessageItemProps {
  message: ChatMessage;
  onRegenerate?: () => void;
  /** Draw plain text first when this item mounts as part of older history. */
  deferIfNew?: boolean;
  /** Sends a user message the box did not take again. */
  onSendAgain?: () => void;
  /**
   * A run of the conversation runs (a send, Send again's check of the box, a regenerate, an
   * answer): Send again and Regenerate take no press.
   */
  running?: boolean;
}

/** Under a user message the box did not take: it says so and offers to send it again. */
function NotSent({ onSendAgain, running }: { onSendAgain?: () => void; running: boolean }) {
  return (
    <div className="mt-1 flex items-center justify-end gap-2 text-xs text-destructive">
      <span>Not sent</span>
      {onSendAgain && (
        <Button variant="outline" size="sm" className="h-7 px-2 text-xs" busy={running} onClick={onSendAgain}>
          Send again
        </Button>
      )}
    </div>
  );
}

function UserMessage({
  message,
  onSendAgain,
  running,
}: {
  message: ChatMessage;
  onSendAgain?: () => void;
  running: boolean;
}) {
  const ids = message.attachmentIds ?? [];
  const names = message.attachmentNames ?? [];
  const hasChips = ids.length + names.length > 0;
  const text = hasChips && message.content === ATTACHED_FILES ? "" : message.content;
  const chips = hasChips && (
    <div className="flex flex-wrap justify-end gap-1.5">
      {ids.map((id) => (
        <AttachmentChip key={id} uploadId={id} />
      ))}
      {names.map((n, i) => (
        <NameChip key={`${i}-${n}`} name={n} />
      ))}
    </div>
  );
  const notSentLine = notSent(message) && <NotSent onSendAgain={onSendAgain} running={running} />;
  // Its send waits, or whether the box took it is being asked: not drawn as sent, and what it waits
  // for said beside it. Plain text: the page's one status region (WaitStatus) announces it.
  const mark = inDoubt(message) ? { "aria-busy": true, className: "opacity-60" } : null;
  const words = waitWords(message);
  const waiting = words && (
    <div data-waits className="mt-1 text-right text-xs text-muted-foreground">
      {words}
    </div>
  );
  if (hasChips && !text)
    return (
      <div>
        <div {...mark}>
          <div className="flex justify-end">{chips}</div>
        </div>
        {waiting}
        {notSentLine}
      </div>
    );
  return (
    <div>
      <div {...mark} className={cn("flex justify-end", mark?.className)}>
        <div
          className="max-w-[80%] rounded-2xl p-[1.5px]"
          style={{ background: "linear-gradient(135deg, #e74c3c, #8e44ad, #2980b9)" }}
        >
          <div className="space-y-2 rounded-[calc(1rem-1.5px)] bg-background px-4 py-2.5">
            {chips}
            <p className="whitespace-pre-wrap break-words leading-7 [overflow-wrap:anywhere]">{text}</p>
          </div>
        </div>
      </div>
      {waiting}
      {notSentLine}
    </div>
  );
}

/**
 * One segment of tool steps. The segments are cut anew for every streamed chunk; the steps
 * themselves keep their identity, so the block is skipped while none of them changed.
 */
const ToolSegment = memo(
  function ToolSegment({ tools, running, streaming }: { tools: ToolActivity[]; running: boolean; streaming: boolean }) {
    return (
      <div>
        <ToolActivityBlock tools={tools} messageStreaming={running} />
        {!streaming && tools.some((t) => t.sources?.length) && <SourcesPanel tools={tools} />}
      </div>
    );
  },
  (a, b) =>
    a.running === b.running &&
    a.streaming === b.streaming &&
    a.tools.length === b.tools.length &&
    a.tools.every((t, i) => t === b.tools[i]),
);

const sameSources = (a: readonly Source[], b: readonly Source[]) =>
  a.length === b.length && a.every((s, i) => s.url === b[i].url && s.title === b[i].title && s.index === b[i].index);

/**
 * The previous list while the sources are the same, so that a new copy of the tool records (the
 * re-read after an answer) does not redraw every block of a long answer for its citations.
 */
function useStableSources(next: Source[]): Source[] {
  const [kept, setKept] = useState(next);
  if (kept === next || sameSources(kept, next)) return kept;
  setKept(next);
  return next;
}

function AssistantMessage({
  message,
  onRegenerate,
  running,
  deferred,
}: {
  message: ChatMessage;
  onRegenerate?: () => void;
  /** A run of its thread runs: Regenerate waits for it, as the session would refuse it. */
  running: boolean;
  deferred: boolean;
}) {
  const sources = useStableSources(useMemo(() => collectSources(message.tools), [message.tools]));
  const byUrl = useMemo(() => new Map<string, Source>(sources.map((s) => [s.url, s])), [sources]);
  const segments = useMemo(() => segmentMessage(message.content, message.tools), [message.content, message.tools]);
  const streaming = message.isStreaming;
  const reasoning = message.reasoningContent ?? "";
  return (
    // Block layout, not flex: a streaming answer then lays out only what changed.
    <div className="group/msg relative pl-9">
      <BrandMark
        alt=""
        className={cn("absolute left-0 top-1 size-6", streaming && !message.content && "animate-pulse")}
      />
      <div className="min-w-0">
        {reasoning && <ReasoningDisclosure reasoning={reasoning} streaming={streaming && !message.content} />}
        {segments.length === 0 && streaming && !reasoning ? (
          <ThinkingIndicator />
        ) : (
          <SourcesContext.Provider value={byUrl}>
            {segments.map((seg, i) =>
              seg.kind === "tools" ? (
                <ToolSegment
                  key={i}
                  tools={seg.tools}
                  running={streaming && seg.tools.some(isRunning)}
                  streaming={streaming}
                />
              ) : (
                <ChatMarkdown
                  key={i}
                  content={seg.text}
                  sources={sources}
                  streaming={streaming && i === segments.length - 1}
                  deferred={deferred}
                />
              ),
            )}
          </SourcesContext.Provider>
        )}
        {!streaming && message.content && (
          <div className="mt-1 flex gap-1 opacity-100 transition-opacity sm:opacity-0 sm:group-hover/msg:opacity-100 sm:focus-within:opacity-100">
            <CopyButton text={message.content} label="Copy message" />
            {onRegenerate && (
              <Button
                variant={null}
                size={null}
                title="Regenerate"
                aria-label="Regenerate"
                busy={running}
                onClick={onRegenerate}
                className="size-7 rounded-md text-muted-foreground transition hover:bg-accent hover:text-foreground focus-visible:ring-offset-0 aria-disabled:text-muted-foreground aria-disabled:hover:bg-transparent [&_svg]:size-3.5"
              >
                <RefreshCw />
              </Button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

function MessageItemInner({
  message,
  onRegenerate,
  deferIfNew = false,
  onSendAgain,
  running = false,
}: MessageItemProps) {
  const [deferred] = useState(deferIfNew);
  renderProbe.onRender?.(message.id);
  return (
    <div data-message-id={message.id} data-role={message.role}>
      {message.role === "user" ? (
        <UserMessage message={message} onSendAgain={onSendAgain} running={running} />
      ) : (
        <AssistantMessage message={message} onRegenerate={onRegenerate} running={running} deferred={deferred} />
      )}
    </div>
  );
}

function same(a: MessageItemProps, b: MessageItemProps): boolean {
  const x = a.message;
  const y = b.message;
  return (
    x.id === y.id &&
    x.content === y.content &&
    x.reasoningContent === y.reasoningContent &&
    x.isStreaming === y.isStreaming &&
    notSent(x) === notSent(y) &&
    inDoubt(x) === inDoubt(y) &&
    waitWords(x) === waitWords(y) &&
    x.createdAt === y.createdAt &&
    toolsSignature(x.tools) === toolsSignature(y.tools) &&
    (x.attachmentIds ?? []).join(",") === (y.attachmentIds ?? []).join(",") &&
    (x.attachmentNames ?? []).join("\u0000") === (y.attachmentNames ?? []).join("\u0000") &&
    a.onRegenerate === b.onRegenerate &&
    a.onSendAgain === b.onSendAgain &&
    !!a.running === !!b.running
  );
}

export const MessageItem = memo(MessageItemInner, same);
