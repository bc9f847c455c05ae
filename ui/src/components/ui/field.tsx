import * as React from "react";
import { cn } from "@/lib/utils";
import { Input } from "./input";
import { Label } from "./label";
import { FieldError, fieldErrorProps } from "./notice";

/** The id of a field's hint line, for the control's `aria-describedby`. */
export const fieldHintId = (id: string) => `${id}-hint`;

/**
 * A label over its control (the children), with an optional note at the label's right and a hint
 * line under the control, muted or in the destructive colour.
 */
export function Field({
  id,
  label,
  aside,
  hint,
  hintTone = "muted",
  children,
}: {
  id: string;
  label: React.ReactNode;
  aside?: React.ReactNode;
  hint?: React.ReactNode;
  hintTone?: "muted" | "destructive";
  children: React.ReactNode;
}) {
  const heading = <Label htmlFor={id}>{label}</Label>;
  return (
    <div className="space-y-2">
      {aside ? (
        <div className="flex items-center justify-between">
          {heading}
          {aside}
        </div>
      ) : (
        heading
      )}
      {children}
      {hint && (
        <p
          id={fieldHintId(id)}
          className={cn("text-xs", hintTone === "destructive" ? "text-destructive" : "text-muted-foreground")}
        >
          {hint}
        </p>
      )}
    </div>
  );
}

export interface TextFieldProps extends React.InputHTMLAttributes<HTMLInputElement> {
  id: string;
  label: string;
  /** Shown under the field, which is then marked invalid and described by it. */
  error?: string | null;
}

/** A labelled text field with its error line under it, tied to it for assistive technology. */
export const TextField = React.forwardRef<HTMLInputElement, TextFieldProps>(({ id, label, error, ...props }, ref) => (
  <Field id={id} label={label}>
    <Input id={id} ref={ref} {...props} {...fieldErrorProps(`${id}-error`, error)} />
    <FieldError id={`${id}-error`}>{error}</FieldError>
  </Field>
));
TextField.displayName = "TextField";
