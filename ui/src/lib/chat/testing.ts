// Messages as the chat's tests write them.
import type { ChatMessage } from "./messages";

/** A user message; with an index, the box's own. */
export const user = (id: string, content: string, index?: number): ChatMessage => ({
  id,
  role: "user",
  content,
  isStreaming: false,
  index,
});

/** An answer that has ended; with an index, the box's own. */
export const answer = (id: string, content: string, index?: number): ChatMessage => ({
  id,
  role: "assistant",
  content,
  isStreaming: false,
  index,
});
