import type { Ref } from "react";
import { busyField } from "@/components/onboarding/busy";
import { Label } from "@/components/ui/label";
import { PasswordInput } from "./PasswordInput";
import { PasswordStrengthMeter } from "./PasswordStrengthMeter";

/**
 * The new password with its strength meter, and its confirmation with the mismatch hint.
 * `errorId` names the form's error line when it concerns the new password; `inputRef` lets the
 * form put focus back on the new password after a failure. While `busy` the fields are read-only
 * and keep the focus.
 */
export function NewPasswordFields({
  ids,
  confirmLabel,
  hint,
  value,
  confirm,
  busy,
  autoFocus,
  inputRef,
  errorId,
  onValue,
  onConfirm,
}: {
  ids: { next: string; confirm: string };
  confirmLabel: string;
  hint?: string;
  value: string;
  confirm: string;
  busy: boolean;
  autoFocus?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  errorId?: string;
  onValue: (v: string) => void;
  onConfirm: (v: string) => void;
}) {
  const hintId = `${ids.next}-hint`;
  const mismatchId = `${ids.confirm}-mismatch`;
  const mismatch = confirm !== "" && confirm !== value;
  return (
    <>
      <div className="space-y-2">
        <Label htmlFor={ids.next}>New password</Label>
        <PasswordInput
          id={ids.next}
          ref={inputRef}
          placeholder="Enter a new password"
          autoComplete="new-password"
          value={value}
          {...busyField(busy)}
          autoFocus={autoFocus}
          aria-invalid={errorId ? true : undefined}
          aria-describedby={[errorId, hint ? hintId : null].filter(Boolean).join(" ") || undefined}
          onChange={(e) => onValue(e.target.value)}
        />
        <PasswordStrengthMeter password={value} />
        {hint && (
          <p id={hintId} className="text-xs text-muted-foreground">
            {hint}
          </p>
        )}
      </div>
      <div className="space-y-2">
        <Label htmlFor={ids.confirm}>{confirmLabel}</Label>
        <PasswordInput
          id={ids.confirm}
          placeholder="Enter the password again"
          autoComplete="new-password"
          value={confirm}
          {...busyField(busy)}
          aria-invalid={mismatch ? true : undefined}
          aria-describedby={mismatch ? mismatchId : undefined}
          onChange={(e) => onConfirm(e.target.value)}
        />
        {mismatch && (
          <p id={mismatchId} className="text-xs text-destructive">
            Passwords don't match
          </p>
        )}
      </div>
    </>
  );
}
