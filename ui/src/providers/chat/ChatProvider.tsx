// Shares one chat session with the signed-in application, plus the incognito switch.
// Narrow contexts let the sidebar and the update badge skip the redraws of a streaming answer.
import { createContext, useContext, useMemo, useState, type ReactNode } from "react";
import { ChatStreamingContext } from "@/lib/chatStreaming";
import { TextAheadFeed } from "@/lib/chat/textAhead";
import { useChatSession, type ChatSession } from "./useChatSession";

export interface ChatContextValue extends ChatSession {
  incognito: boolean;
  setIncognito(on: boolean): void;
  /** The saved chat's streamed text as it arrives, for the renderer to subscribe to. */
  textAhead: TextAheadFeed;
}

export type ChatThreadsValue = Pick<
  ChatContextValue,
  "threads" | "threadsStatus" | "activeThreadId" | "selectThread" | "refreshThreads" | "newChat" | "incognito"
>;

const ChatContext = createContext<ChatContextValue | null>(null);
const ThreadsContext = createContext<ChatThreadsValue | null>(null);

export function ChatProvider({ children }: { children: ReactNode }) {
  const [textAhead] = useState(() => new TextAheadFeed());
  const session = useChatSession(textAhead);
  const [incognito, setIncognito] = useState(false);
  const value = useMemo(() => ({ ...session, incognito, setIncognito, textAhead }), [session, incognito, textAhead]);
  const { threads, threadsStatus, activeThreadId, selectThread, refreshThreads, newChat } = session;
  const threadsValue = useMemo(
    () => ({ threads, threadsStatus, activeThreadId, selectThread, refreshThreads, newChat, incognito }),
    [threads, threadsStatus, activeThreadId, selectThread, refreshThreads, newChat, incognito],
  );
  return (
    <ChatContext.Provider value={value}>
      <ThreadsContext.Provider value={threadsValue}>
        <ChatStreamingContext.Provider value={session.anyStreaming}>{children}</ChatStreamingContext.Provider>
      </ThreadsContext.Provider>
    </ChatContext.Provider>
  );
}

export function useChatContext(): ChatContextValue {
  const ctx = useContext(ChatContext);
  if (!ctx) throw new Error("useChatContext must be used within a ChatProvider");
  return ctx;
}

/** The thread list and its operations, without the streaming messages. */
export function useChatThreads(): ChatThreadsValue {
  const ctx = useContext(ThreadsContext);
  if (!ctx) throw new Error("useChatContext must be used within a ChatProvider");
  return ctx;
}

/** Whether a saved-chat answer is streaming; false outside a provider. */
export { useIsChatStreaming } from "@/lib/chatStreaming";
