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
    <div className="group/code my-4 overflow-hidden rounded-lg border bg-muted/40">
      <div className="flex items-center justify-between border-b px-3 py-1.5 text-xs text-muted-foreground">
        <span>{label}</span>
        <CopyButton
          text={text}
          label="Copy code"
          className="sm:opacity-0 sm:group-hover/code:opacity-100 sm:focus-visible:opacity-100"
        />
      </div>
      <pre className="overflow-x-auto p-3 text-[13px] leading-relaxed">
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
