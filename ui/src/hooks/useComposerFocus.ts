// Where the focus goes when a person arrives at a chat: into the message field, so that typing
// after signing in or after "New chat" lands there. The sidebar asks through a window event
// (features do not import each other); a composer that mounts takes the focus on its own.
import { useEffect, type RefObject } from "react";

const EVENT = "tavro:focus-composer";

/** Asks the shown composer for the focus; a composer that mounts next takes it anyway. */
export function requestComposerFocus() {
  window.dispatchEvent(new Event(EVENT));
}

/** True when the focus is somewhere the person is working: a field or an open dialog. */
function focusIsBusy(): boolean {
  const el = document.activeElement;
  if (!el || el === document.body) return false;
  return el.matches("input, textarea, select, [contenteditable]") || el.closest("[role=dialog]") !== null;
}

/** True when nothing holds the focus (it fell to the page when its element went away). */
export function focusIsLost(): boolean {
  const el = document.activeElement;
  return !el || el === document.body || !el.isConnected;
}

/**
 * Focuses the composer: its message field, or its Stop button while an answer streams (the field
 * is disabled then).
 */
export function focusComposer(field: RefObject<HTMLTextAreaElement | null>, stop: RefObject<HTMLButtonElement | null>) {
  const box = field.current;
  if (box && !box.disabled) box.focus();
  else stop.current?.focus();
}

/**
 * The composer's side: on mount it takes the focus unless a field or dialog holds it, and it
 * takes it again on every request.
 */
export function useComposerFocus(
  field: RefObject<HTMLTextAreaElement | null>,
  stop: RefObject<HTMLButtonElement | null>,
) {
  useEffect(() => {
    if (!focusIsBusy()) focusComposer(field, stop);
    const take = () => focusComposer(field, stop);
    window.addEventListener(EVENT, take);
    return () => window.removeEventListener(EVENT, take);
  }, [field, stop]);
}
