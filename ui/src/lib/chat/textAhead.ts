// Streamed text as it arrives, before its batch is applied and drawn. The chat provider owns one
// feed and tells it each chunk; the chat's renderer subscribes while it shows the session, to
// parse the blocks that have closed ahead of the update that draws them.
import type { ChatMessage } from "./messages";

export interface TextAheadListener {
  /** An answer starts streaming into the message `messageId`. */
  start(messageId: string): void;
  /** More text for it; `message` reads the message as drawn so far (for its tools). */
  text(messageId: string, chunk: string, message: () => ChatMessage | undefined): void;
  /** The stream ended. */
  end(): void;
}

/** Passes what it is told on to its subscribers. */
export class TextAheadFeed implements TextAheadListener {
  private readonly listeners = new Set<TextAheadListener>();

  /** Returns the unsubscribe function. */
  subscribe(listener: TextAheadListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  start(messageId: string): void {
    for (const l of this.listeners) l.start(messageId);
  }

  text(messageId: string, chunk: string, message: () => ChatMessage | undefined): void {
    for (const l of this.listeners) l.text(messageId, chunk, message);
  }

  end(): void {
    for (const l of this.listeners) l.end();
  }
}
