import { useCallback, useRef, useState } from "react";

/**
 * State whose latest value event handlers can also read (through the returned ref), whatever
 * render they were made in. Setting the value it already has changes nothing.
 */
export function useLatestState<T>(initial: T): [T, (next: T) => void, { readonly current: T }] {
  const [value, setValue] = useState(initial);
  const ref = useRef(initial);
  const set = useCallback((next: T) => {
    if (Object.is(next, ref.current)) return;
    ref.current = next;
    setValue(next);
  }, []);
  return [value, set, ref];
}
