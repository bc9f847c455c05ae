import { useEffect, useState } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";

const TEXTS = ["Processing your request...", "Analysing your question...", "Preparing response..."];

export function ThinkingIndicator() {
  const [at, setAt] = useState(0);
  const [visible, setVisible] = useState(true);
  useEffect(() => {
    let swap: ReturnType<typeof setTimeout> | undefined;
    const cycle = setInterval(() => {
      setVisible(false);
      swap = setTimeout(() => {
        setAt((i) => (i + 1) % TEXTS.length);
        setVisible(true);
      }, 300);
    }, 2200);
    return () => {
      clearInterval(cycle);
      if (swap) clearTimeout(swap);
    };
  }, []);
  return (
    <div role="status" aria-label="Loading response" className="py-1 text-sm text-muted-foreground">
      <span className="transition-opacity duration-300" style={{ opacity: visible ? 1 : 0 }}>
        {TEXTS[at]}
      </span>
    </div>
  );
}

export function ReasoningDisclosure({ reasoning, streaming }: { reasoning: string; streaming: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="mb-2">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        className="inline-flex items-center gap-1 rounded-md text-[13px] font-medium text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        {streaming ? "Thinking…" : "Thinking"}
        {open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
      </button>
      {open && (
        <div className="mt-2 whitespace-pre-wrap border-l-2 pl-3 text-sm text-muted-foreground">{reasoning}</div>
      )}
    </div>
  );
}
