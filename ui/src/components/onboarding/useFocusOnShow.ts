import { useEffect, type RefObject } from "react";

/**
 * Puts the focus on `target` (a view's heading) when the view is shown in place of another, unless
 * something on the page already holds it: the control that replaced the view is gone, and the
 * focus would otherwise stay on the page itself.
 */
export function useFocusOnShow(target: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const active = document.activeElement;
    if (!active || active === document.body || !active.isConnected) target.current?.focus();
    // Only when the view is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
