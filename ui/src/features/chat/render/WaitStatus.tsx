// What the drawn conversation's message in doubt waits for, said in words: beside the message, and
// once more in the page's one polite status region, which is there (empty) before any words come,
// so that screen readers announce them.
import { useSyncExternalStore } from "react";
import { inDoubt, waitOf } from "@/lib/chat/fate";
import type { ChatMessage } from "@/lib/chat/messages";
import type { MessageStore } from "@/lib/chat/messageStore";

const WAITS_FOR = {
  thread: "Waiting for the new chat to be made…",
  list: "Waiting for this chat's messages to load…",
  check: "Checking whether the box has it before sending it again…",
  asking: "Checking whether the box got it…",
} as const;

/** The words beside a message in doubt: what it waits for (nothing once the wait ends). */
export const waitWords = (m: ChatMessage): string | null => {
  const wait = waitOf(m);
  return wait && WAITS_FOR[wait];
};

/** The words of the latest message in doubt; empty when none is. */
function latestWaitWords(list: readonly ChatMessage[]): string {
  for (let i = list.length - 1; i >= 0; i--) if (inDoubt(list[i])) return waitWords(list[i]) ?? "";
  return "";
}

/**
 * The page's status region for the waits of its messages: always drawn, read from the store on its
 * own, so a change of the words redraws only this. Visible words stand beside each message.
 */
export function WaitStatus({ store }: { store: MessageStore }) {
  const read = () => latestWaitWords(store.get());
  const words = useSyncExternalStore(store.subscribe, read, read);
  return (
    <div role="status" data-testid="wait-status" className="sr-only">
      {words}
    </div>
  );
}
