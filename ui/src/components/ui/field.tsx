import * as React from "react";
import { Input } from "./input";
import { Label } from "./label";
import { FieldError, fieldErrorProps } from "./notice";

export interface TextFieldProps extends React.InputHTMLAttributes<HTMLInputElement> {
  id: string;
  label: string;
  /** Shown under the field, which is then marked invalid and described by it. */
  error?: string | null;
}

/** A labelled text field with its error line under it, tied to it for assistive technology. */
export const TextField = React.forwardRef<HTMLInputElement, TextFieldProps>(({ id, label, error, ...props }, ref) => (
  <div className="space-y-2">
    <Label htmlFor={id}>{label}</Label>
    <Input id={id} ref={ref} {...props} {...fieldErrorProps(`${id}-error`, error)} />
    <FieldError id={`${id}-error`}>{error}</FieldError>
  </div>
));
TextField.displayName = "TextField";
