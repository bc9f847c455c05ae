import * as React from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { cn } from "@/lib/utils";

const noticeVariants = cva("rounded-lg border px-3.5 py-3 text-sm", {
  variants: {
    tone: {
      muted: "bg-muted text-muted-foreground",
      info: "border-border bg-muted/60 text-foreground",
      success: "border-live/40 bg-live/10 text-foreground",
      warning: "border-warning/50 bg-warning/10 text-foreground",
      destructive: "border-destructive/40 bg-destructive/10 text-destructive",
    },
  },
  defaultVariants: { tone: "muted" },
});

export interface NoticeProps extends React.HTMLAttributes<HTMLDivElement>, VariantProps<typeof noticeVariants> {
  title?: string;
}

export function Notice({ className, tone, title, children, ...props }: NoticeProps) {
  return (
    <div className={cn(noticeVariants({ tone }), className)} {...props}>
      {title && <p className="mb-0.5 font-medium">{title}</p>}
      <div>{children}</div>
    </div>
  );
}

/** The raw text behind a friendly failure sentence, folded away under "Details". */
export function FailureDetails({ detail, className }: { detail?: string | null; className?: string }) {
  if (!detail) return null;
  return (
    <details className={cn("text-xs", className)}>
      <summary className="cursor-pointer">Details</summary>
      <p className="mt-1 font-mono break-words">{detail}</p>
    </details>
  );
}

/** The one error line of a form, announced to screen readers when it appears. */
export function ErrorLine({ children, className }: { children?: React.ReactNode; className?: string }) {
  if (!children) return null;
  return (
    <p role="alert" className={cn("text-sm text-destructive", className)}>
      {children}
    </p>
  );
}

/**
 * The error of one field, shown under it. The field names it with `aria-describedby` and marks
 * itself `aria-invalid` (see `fieldErrorProps`); focus returns to the field after a failure, which
 * mostly held it all along, so the line also announces itself as it appears (an alert, and no
 * other live region around it).
 */
export function FieldError({ id, children }: { id: string; children?: React.ReactNode }) {
  if (!children) return null;
  return (
    <p id={id} role="alert" className="text-sm text-destructive">
      {children}
    </p>
  );
}

/** The attributes that tie a field to its error line (and to further descriptions, if given). */
export function fieldErrorProps(
  errorId: string,
  error: unknown,
  ...describedBy: (string | false | null | undefined)[]
) {
  const ids = [error ? errorId : null, ...describedBy].filter(Boolean).join(" ");
  return { "aria-invalid": error ? true : undefined, "aria-describedby": ids || undefined };
}
