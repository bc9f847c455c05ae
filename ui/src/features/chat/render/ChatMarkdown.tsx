// Answer text as Markdown. A streaming answer is drawn block by block: finished blocks are
// memoised with the full pipeline (KaTeX, highlighting, diagrams); only the open block is
// redrawn per update, on a light pipeline. Raw HTML is never interpreted; only KaTeX,
// highlight.js and mermaid write markup.
import { createContext, memo, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { cn } from "@/lib/utils";
import { BlockSplitter, fencedCode, needsWholeDocument } from "@/lib/chat/blocks";
import {
  DATA_REMOVED_NOTE,
  decodeCite,
  linkCitations,
  prepareBlock,
  prepareMarkdown,
  removeDataUrls,
  safeHttpUrl,
  uploadIdFromUrl,
  type Source,
} from "@/lib/chat/prepare";
import { renderMath, useLibsVersion } from "./lazyLibs";
import { CodeBlock } from "./CodeBlock";
import { MermaidDiagram } from "./MermaidDiagram";
import { CitationChip } from "./CitationChip";
import { UploadLinkChip } from "./UploadLinkChip";
import { useDeferredUpgrade, whenIdle } from "./deferred";
import { renderMarkdown, type Components } from "./markdown";

interface HastNode {
  type: string;
  value?: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

function hastText(node: HastNode | undefined): string {
  if (!node) return "";
  if (node.type === "text") return node.value ?? "";
  return (node.children ?? []).map(hastText).join("");
}

function classesOf(node: HastNode | undefined): string[] {
  const c = node?.properties?.className;
  return Array.isArray(c) ? c.map(String) : typeof c === "string" ? c.split(/\s+/) : [];
}

function languageOf(classes: string[]): string {
  const l = classes.find((c) => c.startsWith("language-"));
  return l ? l.slice("language-".length) : "";
}

function MathFormula({ tex, display }: { tex: string; display: boolean }) {
  useLibsVersion();
  const html = renderMath(tex, display);
  if (html === null) {
    return display ? <div className="my-3 overflow-x-auto font-mono text-sm">{tex}</div> : <code>{tex}</code>;
  }
  return display ? (
    <div className="katex-block my-3 overflow-x-auto overflow-y-hidden" dangerouslySetInnerHTML={{ __html: html }} />
  ) : (
    <span dangerouslySetInnerHTML={{ __html: html }} />
  );
}

function Link({ href, children }: { href?: string; children?: ReactNode }) {
  if (!href) return <span>{children}</span>;
  if (href.startsWith("tavro-cite:")) {
    const cited = decodeCite(href);
    const safe = safeHttpUrl(cited);
    // A cited address that is not http(s) never becomes a link.
    if (!safe) return <span>{children}</span>;
    return <CitationChip url={safe}>{children}</CitationChip>;
  }
  const uploadId = uploadIdFromUrl(href);
  if (uploadId) return <UploadLinkChip uploadId={uploadId} text={typeof children === "string" ? children : null} />;
  return (
    <a
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      className="font-medium text-foreground underline underline-offset-2 hover:opacity-80"
    >
      {children}
    </a>
  );
}

/**
 * Whether the elements below are drawn light: maths as its source and code unhighlighted. Only
 * the code and maths elements read it; every other element is the same component either way,
 * so a block drawn light and then fully (or open and then closed) keeps its elements and only
 * its code and maths change.
 */
const Light = createContext(false);

function Code({ node, children }: { node?: unknown; children?: ReactNode }) {
  const light = useContext(Light);
  const classes = classesOf(node as HastNode);
  if (classes.includes("language-math")) {
    const tex = hastText(node as HastNode);
    return light ? (
      <code className="rounded bg-muted px-1 py-0.5 font-mono text-[0.875em]">{tex}</code>
    ) : (
      <MathFormula tex={tex} display={false} />
    );
  }
  return <code className="rounded bg-muted px-1 py-0.5 font-mono text-[0.875em]">{children}</code>;
}

function Pre({ node }: { node?: unknown }) {
  const light = useContext(Light);
  const codeNode = (node as HastNode).children?.find((c) => c.tagName === "code");
  const classes = classesOf(codeNode);
  const text = hastText(codeNode);
  if (classes.includes("language-math")) {
    return light ? (
      <pre className="my-3 overflow-x-auto whitespace-pre-wrap font-mono text-sm">{text}</pre>
    ) : (
      <MathFormula tex={text} display />
    );
  }
  const lang = languageOf(classes);
  const block = <CodeBlock language={lang} code={text} highlight={!light} />;
  if (lang === "mermaid" && !light) return <MermaidDiagram source={text} fallback={block} />;
  return block;
}

const COMPONENTS: Partial<Components> = {
  a: ({ href, children }) => <Link href={href}>{children}</Link>,
  img: ({ src, alt }) =>
    typeof src === "string" && src ? (
      <img src={src} alt={alt ?? ""} loading="lazy" className="my-2 max-w-full rounded-lg" />
    ) : null,
  p: ({ children }) => <p className="my-3 leading-7 first:mt-0 last:mb-0">{children}</p>,
  h1: ({ children }) => <h1 className="mb-3 mt-6 text-2xl font-semibold tracking-tight first:mt-0">{children}</h1>,
  h2: ({ children }) => <h2 className="mb-2 mt-5 text-xl font-semibold tracking-tight first:mt-0">{children}</h2>,
  h3: ({ children }) => <h3 className="mb-2 mt-4 text-lg font-semibold first:mt-0">{children}</h3>,
  ul: ({ children, className }) => (
    <ul
      className={cn("my-3 list-disc pl-8 [&_ul]:my-1", className?.includes("contains-task-list") && "list-none pl-4")}
    >
      {children}
    </ul>
  ),
  ol: ({ children, start }) => (
    <ol start={start} className="my-3 list-decimal pl-8 [&_ol]:my-1">
      {children}
    </ol>
  ),
  li: ({ children }) => <li className="my-1 leading-7">{children}</li>,
  blockquote: ({ children }) => (
    <blockquote className="my-3 border-l-2 border-border pl-4 italic text-muted-foreground">{children}</blockquote>
  ),
  hr: () => <hr className="my-6" />,
  table: ({ children }) => (
    <div className="my-4 overflow-x-auto rounded-lg border">
      <table className="w-full border-collapse text-sm">{children}</table>
    </div>
  ),
  th: ({ children, style }) => (
    <th style={style} className="border-b bg-muted px-3 py-2 text-left font-semibold">
      {children}
    </th>
  ),
  td: ({ children, style }) => (
    <td style={style} className="border-b px-3 py-2 align-top [tr:last-child_&]:border-b-0">
      {children}
    </td>
  ),
  code: Code,
  pre: Pre,
};

/** A Markdown text drawn light or fully; the same element tree either way (see `Light`). */
function drawMarkdown(text: string, light: boolean, keep = false): ReactNode {
  return <Light.Provider value={light}>{renderMarkdown(text, COMPONENTS, keep)}</Light.Provider>;
}

/** A whole prepared document. */
function Document({ text }: { text: string }) {
  return drawMarkdown(text, false);
}

/** Links citation markers in one block (or one whole text) to the answer's sources. */
type Cite = (text: string) => string;
const noCite: Cite = (text) => text;

/** Text whose full rendering differs from the light one: code, maths or a diagram. */
const HEAVY = /```|~~~|\$|\\[([]/;

/** Schedules the full rendering for the next idle slot once `pending` turns true. */
function useIdleUpgrade(pending: boolean): boolean {
  const [done, setDone] = useState(false);
  useEffect(() => {
    if (!pending || done) return;
    return whenIdle(() => setDone(true));
  }, [pending, done]);
  return done;
}

/** The open block: a fence that has not closed is plain preformatted text, no Markdown parse. */
function drawOpen(raw: string, cite: Cite, fence: boolean): ReactNode {
  if (fence) {
    const text = prepareBlock(raw);
    const firstNl = text.indexOf("\n");
    const body = firstNl < 0 ? "" : text.slice(firstNl + 1);
    const lang = (firstNl < 0 ? text : text.slice(0, firstNl)).replace(/^[\s`~]+/, "").trim();
    return <CodeBlock language={lang} code={body} highlight={false} />;
  }
  return drawMarkdown(prepareBlock(cite(raw)), true);
}

/**
 * One top-level block, redrawn only if its text changes. While the answer streams, its last
 * block is open and drawn on the light pipeline; it stays in the same place when it closes, so
 * the closing update changes the elements it has rather than building them anew. A block that
 * was drawn during the stream and holds code or maths gets its full rendering in the next idle
 * slot after it closed, so highlighting and KaTeX never hold up the frame that shows new text.
 */
const Block = memo(
  function Block({
    text,
    cite,
    streaming = false,
    open = false,
    fence = false,
  }: {
    text: string;
    cite: Cite;
    streaming?: boolean;
    open?: boolean;
    fence?: boolean;
  }) {
    const [bornStreaming] = useState(streaming);
    const waits = bornStreaming && HEAVY.test(text);
    const upgraded = useIdleUpgrade(!open && waits);
    const full = !open && (!waits || upgraded);
    const prepared = useMemo(() => (open ? null : prepareBlock(cite(text))), [text, cite, open]);
    if (prepared === null) return drawOpen(text, cite, fence);
    // A code block that just closed is drawn light without a Markdown parse (the parse waits
    // for its full drawing in an idle slot), as the same element it was while open.
    const code = full ? null : fencedCode(prepared);
    if (code) return <CodeBlock language={code.language} code={code.code} highlight={false} />;
    return drawMarkdown(prepared, !full, true);
  },
  // `streaming` only tells how the block was born; the end of the stream does not redraw it.
  (a, b) => a.text === b.text && a.cite === b.cite && a.open === b.open && a.fence === b.fence,
);

/** Blocks in groups of this many, so an update walks the groups, not every block. */
const GROUP = 16;

interface GroupProps {
  blocks: readonly string[];
  cite: Cite;
  streaming: boolean;
  /** The group's last block is the answer's open block (and an open fence, if `fence`). */
  openLast: boolean;
  fence: boolean;
}

/** A run of blocks; skipped as a whole while none of its texts changed (`streaming` aside, as for a block). */
const BlockGroup = memo(
  function BlockGroup({ blocks, cite, streaming, openLast, fence }: GroupProps) {
    // One box per group: the browser lays out and paints a group as a whole, and skips it
    // while it is off screen, so a long answer's layout walks the groups, not every block.
    const last = blocks.length - 1;
    return (
      <div className="md-group">
        {blocks.map((b, i) => (
          <Block
            key={i}
            text={b}
            cite={cite}
            streaming={streaming}
            open={openLast && i === last}
            fence={openLast && i === last && fence}
          />
        ))}
      </div>
    );
  },
  (a, b) =>
    a.cite === b.cite &&
    a.openLast === b.openLast &&
    a.fence === b.fence &&
    a.blocks.length === b.blocks.length &&
    a.blocks.every((t, i) => t === b.blocks[i]),
);

/** The finished blocks and the open one (if any) in groups. */
function groupsOf(finished: readonly string[], open: string | null): (readonly string[])[] {
  const out: (readonly string[])[] = [];
  for (let i = 0; i < finished.length; i += GROUP) out.push(finished.slice(i, i + GROUP));
  if (open !== null) {
    const tail = out[out.length - 1];
    if (tail && tail.length < GROUP) out[out.length - 1] = [...tail, open];
    else out.push([open]);
  }
  return out;
}

export interface ChatMarkdownProps {
  content: string;
  className?: string;
  /** The answer's sources: citation markers like "[2]" become links to them. */
  sources?: readonly Source[];
  /** The text is still growing: the last block is drawn on the light pipeline. */
  streaming?: boolean;
  /** Draw plain text first and the full rendering when the page is idle (older history). */
  deferred?: boolean;
}

export const ChatMarkdown = memo(function ChatMarkdown({
  content,
  className,
  sources,
  streaming = false,
  deferred = false,
}: ChatMarkdownProps) {
  // Citations are linked block by block, so a streamed chunk links its own block only.
  const cite = useMemo<Cite>(
    () => (sources && sources.length > 0 ? (text) => linkCitations(text, sources) : noCite),
    [sources],
  );
  // Footnotes and reference definitions reach across blocks: such text is drawn whole.
  const whole = !streaming && needsWholeDocument(content);
  const splitter = useMemo(() => new BlockSplitter(), []);
  // While streaming the text only grows at its end: the split then looks at the open block only.
  const split = useMemo(
    () => (whole ? null : splitter.split(content, streaming)),
    [content, whole, splitter, streaming],
  );
  const prepared = useMemo(() => (whole ? prepareMarkdown(cite(content)) : null), [content, whole, cite]);
  const hasOpen = split !== null && split.openStart < content.length;
  const openText = hasOpen ? content.slice(split.openStart) : null;
  // Removed inline file data is noted once, after the whole text. The split knows whether a
  // finished block mentions "data:", so an update looks for it in the open block only.
  const dataRemoved = useMemo(
    () =>
      split !== null &&
      (split.finishedData || (openText !== null && /data:/i.test(openText))) &&
      removeDataUrls(content).removed,
    [content, split, openText],
  );
  const groups = split === null ? [] : groupsOf(split.finished, openText);
  // While streaming, the last group holds the open block.
  const openGroup = streaming && hasOpen ? groups.length - 1 : -1;
  const ready = useDeferredUpgrade(deferred);
  if (!ready) {
    return <div className={cn("chat-markdown whitespace-pre-wrap break-words", className)}>{content}</div>;
  }
  return (
    <div className={cn("chat-markdown min-w-0 break-words", className)}>
      {split === null ? (
        <Document text={prepared ?? ""} />
      ) : (
        <>
          {groups.map((g, i) => (
            <BlockGroup
              key={i}
              blocks={g}
              cite={cite}
              streaming={streaming}
              openLast={i === openGroup}
              fence={i === openGroup && split.openFence}
            />
          ))}
          {dataRemoved && <Block key="data-note" text={DATA_REMOVED_NOTE} cite={noCite} />}
        </>
      )}
    </div>
  );
});
