import * as React from "react";
import { Field } from "./field";
import { Input } from "./input";
import { FieldError, fieldErrorProps } from "./notice";

const digitsOnly = (v: string) => v.replace(/\D/g, "").slice(0, 6);

export interface CodeFieldProps extends Omit<React.InputHTMLAttributes<HTMLInputElement>, "onChange" | "value"> {
  id: string;
  label: string;
  value: string;
  /** The typed code, kept to its first six digits. */
  onCode: (code: string) => void;
  /** Shown under the field, which is then marked invalid and described by it. */
  error?: string | null;
  /** A button beside the field (the field's own submit). */
  action?: React.ReactNode;
}

/** A six-digit one-time code: digits only, and the system's code autofill offered. */
export const CodeField = React.forwardRef<HTMLInputElement, CodeFieldProps>(
  ({ id, label, onCode, error, action, ...props }, ref) => {
    const input = (
      <Input
        id={id}
        ref={ref}
        inputMode="numeric"
        maxLength={6}
        pattern="[0-9]*"
        placeholder="Enter the 6-digit code"
        autoComplete="one-time-code"
        {...props}
        onChange={(e) => onCode(digitsOnly(e.target.value))}
        {...fieldErrorProps(`${id}-error`, error)}
      />
    );
    return (
      <Field id={id} label={label}>
        {action ? (
          <div className="flex gap-2">
            {input}
            {action}
          </div>
        ) : (
          input
        )}
        <FieldError id={`${id}-error`}>{error}</FieldError>
      </Field>
    );
  },
);
CodeField.displayName = "CodeField";
