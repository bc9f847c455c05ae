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

/**
 * The message field's side: on mount it takes the focus unless a field or dialog holds it, and
 * it takes it again on every request.
 */
export function useComposerFocus(field: RefObject<HTMLTextAreaElement | null>) {
  useEffect(() => {
    if (!focusIsBusy()) field.current?.focus();
    const take = () => field.current?.focus();
    window.addEventListener(EVENT, take);
    return () => window.removeEventListener(EVENT, take);
  }, [field]);
}
