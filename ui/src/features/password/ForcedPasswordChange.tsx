import { type FormEvent } from "react";
import { useAuth } from "@/providers/AuthProvider";
import { OnboardingFrame } from "@/components/onboarding/OnboardingFrame";
import { Button } from "@/components/ui/button";
import { Label } from "@/components/ui/label";
import { ErrorLine } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import { PasswordInput } from "@/components/password/PasswordInput";
import { NewPasswordFields } from "@/components/password/NewPasswordFields";
import { usePasswordChange } from "@/components/password/usePasswordChange";

export default function ForcedPasswordChange() {
  const { user, logout } = useAuth();
  const { current, setCurrent, next, confirm, busy, error, setError, problem, change, fields } = usePasswordChange();
  const canSave = !busy && current !== "" && next !== "" && confirm !== "" && !problem;

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (problem) {
      setError(problem);
      return;
    }
    await change();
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
        <NewPasswordFields ids={{ next: "new-password", confirm: "confirm-password" }} {...fields} />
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
