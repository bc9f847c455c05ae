import { useRef, type FormEvent } from "react";
import { useAuth } from "@/providers/AuthProvider";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { busyField } from "@/components/onboarding/busy";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { OnboardingFrame } from "@/components/onboarding/OnboardingFrame";
import { Button } from "@/components/ui/button";
import { Label } from "@/components/ui/label";
import { FieldError } from "@/components/ui/notice";
import { BusyLabel } from "@/components/ui/spinner";
import { PasswordInput } from "@/components/password/PasswordInput";
import { NewPasswordFields } from "@/components/password/NewPasswordFields";
import { UsernameForManagers } from "@/components/password/UsernameForManagers";
import { usePasswordChange } from "@/components/password/usePasswordChange";

const ERROR_ID = "change-password-error";

export default function ForcedPasswordChange() {
  const { user, logout } = useAuth();
  const { current, setCurrent, next, confirm, busy, error, errorField, failures, setError, problem, change, fields } =
    usePasswordChange();
  const canSave = !busy && current !== "" && next !== "" && confirm !== "" && !problem;
  const currentRef = useRef<HTMLInputElement>(null);
  const nextRef = useRef<HTMLInputElement>(null);
  useFocusAfterFailure(failures, errorField === "current" ? currentRef : nextRef);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (problem) {
      setError(problem, "next");
      return;
    }
    change();
  };

  return (
    <OnboardingFrame>
      <BrandHeading
        title="Change password"
        subtitle={
          user?.email
            ? `You must set a new password for ${user.email} before continuing.`
            : "You must set a new password before continuing."
        }
      />
      <GradientCard>
        <form onSubmit={save} className="space-y-4">
          {/* Lets password managers file the new password under the signed-in account. */}
          <UsernameForManagers value={user?.email ?? ""} />
          <div className="space-y-2">
            <Label htmlFor="current-password">Current (temporary) password</Label>
            <PasswordInput
              id="current-password"
              ref={currentRef}
              placeholder="Enter your current password"
              autoComplete="current-password"
              value={current}
              {...busyField(busy)}
              onChange={(e) => setCurrent(e.target.value)}
              aria-invalid={error && errorField === "current" ? true : undefined}
              aria-describedby={error && errorField === "current" ? ERROR_ID : undefined}
              autoFocus
            />
            {errorField === "current" && <FieldError id={ERROR_ID}>{error}</FieldError>}
          </div>
          <NewPasswordFields
            ids={{ next: "new-password", confirm: "confirm-password" }}
            inputRef={nextRef}
            errorId={error && errorField === "next" ? ERROR_ID : undefined}
            {...fields}
          />
          {errorField === "next" && <FieldError id={ERROR_ID}>{error}</FieldError>}
          <p className="text-xs text-muted-foreground">
            Changing your password signs you out on every device, including this one - you will sign in again with the
            new password.
          </p>
          <div className="flex flex-row-reverse gap-2">
            {/* While it saves, the fields and this button keep the focus and take no second save. */}
            <Button type="submit" busy={busy} disabled={!canSave} className="flex-1">
              <BusyLabel busy={busy} busyText="Saving…">
                Save new password
              </BusyLabel>
            </Button>
            <Button variant="ghost" disabled={busy} onClick={() => void logout().catch(() => {})}>
              Sign out
            </Button>
          </div>
        </form>
      </GradientCard>
    </OnboardingFrame>
  );
}
