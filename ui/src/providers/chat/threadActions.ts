// What the chat session does to whole threads: titling a new one, renaming, pinning, deleting and
// exporting. None of them reloads the thread list itself.
import { useCallback, useMemo } from "react";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import * as chat from "@/lib/commands/chat";
import type { SessionClient } from "@/lib/session";
import { ATTACHED_FILES, TITLE_BUFFER_MAX, cleanTitle, fallbackTitle, titleRequest } from "@/lib/chat/messages";
import type { Titling } from "./streamBatch";
import { useSessionClient } from "@/providers/SessionHome";

export const failText = (e: unknown, fallback: string) => friendlyErrorMessage(errorMessage(e), fallback);

/** Names a thread the session created after its first answer: by the model, or from the text. */
export async function titleThread(s: SessionClient, t: Titling, model: string | null): Promise<void> {
  const source = t.source.trim() === ATTACHED_FILES ? t.buffer.slice(0, TITLE_BUFFER_MAX) : t.source;
  let title = "";
  if (model && source.trim() !== "") {
    try {
      title = cleanTitle(await chat.completions(s, titleRequest(model, source)));
    } catch {
      title = "";
    }
  }
  if (!title) title = fallbackTitle(source);
  if (title) {
    try {
      await chat.updateThread(s, t.threadId, { name: title });
    } catch {
      // ignored
    }
  }
}

/** Downloads an exported thread through a temporary object address. */
function download(file: chat.ExportedThread) {
  const url = URL.createObjectURL(new Blob([file.content], { type: file.content_type }));
  try {
    const a = document.createElement("a");
    a.href = url;
    a.download = file.filename;
    document.body.appendChild(a);
    a.click();
    a.remove();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }
}

export interface ThreadActions {
  renameThread(id: string, name: string): Promise<void>;
  setThreadPinned(id: string, pinned: boolean): Promise<void>;
  removeThread(id: string): Promise<void>;
  exportThread(id: string, format: string): Promise<void>;
}

/**
 * The four user actions on a thread. Each clears the open conversation's error first (`setError`)
 * and shows its own text there when it fails; `isOpen` tells whether a thread is the open one,
 * which `newChat` closes when it is deleted.
 */
export function useThreadActions(
  setError: (error: string | null) => void,
  isOpen: (id: string) => boolean,
  newChat: () => void,
): ThreadActions {
  const s = useSessionClient();
  const attempt = useCallback(
    async (fallback: string, work: () => Promise<unknown>) => {
      setError(null);
      try {
        await work();
      } catch (e) {
        setError(failText(e, fallback));
      }
    },
    [setError],
  );
  return useMemo(
    () => ({
      renameThread: (id, name) => attempt("Could not rename that chat.", () => chat.updateThread(s, id, { name })),
      setThreadPinned: (id, pinned) =>
        attempt("Could not change the pin on that chat.", () => chat.updateThread(s, id, { pinned })),
      removeThread: (id) =>
        attempt("Could not delete that chat.", async () => {
          await chat.deleteThread(s, id);
          if (isOpen(id)) newChat();
        }),
      exportThread: async (id, format) => {
        if (!id) return;
        await attempt("Could not export that chat.", async () => download(await chat.exportThread(s, id, format)));
      },
    }),
    [attempt, isOpen, newChat, s],
  );
}
