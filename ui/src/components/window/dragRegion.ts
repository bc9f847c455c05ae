import type { MouseEvent } from "react";
import { invoke } from "@/lib/ipc";

/**
 * Pressing the primary button on a drag region (not on a control inside it) moves the window.
 * Use as the region's onMouseDown.
 */
export function startWindowDrag(e: MouseEvent<HTMLElement>): void {
  if (e.button !== 0) return;
  const target = e.target as HTMLElement;
  if (target.closest("button, a, input, textarea, select, [role='button'], [data-no-drag]")) return;
  if (e.detail === 2) {
    void invoke("plugin:window|internal_toggle_maximize").catch(() => {});
    return;
  }
  void invoke("plugin:window|start_dragging").catch(() => {});
}
