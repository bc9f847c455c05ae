import { useLibsVersion, renderCode } from "./lazyLibs";
import { CopyButton } from "./CopyButton";

/** A code block with its language and a copy button; highlighted for the known languages. */
export function CodeBlock({
  language,
  code,
  highlight = true,
}: {
  language: string;
  code: string;
  highlight?: boolean;
}) {
  useLibsVersion();
  const text = code.endsWith("\n") ? code.slice(0, -1) : code;
  const html = highlight && language ? renderCode(language, text) : null;
  const label = language ? language.charAt(0).toUpperCase() + language.slice(1) : "Text";
  return (
    // No overflow clip on the box and none on the text (it wraps, so it never overflows), and
    // the copy button hides by a transparent icon, not by opacity: each of those would give the
    // block a layer of its own, and WebKit pays for every layer in an answer on each update of
    // a streaming one.
    <div className="group/code my-4 rounded-lg border bg-muted/40">
      <div className="flex items-center justify-between border-b px-3 py-1.5 text-xs text-muted-foreground">
        <span>{label}</span>
        <CopyButton
          text={text}
          label="Copy code"
          className="code-copy"
        />
      </div>
      <pre className="p-3 text-[13px] leading-relaxed">
        {html ? (
          <code
            className={`language-${language} hljs whitespace-pre-wrap break-words font-mono`}
            dangerouslySetInnerHTML={{ __html: html }}
          />
        ) : (
          <code className={`${language ? `language-${language} ` : ""}hljs whitespace-pre-wrap break-words font-mono`}>
            {text}
          </code>
        )}
      </pre>
    </div>
  );
}
