// Each conversation's view: what the box holds of it plus what its runs streamed, kept whether or
// not the person is there, so that a conversation come back to shows every word of an answer
// that went on streaming meanwhile. The message store draws one of them: the open conversation's
// once it has one; while an opened thread's messages are still on their way, the view the person
// was in stays drawn, and its controls still act on its own conversation.
import type { ChatMessage } from "@/lib/chat/messages";
import type { MessageStore } from "@/lib/chat/messageStore";

export class ThreadViews {
  private views = new Map<string, ChatMessage[]>();
  private drawn: string;

  constructor(
    private store: MessageStore,
    first: string,
  ) {
    this.drawn = first;
    this.views.set(first, []);
  }

  /** The conversation whose view the store draws. */
  get shownKey(): string {
    return this.drawn;
  }

  has = (key: string): boolean => this.views.has(key);

  get = (key: string): ChatMessage[] => this.views.get(key) ?? [];

  /** Sets a conversation's view, and draws it when it is the drawn one. */
  set = (key: string, list: ChatMessage[]): void => {
    this.views.set(key, list);
    if (key === this.drawn) this.store.set(list);
  };

  /** Draws a conversation's view; false, drawing what it drew, when the conversation has none yet. */
  show = (key: string): boolean => {
    const list = this.views.get(key);
    if (!list) return false;
    this.drawn = key;
    this.store.set(list);
    return true;
  };

  /** A new chat's view becomes its thread's, once the thread exists. */
  move = (from: string, to: string): void => {
    const list = this.views.get(from);
    if (!list) return;
    this.views.delete(from);
    this.views.set(to, list);
    if (this.drawn === from) this.drawn = to;
  };

  /** The conversation whose view holds a message: the drawn one first. */
  holding = (messageId: string): string | null => {
    if (this.get(this.drawn).some((m) => m.id === messageId)) return this.drawn;
    for (const [key, list] of this.views) if (list.some((m) => m.id === messageId)) return key;
    return null;
  };

  /** The first conversation whose view passes `test`. */
  find = (test: (key: string, list: ChatMessage[]) => boolean): string | undefined => {
    for (const [key, list] of this.views) if (test(key, list)) return key;
    return undefined;
  };
}
