// The frame of every account and console page: one centred column of the Files page's width,
// so that pages line up with each other whether the sidebar is collapsed or open.
import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { cn } from "@/lib/utils";

const COLUMN = "mx-auto flex w-full max-w-[64rem] flex-col gap-4";

/** How long a page's own hand-over of the focus (to the next row, say) may take before the frame's. */
const HAND_OVER_MS = 150;

/**
 * The frame's last resort for the focus: a control of the page that had it and then went away or
 * turned disabled leaves it on the document body, where keys do nothing. When the page itself
 * has not placed it elsewhere shortly after, the page's heading takes it.
 */
function useFocusKeeper(frame: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const root = frame.current;
    if (!root) return;
    let last: Element | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const lost = () => {
      const el = document.activeElement;
      if (!el || el === document.body || !el.isConnected) return true;
      return el === last && (el as HTMLButtonElement).disabled === true;
    };
    const check = () => {
      timer = null;
      if (!last || !lost()) return;
      const gone = !last.isConnected || (last as HTMLButtonElement).disabled === true;
      if (gone && root.isConnected) root.querySelector<HTMLElement>("h1[tabindex]")?.focus({ preventScroll: true });
    };
    const onFocusIn = (e: FocusEvent) => {
      last = e.target as Element;
    };
    // Focus that moves on to somewhere else (a dialog, the sidebar) is no longer the page's.
    const onFocusOut = (e: FocusEvent) => {
      const next = e.relatedTarget as Node | null;
      if (next && !root.contains(next)) last = null;
    };
    const watch = new MutationObserver(() => {
      if (last && !timer && lost()) timer = setTimeout(check, HAND_OVER_MS);
    });
    root.addEventListener("focusin", onFocusIn);
    root.addEventListener("focusout", onFocusOut);
    watch.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
    return () => {
      root.removeEventListener("focusin", onFocusIn);
      root.removeEventListener("focusout", onFocusOut);
      watch.disconnect();
      if (timer) clearTimeout(timer);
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
