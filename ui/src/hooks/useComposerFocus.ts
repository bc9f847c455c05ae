// Where the focus goes when a person arrives at a chat: into the message field, so that typing
// after signing in or after "New chat" lands there. The sidebar asks through a window event
// (features do not import each other); a composer that mounts takes the focus on its own when
// nothing holds it.
import { useEffect, type RefObject } from "react";
import { focusIsFree, focusOn, heldControl } from "@/lib/focus";

const EVENT = "tavro:focus-composer";
/** A request no composer could answer yet: the control that held the focus when it was made. */
let asked: { from: HTMLElement | null } | null = null;

/**
 * Asks the shown composer for the focus; a composer that mounts next (its page still loading)
 * takes it, unless the focus has moved meanwhile.
 */
export function requestComposerFocus() {
  asked = { from: heldControl() };
  window.dispatchEvent(new Event(EVENT));
}

/**
 * The composer's side: on mount it takes the focus when nothing holds it (the control that had
 * it went with the screen before), and it takes it again on every request.
 */
export function useComposerFocus(field: RefObject<HTMLTextAreaElement | null>) {
  useEffect(() => {
    const take = () => {
      if (focusOn(field.current)) asked = null;
    };
    if (focusIsFree() || (asked && asked.from === heldControl())) take();
    window.addEventListener(EVENT, take);
    return () => window.removeEventListener(EVENT, take);
  }, [field]);
}
