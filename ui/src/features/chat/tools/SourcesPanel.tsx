import { useState } from "react";
import { ChevronDown, ChevronRight, ExternalLink } from "lucide-react";
import { collectSources, type ToolActivity } from "@/lib/chat/tools";
import { hostWithoutWww, safeHttpUrl } from "@/lib/chat/prepare";

/** The sources the calls of a segment found; an address that is not http(s) stays plain text. */
export function SourcesPanel({ tools }: { tools: ToolActivity[] }) {
  const [open, setOpen] = useState(false);
  const sources = collectSources(tools);
  if (sources.length === 0) return null;
  return (
    <div className="my-2 rounded-lg border">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        className="flex w-full items-center gap-1.5 rounded-lg px-3 py-2 text-left text-[13px] text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        {open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
        {sources.length} {sources.length === 1 ? "source" : "sources"}
      </button>
      {open && (
        <ol className="space-y-2 border-t px-3 py-2">
          {sources.map((s, i) => {
            const safe = safeHttpUrl(s.url);
            return (
              <li key={s.url} className="flex gap-2 text-sm">
                <span className="w-5 shrink-0 text-right tabular-nums text-muted-foreground">{s.index ?? i + 1}.</span>
                <div className="min-w-0">
                  {safe ? (
                    <a
                      href={safe}
                      target="_blank"
                      rel="noopener noreferrer"
                      title={s.url}
                      className="group inline-flex max-w-full items-center gap-1 font-medium hover:underline"
                    >
                      <span className="truncate">{s.title || s.url}</span>
                      <ExternalLink className="size-3 shrink-0 opacity-0 group-hover:opacity-100" aria-hidden />
                    </a>
                  ) : (
                    <span className="font-medium">{s.title || s.url}</span>
                  )}
                  <p className="truncate text-xs text-muted-foreground">{hostWithoutWww(s.url)}</p>
                </div>
              </li>
            );
          })}
        </ol>
      )}
    </div>
  );
}
