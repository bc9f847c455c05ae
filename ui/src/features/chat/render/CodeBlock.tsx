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
    // Nothing in the box paints outside its rounded corners and the code wraps, so neither the
    // box nor the code clips or scrolls: in a long answer every clip is a layer to lay out.
    <div className="group/code my-4 rounded-lg border bg-muted/40">
      <div className="flex items-center justify-between border-b px-3 py-1.5 text-xs text-muted-foreground">
        <span>{label}</span>
        <CopyButton
          text={text}
          label="Copy code"
          className="sm:text-transparent sm:group-hover/code:text-muted-foreground sm:hover:text-foreground sm:focus-visible:text-foreground"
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
