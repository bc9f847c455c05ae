// "{n} tools": a floating list under the button; a press outside, a resize or a scroll closes it.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { McpListedTool } from "@/lib/commands/mcp";

export function ToolsPopover({ tools }: { tools: McpListedTool[] }) {
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!at) return;
    const close = () => setAt(null);
    const press = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!button.current?.contains(t) && !list.current?.contains(t)) close();
    };
    const key = (e: KeyboardEvent) => e.key === "Escape" && close();
    document.addEventListener("mousedown", press);
    document.addEventListener("keydown", key);
    window.addEventListener("resize", close);
    window.addEventListener("scroll", close, true);
    return () => {
      document.removeEventListener("mousedown", press);
      document.removeEventListener("keydown", key);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [at]);

  const toggle = () => {
    if (at) return setAt(null);
    const r = button.current?.getBoundingClientRect();
    if (r) setAt({ left: r.left, top: r.bottom + 4 });
  };
  return (
    <>
      <button
        ref={button}
        type="button"
        aria-expanded={at !== null}
        onClick={toggle}
        className="rounded-md text-sm underline decoration-muted-foreground underline-offset-4 hover:decoration-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        {tools.length} {tools.length === 1 ? "tool" : "tools"}
      </button>
      {at &&
        createPortal(
          <div
            ref={list}
            role="list"
            style={{ left: at.left, top: at.top }}
            className="fixed z-50 max-h-64 w-80 overflow-y-auto rounded-lg border bg-card p-2 text-foreground shadow-lg"
          >
            {tools.map((t) => (
              <div role="listitem" key={t.name} className="rounded-md px-2 py-1.5">
                <div className="font-mono text-xs font-medium">{t.name}</div>
                {t.description && <p className="line-clamp-2 text-xs text-muted-foreground">{t.description}</p>}
              </div>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
