import { useEffect, type RefObject } from "react";
import { focusIsFree } from "@/lib/focus";

/**
 * Puts the focus on `target` (a view's heading) when the view is shown in place of another and
 * the focus is free: the control that held it went with the old view, or nothing has had it yet.
 * A person who clicked into the page's text keeps their place.
 */
export function useFocusOnShow(target: RefObject<HTMLElement | null>) {
  useEffect(() => {
    if (focusIsFree()) target.current?.focus();
    // Only when the view is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
