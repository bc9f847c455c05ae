import { useEffect, useRef, type RefObject } from "react";

/**
 * Keeps the focus in a list whose rows have a remove button: when a row goes, the row now in
 * its place (or the one above it) takes the focus, on its first button or, when that one is
 * disabled, on its second; with no row left, `onEmptied` places it. So the focus does not fall
 * to the page with the removed row. `rows` is what the list shows; call the returned function
 * with the row's index as its removal starts.
 */
export function useFocusAfterRowRemoval(
  listRef: RefObject<HTMLUListElement | null>,
  rows: readonly unknown[],
  onEmptied: () => void,
): (index: number) => void {
  const removedAt = useRef<number | null>(null);
  useEffect(() => {
    const at = removedAt.current;
    if (at === null) return;
    removedAt.current = null;
    const items = listRef.current?.querySelectorAll("li") ?? [];
    const row = items[Math.min(at, items.length - 1)];
    if (!row) {
      onEmptied();
      return;
    }
    const [first, second] = row.querySelectorAll("button");
    (first.disabled ? second : first).focus();
    // Only a removal moves the focus.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows]);
  return (index) => {
    removedAt.current = index;
  };
}
