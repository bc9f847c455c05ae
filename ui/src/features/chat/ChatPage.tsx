// The chat route: the saved conversation, or the incognito one, with one composer for both.
import { useCallback, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { EyeOff, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { focusIsLost, requestComposerFocus } from "@/hooks/useComposerFocus";
import { useAuth } from "@/providers/AuthProvider";
import { useChatContext } from "@/providers/chat/ChatProvider";
import { chatCapabilities } from "@/lib/commands/chat";
import { useMessageIds } from "@/lib/chat/messageStore";
import { ChatComposer } from "./composer/ChatComposer";
import { ChatGreeting } from "./ChatGreeting";
import { MessageList } from "./render/MessageList";
import { useIncognitoChat } from "./incognito/useIncognitoChat";
import { useCloseGuard } from "./incognito/useCloseGuard";
import "./render/highlight.css";

const noRegenerate = () => {};

/** Runs `then` once no dialog is left in the page (closing ones included), within 2 seconds. */
function afterDialogsClose(then: () => void) {
  const started = performance.now();
  const check = () => {
    if (document.querySelector('[role="dialog"]') && performance.now() - started < 2000) requestAnimationFrame(check);
    else setTimeout(then, 0);
  };
  requestAnimationFrame(check);
}

/**
 * The page's dialogs give the focus back when they close and leave it nowhere: to the control that
 * opened them, or to the composer when that control has gone (as "Leave" goes with the banner).
 */
function useDialogFocusReturn() {
  const opener = useRef<Element | null>(null);
  const remember = useCallback(() => {
    opener.current = document.activeElement;
  }, []);
  const restore = useCallback(() => {
    const from = opener.current;
    opener.current = null;
    afterDialogsClose(() => {
      if (!focusIsLost()) return;
      if (from instanceof HTMLElement && from !== document.body && from.isConnected && !from.matches(":disabled"))
        from.focus();
      else requestComposerFocus();
    });
  }, []);
  return { remember, restore };
}

export default function ChatPage() {
  const chat = useChatContext();
  const { user } = useAuth();
  const [enableReasoning, setEnableReasoning] = useState(false);
  const [enableSearch, setEnableSearch] = useState(false);
  const [leaveOpen, setLeaveOpen] = useState(false);
  const [quitOpen, setQuitOpen] = useState(false);
  const incognitoChat = useIncognitoChat(chat.modelId, enableSearch);
  const { incognito, setIncognito } = chat;

  const caps = useQuery({ queryKey: ["chat-capabilities"], queryFn: chatCapabilities, staleTime: 300_000 });
  const searchAvailable = caps.data?.search === true;

  const focusReturn = useDialogFocusReturn();
  const { remember } = focusReturn;
  const openQuit = useCallback(() => {
    remember();
    setQuitOpen(true);
  }, [remember]);
  const guard = useCloseGuard(incognito && incognitoChat.hasContent, openQuit);

  const shown = incognito
    ? { store: incognitoChat.messageStore, isStreaming: incognitoChat.isStreaming, error: incognitoChat.error }
    : { store: chat.messageStore, isStreaming: chat.isStreaming, error: chat.error };
  const empty = useMessageIds(shown.store).length === 0;

  const { regenerate } = chat;
  const onRegenerate = useCallback((id: string) => void regenerate(id), [regenerate]);

  const leave = () => {
    if (incognitoChat.hasContent) {
      focusReturn.remember();
      setLeaveOpen(true);
    } else setIncognito(false);
  };

  const closeLeave = () => {
    setLeaveOpen(false);
    focusReturn.restore();
  };
  const closeQuit = () => {
    setQuitOpen(false);
    focusReturn.restore();
  };

  const composer = (
    <ChatComposer
      disabled={shown.isStreaming}
      isStreaming={shown.isStreaming}
      threadId={incognito ? null : chat.activeThreadId}
      incognito={incognito}
      modelId={chat.modelId}
      onModelChange={chat.setModelId}
      enableReasoning={enableReasoning}
      onThinkingChange={setEnableReasoning}
      searchAvailable={searchAvailable}
      enableSearch={enableSearch}
      onSearchChange={setEnableSearch}
      onSubmit={(text, ids) => {
        if (incognito) void incognitoChat.sendMessage(text, ids);
        else void chat.sendMessage(text, ids, enableReasoning, enableSearch);
      }}
      onStop={incognito ? incognitoChat.stop : chat.stop}
      showDisclaimer
    />
  );

  return (
    <div className="flex h-full min-h-0 flex-1 flex-col">
      {incognito && (
        <div className="flex items-start gap-3 border-b bg-muted/60 px-4 py-3">
          <EyeOff className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-hidden />
          <div className="min-w-0 flex-1">
            <p className="text-sm font-medium">Incognito - this chat is not saved</p>
            <p className="text-xs text-muted-foreground">
              No messages or history are stored on your Tavro One, and this conversation disappears when you leave it.
              Token counts are still recorded for usage and billing.
            </p>
          </div>
          <Button variant="outline" size="sm" disabled={incognitoChat.isStreaming} onClick={leave}>
            <X /> Leave
          </Button>
        </div>
      )}
      {shown.error && (
        <div
          role="alert"
          className="border-b border-destructive/30 bg-destructive/10 px-4 py-2 text-sm text-destructive"
        >
          {shown.error}
        </div>
      )}
      {empty ? (
        <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-6 overflow-y-auto py-8">
          <div className="w-full max-w-3xl space-y-6">
            <ChatGreeting name={user?.name} email={user?.email} />
            {composer}
            {!incognito && (
              <div className="flex justify-center">
                <Button variant="ghost" size="sm" className="text-muted-foreground" onClick={() => setIncognito(true)}>
                  <EyeOff /> Start an incognito chat
                </Button>
              </div>
            )}
          </div>
        </div>
      ) : (
        <>
          <MessageList
            store={shown.store}
            activeThreadId={incognito ? null : chat.activeThreadId}
            isStreaming={shown.isStreaming}
            onRegenerate={incognito ? noRegenerate : onRegenerate}
            textAhead={incognito ? undefined : chat.textAhead}
          />
          <div className="relative shrink-0 pt-2">
            <div
              className="pointer-events-none absolute inset-x-0 -top-6 h-6 bg-gradient-to-t from-background to-transparent"
              aria-hidden
            />
            {composer}
          </div>
        </>
      )}

      <ConfirmDialog
        open={leaveOpen}
        hideClose
        title="Leave this incognito chat?"
        description="It was never saved, so leaving discards it permanently. There is no history to come back to."
        cancelText="Stay"
        action="Discard and leave"
        onCancel={closeLeave}
        onDismiss={closeLeave}
        onConfirm={() => {
          closeLeave();
          setIncognito(false);
          incognitoChat.reset();
        }}
      />

      <ConfirmDialog
        open={quitOpen}
        hideClose
        title="Quit and discard this incognito chat?"
        description="This conversation was never saved, so quitting discards it permanently."
        cancelText="Keep it open"
        action="Discard and quit"
        onCancel={closeQuit}
        onDismiss={closeQuit}
        onConfirm={guard.close}
      />
    </div>
  );
}
