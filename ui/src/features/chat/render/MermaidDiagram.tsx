// Diagrams drawn by mermaid, loaded on first use. Draws wait for a 160 ms pause in the source,
// go through one queue (mermaid's configuration is global), and a failed draw cleans up after
// itself and leaves the code block in place.
import { useEffect, useId, useState, type ReactNode } from "react";
import { useDocumentDark } from "./useDocumentDark";

type Mermaid = typeof import("mermaid").default;
let mermaidLoad: Promise<Mermaid> | null = null;
let initialisedTheme: string | null = null;
let queue: Promise<unknown> = Promise.resolve();

function render(id: string, source: string, theme: string): Promise<string> {
  const job = queue.then(async () => {
    mermaidLoad ??= import("mermaid").then((m) => m.default);
    const mermaid = await mermaidLoad;
    if (initialisedTheme !== theme) {
      mermaid.initialize({ startOnLoad: false, securityLevel: "strict", theme: theme as "dark" | "neutral" });
      initialisedTheme = theme;
    }
    try {
      const { svg } = await mermaid.render(id, source);
      return svg;
    } finally {
      for (const leftover of [id, `d${id}`, `i${id}`]) document.getElementById(leftover)?.remove();
    }
  });
  queue = job.catch(() => {});
  return job;
}

export function MermaidDiagram({ source, fallback }: { source: string; fallback: ReactNode }) {
  const uid = useId().replace(/[^A-Za-z0-9_-]/g, "");
  const dark = useDocumentDark();
  const text = (source.endsWith("\n") ? source.slice(0, -1) : source).trim();
  const [svg, setSvg] = useState<{ for: string; svg: string } | null>(null);

  useEffect(() => {
    if (!text) return;
    let current = true;
    const timer = setTimeout(() => {
      const id = `tavro-mmd-${uid}-${Date.now().toString(36)}`;
      render(id, text, dark ? "dark" : "neutral").then(
        (out) => {
          if (current) setSvg({ for: `${dark}:${text}`, svg: out });
        },
        () => {
          if (current) setSvg(null);
        },
      );
    }, 160);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [text, dark, uid]);

  if (!text || !svg || svg.for !== `${dark}:${text}`) return <>{fallback}</>;
  return (
    <div
      className="my-4 overflow-x-auto rounded-lg border bg-white p-3 dark:bg-muted [&_svg]:mx-auto [&_svg]:h-auto [&_svg]:max-w-full"
      dangerouslySetInnerHTML={{ __html: svg.svg }}
    />
  );
}
