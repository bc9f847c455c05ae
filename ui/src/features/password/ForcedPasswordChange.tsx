import { useState, type FormEvent } from "react";
import { useAuth } from "@/features/auth/AuthProvider";
import { usePasswordMinLength } from "@/features/auth/capabilities";
import { OnboardingFrame } from "@/features/gate/OnboardingFrame";
import { Button } from "@/components/ui/button";
import { Label } from "@/components/ui/label";
import { ErrorLine } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import { errorCode, errorMessage } from "@/lib/errors";
import { passwordErrorText, validateNewPassword } from "@/lib/password";
import { PasswordInput } from "./PasswordInput";
import { PasswordStrengthMeter } from "./PasswordStrengthMeter";

export default function ForcedPasswordChange() {
  const { user, changePassword, logout } = useAuth();
  const minimum = usePasswordMinLength();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const problem = validateNewPassword(next, confirm, minimum);
  const canSave = !busy && current !== "" && next !== "" && confirm !== "" && !problem;

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await changePassword(current, next);
    } catch (err) {
      setError(passwordErrorText(errorCode(err)) ?? (errorMessage(err) || "Could not change password."));
      setBusy(false);
    }
  };

  return (
    <OnboardingFrame>
      <div className="mb-6">
        <h1 className="text-2xl font-semibold tracking-tight">Change password</h1>
        <p className="mt-2 text-sm text-muted-foreground">
          {user?.email
            ? `You must set a new password for ${user.email} before continuing.`
            : "You must set a new password before continuing."}
        </p>
      </div>
      <form onSubmit={save} className="space-y-4 rounded-2xl border bg-card p-6 shadow-sm">
        <div className="space-y-2">
          <Label htmlFor="current-password">Current (temporary) password</Label>
          <PasswordInput
            id="current-password"
            placeholder="Enter your current password"
            autoComplete="current-password"
            value={current}
            disabled={busy}
            onChange={(e) => setCurrent(e.target.value)}
            autoFocus
          />
        </div>
        <div className="space-y-2">
          <Label htmlFor="new-password">New password</Label>
          <PasswordInput
            id="new-password"
            placeholder="Enter a new password"
            autoComplete="new-password"
            value={next}
            disabled={busy}
            onChange={(e) => setNext(e.target.value)}
          />
          <PasswordStrengthMeter password={next} />
          <p className="text-xs text-muted-foreground">At least {minimum} characters.</p>
        </div>
        <div className="space-y-2">
          <Label htmlFor="confirm-password">Confirm new password</Label>
          <PasswordInput
            id="confirm-password"
            placeholder="Enter the password again"
            autoComplete="new-password"
            value={confirm}
            disabled={busy}
            onChange={(e) => setConfirm(e.target.value)}
          />
          {confirm !== "" && confirm !== next && <p className="text-xs text-destructive">Passwords don't match</p>}
        </div>
        <ErrorLine>{error}</ErrorLine>
        <p className="text-xs text-muted-foreground">
          Changing your password signs you out on every device, including this one - you will sign in again with the new
          password.
        </p>
        <div className="flex flex-col gap-2">
          <Button type="submit" disabled={!canSave}>
            {busy ? (
              <>
                <Spinner /> Saving…
              </>
            ) : (
              "Save new password"
            )}
          </Button>
          <Button variant="ghost" disabled={busy} onClick={() => void logout().catch(() => {})}>
            Sign out
          </Button>
        </div>
      </form>
    </OnboardingFrame>
  );
}
