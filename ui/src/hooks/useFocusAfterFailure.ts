import { useEffect, type RefObject } from "react";

/**
 * Puts focus back on the field to fix after a failed submit. Fields are disabled while a request
 * runs, so focus falls to the page; `failures` counts failures, so a repeated failure refocuses too.
 * It never runs while the person types: only a finished request changes the count.
 */
export function useFocusAfterFailure(failures: number, target: RefObject<HTMLElement | null> | null) {
  useEffect(() => {
    if (failures > 0) target?.current?.focus();
    // Only a new failure moves focus; a change of target alone does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [failures]);
}
