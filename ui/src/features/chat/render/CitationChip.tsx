import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { hostWithoutWww, siteLabel } from "@/lib/chat/prepare";
import { useSourceFor } from "./sourcesContext";

const CARD_WIDTH = 288;

/** A cited source as a small chip; its card shows on hover or focus. `url` is already http(s). */
export function CitationChip({ url, children }: { url: string; children?: ReactNode }) {
  const source = useSourceFor(url);
  const ref = useRef<HTMLAnchorElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number; above: boolean } | null>(null);
  const host = hostWithoutWww(url);
  const label = source ? `${source.title} - ${host}` : url;

  const open = () => {
    if (!source || !ref.current) return;
    const r = ref.current.getBoundingClientRect();
    const left = Math.min(Math.max(r.left + r.width / 2 - CARD_WIDTH / 2, 8), window.innerWidth - CARD_WIDTH - 8);
    const above = r.top > 160;
    setPos({ left, top: above ? r.top - 8 : r.bottom + 8, above });
  };
  const close = () => setPos(null);

  useEffect(() => {
    if (!pos) return;
    window.addEventListener("scroll", close, true);
    window.addEventListener("resize", close);
    return () => {
      window.removeEventListener("scroll", close, true);
      window.removeEventListener("resize", close);
    };
  }, [pos]);

  return (
    <>
      <a
        ref={ref}
        href={url}
        target="_blank"
        rel="noopener noreferrer"
        aria-label={label}
        onMouseEnter={open}
        onMouseLeave={close}
        onFocus={open}
        onBlur={close}
        className="mx-0.5 inline-flex max-w-48 items-center whitespace-nowrap rounded-full border bg-muted px-2 py-px align-baseline text-xs font-medium text-muted-foreground no-underline transition-colors hover:bg-accent hover:text-foreground"
      >
        <span className="truncate">{children}</span>
      </a>
      {pos &&
        source &&
        createPortal(
          <div
            role="tooltip"
            style={{
              left: pos.left,
              top: pos.top,
              width: CARD_WIDTH,
              transform: pos.above ? "translateY(-100%)" : undefined,
            }}
            className="pointer-events-none fixed z-50 rounded-lg border bg-background p-3 text-left shadow-lg"
          >
            <div className="flex items-center justify-between gap-2 text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">
              <span className="truncate">{siteLabel(url) || host}</span>
              {source.index !== undefined && <span>{source.index}</span>}
            </div>
            <p className="mt-1 line-clamp-3 text-sm font-medium text-foreground">{source.title}</p>
            <p className="mt-1 truncate text-xs text-muted-foreground">{url}</p>
          </div>,
          document.body,
        )}
    </>
  );
}
