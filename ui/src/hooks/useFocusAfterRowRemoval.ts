import { useEffect, useRef, type RefObject } from "react";

/**
 * Keeps the focus in a list whose rows have a remove button: when a row goes, the row now in
 * its place (or the one above it) takes the focus, on its first button or, when that one is
 * disabled, on its second; with no row left, `onEmptied` places it. So the focus does not fall
 * to the page with the removed row. `rows` is what the list shows; call the returned function
 * with the row's index as its removal starts and, for a removal that can fail, with its outcome
 * (true when the row went).
 */
export function useFocusAfterRowRemoval(
  listRef: RefObject<HTMLUListElement | null>,
  rows: readonly unknown[],
  onEmptied: () => void,
): (index: number, removal?: Promise<boolean>) => void {
  const pending = useRef<{ at: number; count: number } | null>(null);
  useEffect(() => {
    const removal = pending.current;
    if (removal === null) return;
    pending.current = null;
    // A list as long as before lost no row (a failed removal whose list was read again): the
    // focus stays on the remove button.
    if (rows.length >= removal.count) return;
    const items = listRef.current?.querySelectorAll("li") ?? [];
    const row = items[Math.min(removal.at, items.length - 1)];
    if (!row) {
      onEmptied();
      return;
    }
    const [first, second] = row.querySelectorAll("button");
    (first.disabled ? second : first).focus();
    // Only a removal moves the focus.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows]);
  return (index, removal) => {
    const mark = { at: index, count: rows.length };
    pending.current = mark;
    // A failed removal leaves the list as it was: a later change of the list is not this removal.
    void removal?.then(
      (gone) => {
        if (!gone && pending.current === mark) pending.current = null;
      },
      () => {
        if (pending.current === mark) pending.current = null;
      },
    );
  };
}
