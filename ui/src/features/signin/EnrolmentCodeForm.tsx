import { useRef, useState, type FormEvent } from "react";
import { useMutation } from "@tanstack/react-query";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { useAuth } from "@/providers/AuthProvider";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { OnboardingFrame } from "@/components/onboarding/OnboardingFrame";
import { NewPasswordFields } from "@/components/password/NewPasswordFields";
import { UsernameForManagers } from "@/components/password/UsernameForManagers";
import { Button } from "@/components/ui/button";
import { TextField } from "@/components/ui/field";
import { FieldError } from "@/components/ui/notice";
import { BusyLabel } from "@/components/ui/spinner";
import { formatDateTime } from "@/lib/dates";
import { errorCode, errorMessage } from "@/lib/errors";

const MIN_LENGTH = 8;
const INVALID_CODE = "That code is invalid or expired. Ask your admin for a new one.";

export default function EnrolmentCodeForm({ onBack }: { onBack: () => void }) {
  const { enrolmentPeek, enrolmentComplete } = useAuth();
  const [step, setStep] = useState<"code" | "password">("code");
  const [code, setCode] = useState("");
  const [email, setEmail] = useState<string | null>(null);
  const [expiry, setExpiry] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setErrorText] = useState<string | null>(null);
  const [failures, setFailures] = useState(0);
  const codeRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  useFocusAfterFailure(failures, step === "code" ? codeRef : passwordRef);
  const setError = (text: string | null) => {
    setErrorText(text);
    if (text) setFailures((n) => n + 1);
  };

  const peek = useMutation({
    mutationFn: enrolmentPeek,
    onMutate: () => setError(null),
    onSuccess: (info) => {
      setEmail(info.email);
      setExpiry(info.expires_at);
      setStep("password");
    },
    onError: (err) =>
      setError(
        errorCode(err) === "invalid_or_expired_code"
          ? INVALID_CODE
          : errorMessage(err) || "Could not verify enrolment code.",
      ),
  });
  const finish = useMutation({
    mutationFn: ({ code, password }: { code: string; password: string }) => enrolmentComplete(code, password),
    onMutate: () => setError(null),
    onError: (err) => {
      const c = errorCode(err);
      if (c === "invalid_or_expired_code") {
        setError(INVALID_CODE);
        setStep("code");
      } else if (c === "password_policy") {
        setError(errorMessage(err));
      } else if (c === "account_unavailable") {
        setError("This account is unavailable. Contact your administrator.");
      } else {
        setError(errorMessage(err) || "Could not complete enrolment.");
      }
    },
  });
  // A completed enrolment signs in, and this form goes away: it stays busy until then.
  const busy = peek.isPending || finish.isPending || finish.isSuccess;

  const check = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = code.trim();
    if (trimmed === "" || busy) return;
    peek.mutate(trimmed);
  };

  const complete = (e: FormEvent) => {
    e.preventDefault();
    if (password === "" || busy) return;
    if (password.length < MIN_LENGTH) {
      setError("Password must be at least 8 characters.");
      return;
    }
    if (password !== confirm) {
      setError("Passwords do not match.");
      return;
    }
    finish.mutate({ code: code.trim(), password });
  };

  const back = (
    <div className="mt-4 text-center text-sm">
      <Button variant="link" onClick={onBack}>
        Back to sign in
      </Button>
    </div>
  );

  if (step === "code") {
    return (
      <OnboardingFrame>
        <BrandHeading title="Enrolment code" subtitle="Enter the one-time code your administrator shared with you" />
        <GradientCard>
          <form onSubmit={check} className="space-y-4">
            <TextField
              id="enrol-code"
              label="Enrolment code"
              error={error}
              className="font-mono"
              placeholder="Enter the enrolment code"
              autoComplete="one-time-code"
              disabled={busy}
              value={code}
              onChange={(e) => setCode(e.target.value)}
              ref={codeRef}
              autoFocus
            />
            <Button type="submit" className="w-full" disabled={busy || code.trim() === ""}>
              <BusyLabel busy={busy} busyText="Checking…">
                Continue
              </BusyLabel>
            </Button>
          </form>
        </GradientCard>
        {back}
      </OnboardingFrame>
    );
  }

  const canSubmit = !busy && password !== "" && confirm !== "" && password.length >= MIN_LENGTH && password === confirm;
  return (
    <OnboardingFrame>
      <BrandHeading title="Set your password" subtitle={`Choose a password for ${email ?? ""}`} />
      <GradientCard>
        <form onSubmit={complete} className="space-y-4">
          {/* Lets password managers file the new password under the account's address. */}
          <UsernameForManagers value={email ?? ""} />
          {expiry && <p className="text-sm text-muted-foreground">Code expires {formatDateTime(expiry)}</p>}
          <NewPasswordFields
            ids={{ next: "new-password", confirm: "confirm-password" }}
            confirmLabel="Confirm password"
            value={password}
            confirm={confirm}
            busy={busy}
            autoFocus
            inputRef={passwordRef}
            errorId={error ? "enrol-password-error" : undefined}
            onValue={setPassword}
            onConfirm={setConfirm}
          />
          <p className="text-sm text-muted-foreground">Minimum 8 characters.</p>
          <FieldError id="enrol-password-error">{error}</FieldError>
          <Button type="submit" className="w-full" disabled={!canSubmit}>
            <BusyLabel busy={busy} busyText="Creating account…">
              Set password & sign in
            </BusyLabel>
          </Button>
        </form>
      </GradientCard>
      {back}
    </OnboardingFrame>
  );
}
