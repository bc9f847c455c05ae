// The frame of every account and console page: one centred column of the Files page's width,
// so that pages line up with each other whether the sidebar is collapsed or open.
import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { focusIsLost, giveFocusBack, givingFocusBack, heldControl, pageLandingPlace } from "@/lib/focus";
import { cn } from "@/lib/utils";

const COLUMN = "mx-auto flex w-full max-w-[64rem] flex-col gap-4";

/**
 * The frame's last resort for the focus: a control of the page that had it and then went away or
 * can no longer take keys leaves it nowhere; unless a hand-over of the page's own is waiting for
 * its place (the next row, say), the page's landing place (its heading) takes it. Only the
 * focus the frame's own control lost counts: a person who pressed the pointer into the page's
 * text keeps their selection.
 */
function useFocusKeeper(frame: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const root = frame.current;
    if (!root) return;
    // The control of this page that had the focus last.
    let last: HTMLElement | null = null;
    let stop: (() => void) | null = null;
    const onFocusIn = (e: FocusEvent) => {
      if (e.target instanceof HTMLElement) last = e.target;
    };
    const watch = new MutationObserver(() => {
      if (!last || heldControl() !== last || !focusIsLost() || givingFocusBack()) return;
      last = null;
      stop = giveFocusBack(() => pageLandingPlace(root));
    });
    root.addEventListener("focusin", onFocusIn);
    watch.observe(root, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["disabled", "inert", "hidden", "class", "style"],
    });
    return () => {
      root.removeEventListener("focusin", onFocusIn);
      watch.disconnect();
      stop?.();
    };
  }, [frame]);
}

export function PageFrame({
  scroll,
  fill,
  className,
  children,
}: {
  /**
   * The page's route is one the panel does not scroll: the page scrolls itself, or (with
   * `fill`) its last card does. Either way the frame keeps a scrollbar's gutter, as the panel
   * does, so that every page's column stands in the same place.
   */
  scroll?: boolean;
  /** The column fills the page's height, for pages whose last card takes what is left. */
  fill?: boolean;
  className?: string;
  children: ReactNode;
}) {
  const frame = useRef<HTMLDivElement>(null);
  useFocusKeeper(frame);
  const column = cn(COLUMN, fill && "min-h-0 flex-1", className);
  if (!scroll)
    return (
      <div ref={frame} className={column}>
        {children}
      </div>
    );
  // The scroll area spans the panel, so its scrollbar runs at the panel's edge, not the column's.
  return (
    <div className="page-scroll flex min-h-0 flex-1 flex-col">
      <div ref={frame} className={column}>
        {children}
      </div>
    </div>
  );
}
