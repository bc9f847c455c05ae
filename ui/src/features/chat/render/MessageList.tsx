// The scrolling column of messages. It follows new content while the person is at the bottom;
// scrolling up stops that, coming back within 80 pixels of the bottom resumes it.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useMessageIds, useStoredMessage, type MessageStore } from "@/lib/chat/messageStore";
import type { TextAheadFeed } from "@/lib/chat/textAhead";
import { notSent } from "@/lib/chat/fate";
import { MessageItem } from "./MessageItem";
import { whenIdle } from "./deferred";
import { useParseAhead } from "./lookahead";

const NEAR_BOTTOM = 80;
/** A scroll upwards this soon after a key or pointer press in the list is the person's own. */
const INPUT_WINDOW_MS = 1000;
/** Items beyond the newest few of a freshly shown thread draw their full rendering when idle. */
const EAGER_NEWEST = 2;
/** A freshly shown thread mounts its newest items at once and the older ones when idle. */
const EAGER_MOUNT = 8;

export interface MessageListProps {
  store: MessageStore;
  activeThreadId: string | null;
  isStreaming: boolean;
  onRegenerate: (messageId: string) => void;
  /** Sends a user message the box did not take again. */
  onSendAgain?: (messageId: string) => void;
  /**
   * A run of the conversation runs (a send, Send again's check of the box, a regenerate or an
   * answer): its Send again and Regenerate take no press.
   */
  running?: boolean;
  /** The session's streamed text as it arrives, to parse closing blocks ahead of their drawing. */
  textAhead?: TextAheadFeed;
}

const none = () => {};

/** One stable handler per message id shown, always calling the latest `act` with that id. */
function useMessageHandlers(act: (id: string) => void, ids: readonly string[]) {
  const latest = useRef(act);
  useEffect(() => {
    latest.current = act;
  }, [act]);
  const [cache] = useState(() => new Map<string, () => void>());
  // Handlers of messages no longer shown go, so that the book does not grow with every thread opened.
  useEffect(() => {
    const shown = new Set(ids);
    for (const id of cache.keys()) if (!shown.has(id)) cache.delete(id);
  }, [cache, ids]);
  return useCallback(
    (id: string) => {
      let h = cache.get(id);
      if (!h) {
        h = () => latest.current(id);
        cache.set(id, h);
      }
      return h;
    },
    [cache],
  );
}

/** One message, read from the store on its own: a chunk redraws only the message it changes. */
const MessageRow = memo(function MessageRow({
  store,
  id,
  onRegenerate,
  onSendAgain,
  running,
  deferIfNew,
}: {
  store: MessageStore;
  id: string;
  onRegenerate: () => void;
  onSendAgain: () => void;
  running: boolean;
  deferIfNew: boolean;
}) {
  const m = useStoredMessage(store, id);
  if (!m) return null;
  return (
    <MessageItem
      message={m}
      onRegenerate={m.role === "user" ? undefined : onRegenerate}
      onSendAgain={notSent(m) ? onSendAgain : undefined}
      running={running}
      deferIfNew={deferIfNew}
    />
  );
});

export function MessageList({
  store,
  activeThreadId,
  isStreaming,
  onRegenerate,
  onSendAgain = none,
  running = false,
  textAhead,
}: MessageListProps) {
  useParseAhead(textAhead);
  const ids = useMessageIds(store);
  const scroller = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const frame = useRef<number | null>(null);
  const lastTop = useRef(0);
  const touchY = useRef<number | null>(null);
  const lastInput = useRef(-Infinity);
  const handlerFor = useMessageHandlers(onRegenerate, ids);
  const sendAgainFor = useMessageHandlers(onSendAgain, ids);

  const scrollToBottom = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const el = scroller.current;
      if (el && stick.current) {
        el.scrollTop = el.scrollHeight;
        lastTop.current = el.scrollTop;
      }
    });
  }, []);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  // Follow after every drawing of the list while sticking; a growing answer is followed through
  // the size observer below.
  useLayoutEffect(() => {
    if (stick.current) scrollToBottom();
  });

  // Size changes: streamed text, images, diagrams, fonts.
  useEffect(() => {
    const el = column.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => {
      if (stick.current) scrollToBottom();
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [scrollToBottom]);

  const count = ids.length;
  // Another list (another thread, or a first load) is shown from its newest items on; the older
  // ones join in the next idle slot, so the newest answer is on screen without waiting for them.
  const first = ids[0] ?? null;
  const [shown, setShown] = useState(() => ({ first, from: Math.max(0, count - EAGER_MOUNT) }));
  let from = shown.from;
  if (shown.first !== first) {
    from = Math.max(0, count - EAGER_MOUNT);
    setShown({ first, from });
  }
  useEffect(() => {
    if (from === 0) return;
    return whenIdle(() => setShown((s) => (s.from === 0 ? s : { ...s, from: 0 })));
  }, [from]);

  const prevCount = useRef(count);
  useEffect(() => {
    const grew = count > prevCount.current;
    prevCount.current = count;
    if (grew) {
      stick.current = true;
      scrollToBottom();
    }
  }, [count, scrollToBottom]);
  useEffect(() => {
    stick.current = true;
    scrollToBottom();
  }, [activeThreadId, scrollToBottom]);
  useEffect(() => {
    if (isStreaming) {
      stick.current = true;
      scrollToBottom();
    }
  }, [isStreaming, scrollToBottom]);

  // Of the element the event came to: a scroll can arrive after the list has gone (the ref cleared).
  const distance = (el: HTMLElement) => el.scrollHeight - el.scrollTop - el.clientHeight;

  return (
    <div
      ref={scroller}
      data-testid="message-scroller"
      tabIndex={0}
      aria-label="Messages"
      className="min-h-0 flex-1 overflow-y-auto [overflow-anchor:none] focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
      onWheel={(e) => {
        if (e.deltaY < 0) stick.current = false;
        else if (e.deltaY > 0 && distance(e.currentTarget) < NEAR_BOTTOM) stick.current = true;
      }}
      onKeyDown={() => (lastInput.current = performance.now())}
      onPointerDown={() => (lastInput.current = performance.now())}
      onTouchStart={(e) => {
        touchY.current = e.touches[0]?.clientY ?? null;
      }}
      onTouchMove={(e) => {
        const y = e.touches[0]?.clientY;
        if (y !== undefined && touchY.current !== null && y - touchY.current > 8) stick.current = false;
        touchY.current = y ?? null;
      }}
      onScroll={(e) => {
        const el = e.currentTarget;
        const d = distance(el);
        if (d < NEAR_BOTTOM) stick.current = true;
        // Keys and the scroll bar move up too. The browser also lowers the offset on its own
        // when the content shrinks for a moment (a block redrawn in its full rendering), and
        // by the time the event runs the content may have grown again: without a key or
        // pointer press just before, an upward move is not the person's and keeps following.
        else if (el.scrollTop < lastTop.current - 2 && performance.now() - lastInput.current < INPUT_WINDOW_MS)
          stick.current = false;
        lastTop.current = el.scrollTop;
      }}
    >
      <div ref={column} className="mx-auto w-full max-w-3xl space-y-6 px-4 py-6">
        {(from > 0 ? ids.slice(from) : ids).map((id, j) => (
          <MessageRow
            key={id}
            store={store}
            id={id}
            onRegenerate={handlerFor(id)}
            onSendAgain={sendAgainFor(id)}
            running={running}
            deferIfNew={count - (from + j) > EAGER_NEWEST}
          />
        ))}
        <div className="h-4" aria-hidden />
      </div>
    </div>
  );
}
