import { useLayoutEffect, useRef, useState, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { useWork } from "@/hooks/useWork";
import { useAuth } from "@/providers/AuthProvider";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { busyField } from "@/components/onboarding/busy";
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
import { EMPTY_ENROLMENT, type EnrolmentDraft } from "./enrolmentDraft";
import { useTypeAhead } from "./useTypeAhead";

const MIN_LENGTH = 8;
const INVALID_CODE = "That code is invalid or expired. Ask your admin for a new one.";

export default function EnrolmentCodeForm({
  draft,
  setDraft,
  onBack,
}: {
  draft: EnrolmentDraft;
  setDraft: Dispatch<SetStateAction<EnrolmentDraft>>;
  onBack: () => void;
}) {
  const { enrolmentPeek, enrolmentComplete } = useAuth();
  const { step, code, email, expiry, password, confirm, error, failures } = draft;
  const codeRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  useFocusAfterFailure(failures, step === "code" ? codeRef : passwordRef);
  const fail = (text: string, patch?: Partial<EnrolmentDraft>) =>
    setDraft((d) => ({ ...d, ...patch, error: text, failures: d.failures + 1 }));
  const edit = (patch: Partial<EnrolmentDraft>) => setDraft((d) => ({ ...d, ...patch }));

  const peek = useWork({ key: ["enrolment", "peek"], run: enrolmentPeek });
  const complete = useWork({
    key: ["enrolment", "complete"],
    run: (v: { code: string; password: string }) => enrolmentComplete(v.code, v.password),
  });
  // A completed enrolment signs in, and this form goes away: it stays busy until then.
  const [entered, setEntered] = useState(false);
  const busy = peek.busy(code) || complete.busy({ code, password }) || entered;
  // Keys typed while the code is checked belong to the new password: they go there when the
  // code is good. When it is refused, the focus goes back to the code, whose field shows what it
  // holds in clear: the rest of what is being typed is swallowed, as the address does after a
  // failed identification.
  const typeAhead = useTypeAhead();
  useLayoutEffect(() => {
    if (busy || step !== "password") return;
    const typed = typeAhead.place();
    if (typed) setDraft((d) => ({ ...d, password: d.password + typed }));
  }, [busy, step, typeAhead, setDraft]);

  const check = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = code.trim();
    if (trimmed === "" || busy) return;
    const checking = peek.press(trimmed);
    if (!checking) return;
    typeAhead.hold();
    edit({ error: null });
    checking.then(
      (info) => edit({ email: info.email, expiry: info.expires_at, step: "password" }),
      (err) => {
        typeAhead.drop();
        fail(
          errorCode(err) === "invalid_or_expired_code"
            ? INVALID_CODE
            : errorMessage(err) || "Could not verify enrolment code.",
        );
      },
    );
  };

  const finish = (e: FormEvent) => {
    e.preventDefault();
    if (password === "" || busy) return;
    if (password.length < MIN_LENGTH) {
      fail("Password must be at least 8 characters.");
      return;
    }
    if (password !== confirm) {
      fail("Passwords do not match.");
      return;
    }
    const completing = complete.press({ code: code.trim(), password });
    if (!completing) return;
    edit({ error: null });
    completing.then(
      () => setEntered(true),
      (err) => {
        const c = errorCode(err);
        if (c === "invalid_or_expired_code") fail(INVALID_CODE, { step: "code" });
        else if (c === "password_policy") fail(errorMessage(err));
        else if (c === "account_unavailable") fail("This account is unavailable. Contact your administrator.");
        else fail(errorMessage(err) || "Could not complete enrolment.");
      },
    );
  };

  const back = (
    <div className="mt-4 text-center text-sm">
      <Button
        variant="link"
        onClick={() => {
          // The form starts anew, unless its work runs: then it comes back as that work leaves it.
          if (!busy) setDraft(EMPTY_ENROLMENT);
          onBack();
        }}
      >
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
              placeholder="Enter the enrolment code"
              autoComplete="one-time-code"
              value={code}
              // Read-only rather than disabled while the code is checked: the focus stays here.
              {...busyField(busy, "font-mono")}
              onChange={(e) => edit({ code: e.target.value })}
              ref={codeRef}
              autoFocus
            />
            <Button type="submit" className="w-full" busy={busy} disabled={code.trim() === ""}>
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

  const canSubmit = password !== "" && confirm !== "" && password.length >= MIN_LENGTH && password === confirm;
  return (
    <OnboardingFrame>
      <BrandHeading title="Set your password" subtitle={`Choose a password for ${email ?? ""}`} />
      <GradientCard>
        <form onSubmit={finish} className="space-y-4">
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
            onValue={(value) => edit({ password: value })}
            onConfirm={(value) => edit({ confirm: value })}
          />
          <p className="text-sm text-muted-foreground">Minimum 8 characters.</p>
          <FieldError id="enrol-password-error">{error}</FieldError>
          {/* While it runs, the button keeps the focus (a pointer press included) and takes no second press. */}
          <Button type="submit" className="w-full" busy={busy} disabled={!canSubmit}>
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
