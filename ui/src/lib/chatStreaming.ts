// Whether the saved chat's answer is still streaming, for screens outside the chat (the
// update badge asks before a restart would cut the answer off). The chat session provides
// the value; outside it, and until it does, nothing streams.
import { createContext, useContext } from "react";

export const ChatStreamingContext = createContext(false);

export function useIsChatStreaming(): boolean {
  return useContext(ChatStreamingContext);
}
