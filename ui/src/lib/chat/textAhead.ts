// Streamed text as it arrives, before its batch is applied and drawn: the chat's renderer
// listens to parse the blocks that have closed ahead of the update that draws them.
import type { ChatMessage } from "./messages";

export interface TextAheadListener {
  /** An answer starts streaming into the message `messageId`. */
  start(messageId: string): void;
  /** More text for it; `message` reads the message as drawn so far (for its tools). */
  text(messageId: string, chunk: string, message: () => ChatMessage | undefined): void;
  /** The stream ended. */
  end(): void;
}

export const textAhead: { listener: TextAheadListener | null } = { listener: null };
