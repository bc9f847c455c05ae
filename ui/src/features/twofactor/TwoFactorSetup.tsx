import { useEffect, useRef, useState, type FormEvent } from "react";
import { QRCodeSVG } from "qrcode.react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { useWork } from "@/hooks/useWork";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { busyField } from "@/components/onboarding/busy";
import { useFocusOnShow } from "@/components/onboarding/useFocusOnShow";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { OnboardingFrame, type Step } from "@/components/onboarding/OnboardingFrame";
import { Button } from "@/components/ui/button";
import { CodeField } from "@/components/ui/code-field";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { CopyField } from "@/components/ui/copy-field";
import { Label } from "@/components/ui/label";
import { Notice } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import { totpConfirm, type TotpEnrollment } from "@/lib/commands/account";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import { useSessionClient } from "@/providers/SessionHome";

/** "Copied!" from a successful write until 2 s after the latest one. */
function useCopyMark(): [boolean, (text: string) => Promise<void>] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 2000);
  };
  return [copied, copy];
}

function EnrolStep({
  enrollment,
  onConfirmed,
}: {
  enrollment: TotpEnrollment;
  onConfirmed: (codes: string[]) => void;
}) {
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [failures, setFailures] = useState(0);
  const [secretCopied, copySecret] = useCopyMark();
  const codeRef = useRef<HTMLInputElement>(null);
  useFocusAfterFailure(failures, codeRef);
  // Success shows the recovery codes in place of this step, in the same drawing that ends the work.
  const session = useSessionClient();
  const confirm = useWork({ key: ["twofactor", "confirm"], run: (code: string) => totpConfirm(session, code) });
  const busy = confirm.busy(code);

  const verify = (e?: FormEvent) => {
    e?.preventDefault();
    if (busy) return;
    const trimmed = code.trim();
    if (trimmed === "") return;
    const confirming = confirm.press(trimmed);
    if (!confirming) return;
    setError(null);
    confirming.then(
      (result) => onConfirmed(result.recovery_codes),
      (err) => {
        setError(friendlyErrorMessage(errorMessage(err), "Could not check that code. Try again."));
        setFailures((n) => n + 1);
      },
    );
  };

  return (
    <>
      <BrandHeading title="Set up two-factor authentication" subtitle="Secure your account with an authenticator app" />
      <GradientCard className="space-y-4">
        <div className="flex items-center gap-4">
          <div className="shrink-0 rounded-lg bg-white p-2.5 ring-1 ring-border">
            <QRCodeSVG
              value={enrollment.otpauth_uri}
              size={160}
              role="img"
              aria-label="QR code for your authenticator app"
            />
          </div>
          <div>
            <p className="text-sm font-medium">Scan this QR code</p>
            <p className="mt-1 text-sm text-muted-foreground">
              Use Google Authenticator, 1Password, Authy, or similar.
            </p>
          </div>
        </div>
        <div className="space-y-2">
          <Label htmlFor="totp-secret">Or enter this secret manually</Label>
          <CopyField
            id="totp-secret"
            value={enrollment.secret}
            className="text-xs"
            buttonClassName="w-24 shrink-0"
            copied={secretCopied}
            onCopy={() => void copySecret(enrollment.secret)}
          />
        </div>
        <form onSubmit={verify}>
          <CodeField
            id="totp-setup-code"
            label="6-digit code"
            ref={codeRef}
            value={code}
            {...busyField(busy)}
            error={error}
            onCode={(typed) => {
              setCode(typed);
              setError(null);
            }}
            // Enter verifies whatever the number of digits; a disabled submit button would
            // otherwise block the form's implicit submission.
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                verify();
              }
            }}
            autoFocus
            action={
              <Button type="submit" busy={busy} disabled={code.length !== 6} className="w-28 shrink-0">
                {busy && <Spinner />}
                {busy ? "Verifying…" : "Verify"}
              </Button>
            }
          />
        </form>
      </GradientCard>
    </>
  );
}

function RecoveryCodesStep({ codes, onDone }: { codes: string[]; onDone: () => void }) {
  const [codesCopied, copyCodes] = useCopyMark();
  // The codes replace the form that asked for the code: their heading takes the focus.
  const headingRef = useRef<HTMLHeadingElement>(null);
  useFocusOnShow(headingRef);
  return (
    <>
      <BrandHeading headingRef={headingRef} title="Recovery codes" subtitle="Save these codes somewhere safe" />
      <GradientCard className="space-y-4">
        <Notice tone="warning" title="Save your recovery codes">
          Shown only once. Store them safely in case you lose your authenticator.
        </Notice>
        <ul className="grid grid-cols-1 gap-2 min-[400px]:grid-cols-2" aria-label="Recovery codes">
          {codes.map((c, i) => (
            <li
              key={`${i}-${c}`}
              className="rounded-md border bg-muted px-3 py-1.5 text-center font-mono text-sm select-all"
            >
              {c}
            </li>
          ))}
        </ul>
        <div className="flex gap-2">
          <Button variant="outline" className="flex-1" onClick={() => void copyCodes(codes.join("\n"))}>
            {codesCopied ? "Copied!" : "Copy all"}
          </Button>
          <Button className="flex-1" onClick={onDone}>
            Done
          </Button>
        </div>
      </GradientCard>
    </>
  );
}

/**
 * The mandatory authenticator set-up, at step 3. The recovery codes are shown only once, so
 * leaving through the step header while they show asks first.
 */
export default function TwoFactorSetup({
  enrollment,
  onDone,
  onStepClick,
}: {
  enrollment: TotpEnrollment;
  onDone: () => void;
  onStepClick: (step: Step) => Promise<void>;
}) {
  const [codes, setCodes] = useState<string[] | null>(null);
  const [leaving, setLeaving] = useState<Step | null>(null);
  const leave = useWork({ key: ["twofactor", "leave"], run: onStepClick });
  const stay = () => setLeaving(null);

  const stepClick = async (step: Step) => {
    if (codes) setLeaving(step);
    else await onStepClick(step);
  };

  return (
    <OnboardingFrame step={3} onStepClick={stepClick}>
      {codes ? (
        <RecoveryCodesStep codes={codes} onDone={onDone} />
      ) : (
        <EnrolStep enrollment={enrollment} onConfirmed={setCodes} />
      )}
      <ConfirmDialog
        open={leaving !== null}
        hideClose
        title="Leave without your recovery codes?"
        description="These codes are shown only once. If you leave now and later lose your authenticator, you cannot use them to sign in."
        cancelText="Stay"
        action="Leave"
        busy={leaving !== null && leave.busy(leaving)}
        onCancel={stay}
        onDismiss={stay}
        onConfirm={() => {
          if (leaving !== null) leave.press(leaving)?.then(stay, stay);
        }}
      />
    </OnboardingFrame>
  );
}
