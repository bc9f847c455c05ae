// The chat route: the saved conversation, or the incognito one, with one composer for both.
import { useCallback, useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { EyeOff, MessageSquareWarning, RefreshCw, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { requestComposerFocus } from "@/hooks/useComposerFocus";
import { giveFocusBack, pageLandingPlace } from "@/lib/focus";
import { useAuth } from "@/providers/AuthProvider";
import { useChatContext } from "@/providers/chat/ChatProvider";
import { chatCapabilities } from "@/lib/commands/chat";
import { useMessageIds } from "@/lib/chat/messageStore";
import { ChatComposer } from "./composer/ChatComposer";
import { ChatGreeting } from "./ChatGreeting";
import { MessageList } from "./render/MessageList";
import { WaitStatus } from "./render/WaitStatus";
import { useIncognitoChat } from "./incognito/useIncognitoChat";
import { useCloseGuard } from "./incognito/useCloseGuard";
import "./render/highlight.css";
import { useSessionClient } from "@/providers/SessionHome";

const noRegenerate = () => {};

/** A line of the page saying what failed, with what the person can do about it. */
function ErrorLine({ text, children }: { text: string; children?: ReactNode }) {
  return (
    <div className="flex items-center gap-3 border-b border-destructive/30 bg-destructive/10 px-4 py-2 text-sm text-destructive">
      <span role="alert" className="min-w-0 flex-1">
        {text}
      </span>
      {children}
    </div>
  );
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

  const s = useSessionClient();
  const caps = useQuery({ queryKey: ["chat-capabilities"], queryFn: () => chatCapabilities(s), staleTime: 300_000 });
  const searchAvailable = caps.data?.search === true;

  // The dialogs give the focus back themselves: to the control that opened them (the message
  // field for the window's close request), or to the message field when "Leave" has gone.
  const openQuit = useCallback(() => setQuitOpen(true), []);
  const guard = useCloseGuard(incognito && incognitoChat.hasContent, openQuit);

  const shown = incognito
    ? { store: incognitoChat.messageStore, isStreaming: incognitoChat.isStreaming, error: incognitoChat.error }
    : { store: chat.messageStore, isStreaming: chat.isStreaming, error: chat.error };
  // A thread that could not be opened is no empty chat: its page waits for its messages. Why it
  // could not be opened shows beside the error of its work: neither hides the other.
  const openError = incognito ? null : chat.openError;
  const unopened = openError !== null;
  const empty = useMessageIds(shown.store).length === 0 && !unopened;

  // "Try again" keeps the focus while it reads; when the thread opens it goes with the error line,
  // and the person goes on in the message field.
  const { retryOpen } = chat;
  const onRetryOpen = useCallback(() => {
    const reading = retryOpen();
    if (!reading) return;
    let done = false;
    void reading.finally(() => (done = true));
    giveFocusBack(() => pageLandingPlace(document.querySelector("main")), { until: () => done });
  }, [retryOpen]);

  // Regenerate is work of its thread: from its press until the new answer streams (or the rewind
  // failed) the thread's Regenerate takes no press and its message field sends nothing, wherever
  // they are drawn. The person goes on in the message field at once, as while an answer streams;
  // the pressed button would otherwise hold the focus until its answer went away with the rewind.
  const { regenerate, sendAgain } = chat;
  const onRegenerate = useCallback(
    (id: string) => {
      if (regenerate(id)) requestComposerFocus();
    },
    [regenerate],
  );
  // "Send again" goes with the message it sends: the person goes on in the message field.
  const onSendAgain = useCallback(
    (id: string) => {
      if (sendAgain(id)) requestComposerFocus();
    },
    [sendAgain],
  );

  // The button goes with the empty chat it is in: the person goes on in the message field.
  const { openUnsentChat } = chat;
  const openUnsent = useCallback(() => {
    openUnsentChat();
    requestComposerFocus();
  }, [openUnsentChat]);

  const leave = () => {
    if (incognitoChat.hasContent) setLeaveOpen(true);
    else setIncognito(false);
  };

  const closeLeave = () => setLeaveOpen(false);
  const closeQuit = () => setQuitOpen(false);

  const composer = (
    <ChatComposer
      disabled={shown.isStreaming}
      busy={incognito ? incognitoChat.sending : chat.sending}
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
      onSubmit={(text, ids) =>
        incognito ? incognitoChat.sendMessage(text, ids) : chat.sendMessage(text, ids, enableReasoning, enableSearch)
      }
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
      {openError !== null && (
        <ErrorLine text={openError}>
          <Button variant="outline" size="sm" className="h-7 px-2 text-xs" busy={chat.reading} onClick={onRetryOpen}>
            <RefreshCw /> Try again
          </Button>
        </ErrorLine>
      )}
      {shown.error && <ErrorLine text={shown.error} />}
      {/* In the page before any words come, whichever layout shows, so that they are announced. */}
      <WaitStatus store={shown.store} />
      {empty ? (
        <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-6 overflow-y-auto py-8">
          <div className="w-full max-w-3xl space-y-6">
            <ChatGreeting name={user?.name} email={user?.email} />
            {composer}
            {!incognito && (
              <div className="flex flex-wrap justify-center gap-2">
                <Button variant="ghost" size="sm" className="text-muted-foreground" onClick={() => setIncognito(true)}>
                  <EyeOff /> Start an incognito chat
                </Button>
                {/* A new chat whose thread could not be made keeps its message there, to send again. */}
                {chat.hasUnsentChat && (
                  <Button variant="ghost" size="sm" className="text-destructive" onClick={openUnsent}>
                    <MessageSquareWarning /> Show the message not sent
                  </Button>
                )}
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
            onSendAgain={incognito ? undefined : onSendAgain}
            running={!incognito && chat.running}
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
