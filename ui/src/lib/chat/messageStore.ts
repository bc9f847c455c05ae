// The open conversation's messages, kept outside React state. Screens read them through
// `useSyncExternalStore`: the list subscribes to the ids alone and each message to itself,
// so a streamed chunk redraws the one answer it changes and nothing around it.
import { useCallback, useSyncExternalStore } from "react";
import type { ChatMessage } from "./messages";

const NO_IDS: readonly string[] = [];

export class MessageStore {
  private list: ChatMessage[] = [];
  private byId = new Map<string, ChatMessage>();
  private idList: readonly string[] = NO_IDS;
  private listeners = new Set<() => void>();

  /** The current list (event handlers read it; screens use the hooks below). */
  get = (): ChatMessage[] => this.list;

  /** Replaces the list; messages that keep their identity keep their drawing. */
  set = (next: ChatMessage[]): void => {
    if (next === this.list) return;
    this.list = next;
    this.byId = new Map(next.map((m) => [m.id, m]));
    const ids = this.idList;
    if (ids.length !== next.length || next.some((m, i) => m.id !== ids[i])) this.idList = next.map((m) => m.id);
    for (const l of [...this.listeners]) l();
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The ids in order; the same array until a message is added, removed or moved. */
  ids = (): readonly string[] => this.idList;

  message = (id: string): ChatMessage | undefined => this.byId.get(id);
}

/** The ids of the store's messages; redraws only when the list of ids changes. */
export function useMessageIds(store: MessageStore): readonly string[] {
  return useSyncExternalStore(store.subscribe, store.ids, store.ids);
}

/** One message of the store; redraws only when that message changes. */
export function useStoredMessage(store: MessageStore, id: string): ChatMessage | undefined {
  const read = useCallback(() => store.message(id), [store, id]);
  return useSyncExternalStore(store.subscribe, read, read);
}
