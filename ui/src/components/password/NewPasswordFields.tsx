import { Label } from "@/components/ui/label";
import { PasswordInput } from "./PasswordInput";
import { PasswordStrengthMeter } from "./PasswordStrengthMeter";

/** The new password with its strength meter, and its confirmation with the mismatch hint. */
export function NewPasswordFields({
  ids,
  confirmLabel,
  hint,
  value,
  confirm,
  disabled,
  autoFocus,
  onValue,
  onConfirm,
}: {
  ids: { next: string; confirm: string };
  confirmLabel: string;
  hint?: string;
  value: string;
  confirm: string;
  disabled: boolean;
  autoFocus?: boolean;
  onValue: (v: string) => void;
  onConfirm: (v: string) => void;
}) {
  return (
    <>
      <div className="space-y-2">
        <Label htmlFor={ids.next}>New password</Label>
        <PasswordInput
          id={ids.next}
          placeholder="Enter a new password"
          autoComplete="new-password"
          value={value}
          disabled={disabled}
          autoFocus={autoFocus}
          onChange={(e) => onValue(e.target.value)}
        />
        <PasswordStrengthMeter password={value} />
        {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
      </div>
      <div className="space-y-2">
        <Label htmlFor={ids.confirm}>{confirmLabel}</Label>
        <PasswordInput
          id={ids.confirm}
          placeholder="Enter the password again"
          autoComplete="new-password"
          value={confirm}
          disabled={disabled}
          onChange={(e) => onConfirm(e.target.value)}
        />
        {confirm !== "" && confirm !== value && <p className="text-xs text-destructive">Passwords don't match</p>}
      </div>
    </>
  );
}
