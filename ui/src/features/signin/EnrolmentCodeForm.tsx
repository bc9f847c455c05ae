import { useState, type FormEvent } from "react";
import { useAuth } from "@/providers/AuthProvider";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { OnboardingFrame } from "@/components/onboarding/OnboardingFrame";
import { NewPasswordFields } from "@/components/password/NewPasswordFields";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { ErrorLine } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import { errorCode, errorMessage } from "@/lib/errors";

const MIN_LENGTH = 8;
const INVALID_CODE = "That code is invalid or expired. Ask your admin for a new one.";

function localExpiry(text: string): string {
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? text : d.toLocaleString();
}

export default function EnrolmentCodeForm({ onBack }: { onBack: () => void }) {
  const { enrolmentPeek, enrolmentComplete } = useAuth();
  const [step, setStep] = useState<"code" | "password">("code");
  const [code, setCode] = useState("");
  const [email, setEmail] = useState<string | null>(null);
  const [expiry, setExpiry] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const check = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = code.trim();
    if (trimmed === "" || busy) return;
    setBusy(true);
    setError(null);
    try {
      const info = await enrolmentPeek(trimmed);
      setEmail(info.email);
      setExpiry(info.expires_at);
      setStep("password");
    } catch (err) {
      setError(
        errorCode(err) === "invalid_or_expired_code"
          ? INVALID_CODE
          : errorMessage(err) || "Could not verify enrolment code.",
      );
    } finally {
      setBusy(false);
    }
  };

  const complete = async (e: FormEvent) => {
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
    setBusy(true);
    setError(null);
    try {
      await enrolmentComplete(code.trim(), password);
    } catch (err) {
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
      setBusy(false);
    }
  };

  const back = (
    <div className="mt-4 text-center">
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
            <div className="space-y-2">
              <Label htmlFor="enrol-code">Enrolment code</Label>
              <Input
                id="enrol-code"
                className="font-mono"
                placeholder="Enter the enrolment code"
                autoComplete="one-time-code"
                disabled={busy}
                value={code}
                onChange={(e) => setCode(e.target.value)}
                autoFocus
              />
            </div>
            <ErrorLine>{error}</ErrorLine>
            <Button type="submit" className="w-full" disabled={busy || code.trim() === ""}>
              {busy ? (
                <>
                  <Spinner /> Checking…
                </>
              ) : (
                "Continue"
              )}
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
          {expiry && <p className="text-xs text-muted-foreground">Code expires {localExpiry(expiry)}</p>}
          <NewPasswordFields
            ids={{ next: "new-password", confirm: "confirm-password" }}
            confirmLabel="Confirm password"
            value={password}
            confirm={confirm}
            disabled={busy}
            autoFocus
            onValue={setPassword}
            onConfirm={setConfirm}
          />
          <p className="text-xs text-muted-foreground">Minimum 8 characters.</p>
          <ErrorLine>{error}</ErrorLine>
          <Button type="submit" className="w-full" disabled={!canSubmit}>
            {busy ? (
              <>
                <Spinner /> Creating account…
              </>
            ) : (
              "Set password & sign in"
            )}
          </Button>
        </form>
      </GradientCard>
      {back}
    </OnboardingFrame>
  );
}
