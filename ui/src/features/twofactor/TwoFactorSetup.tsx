import { useEffect, useRef, useState, type FormEvent } from "react";
import { QRCodeSVG } from "qrcode.react";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Notice } from "@/components/ui/notice";
import { totpConfirm, type TotpEnrollment } from "@/lib/commands/account";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";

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

export default function TwoFactorSetup({ enrollment, onDone }: { enrollment: TotpEnrollment; onDone: () => void }) {
  const [stage, setStage] = useState<"enrolling" | "recovery-codes">("enrolling");
  const [code, setCode] = useState("");
  const [codes, setCodes] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [secretCopied, copySecret] = useCopyMark();
  const [codesCopied, copyCodes] = useCopyMark();

  const verify = async (e?: FormEvent) => {
    e?.preventDefault();
    if (busy) return;
    const trimmed = code.trim();
    if (trimmed === "") return;
    setBusy(true);
    setError(null);
    try {
      const result = await totpConfirm(trimmed);
      setCodes(result.recovery_codes);
      setStage("recovery-codes");
    } catch (err) {
      setError(friendlyErrorMessage(errorMessage(err), "Could not check that code. Try again."));
    } finally {
      setBusy(false);
    }
  };

  if (stage === "recovery-codes") {
    return (
      <div>
        <BrandHeading title="Recovery codes" subtitle="Save these codes somewhere safe" />
        <div className="space-y-5 rounded-2xl border bg-card p-6 shadow-sm">
          <Notice tone="warning" title="Save your recovery codes">
            Shown only once. Store them safely in case you lose your authenticator.
          </Notice>
          <ul className="grid grid-cols-1 gap-2 sm:grid-cols-2" aria-label="Recovery codes">
            {codes.map((c, i) => (
              <li
                key={`${i}-${c}`}
                className="select-all rounded-md border bg-muted/50 px-3 py-2 text-center font-mono text-sm"
              >
                {c}
              </li>
            ))}
          </ul>
          <div className="flex flex-col gap-2">
            <Button variant="outline" onClick={() => void copyCodes(codes.join("\n"))}>
              {codesCopied ? "Copied!" : "Copy all"}
            </Button>
            <Button onClick={onDone}>Done</Button>
          </div>
        </div>
      </div>
    );
  }

  return (
    <div>
      <BrandHeading title="Set up two-factor authentication" subtitle="Secure your account with an authenticator app" />
      <div className="space-y-5 rounded-2xl border bg-card p-6 shadow-sm">
        {error && (
          <div
            role="alert"
            className="rounded-lg border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm text-destructive"
          >
            {error}
          </div>
        )}
        <div className="flex items-start gap-4">
          <div className="rounded-lg bg-white p-3 shadow-sm">
            <QRCodeSVG
              value={enrollment.otpauth_uri}
              size={160}
              role="img"
              aria-label="QR code for your authenticator app"
            />
          </div>
          <div className="pt-1">
            <p className="text-sm font-medium">Scan this QR code</p>
            <p className="mt-1 text-xs text-muted-foreground">
              Use Google Authenticator, 1Password, Authy, or similar.
            </p>
          </div>
        </div>
        <div className="space-y-2">
          <Label htmlFor="totp-secret">Or enter this secret manually</Label>
          <div className="flex gap-2">
            <Input
              id="totp-secret"
              readOnly
              value={enrollment.secret}
              className="font-mono text-xs"
              onClick={(e) => e.currentTarget.select()}
            />
            <Button variant="outline" className="w-24 shrink-0" onClick={() => void copySecret(enrollment.secret)}>
              {secretCopied ? "Copied!" : "Copy"}
            </Button>
          </div>
        </div>
        <form onSubmit={verify} className="space-y-2">
          <Label htmlFor="totp-setup-code">6-digit code</Label>
          <div className="flex gap-2">
            <Input
              id="totp-setup-code"
              inputMode="numeric"
              maxLength={6}
              placeholder="Enter the 6-digit code"
              autoComplete="one-time-code"
              value={code}
              onChange={(e) => setCode(e.target.value.replace(/\D/g, "").slice(0, 6))}
              // Enter verifies whatever the number of digits; a disabled submit button would
              // otherwise block the form's implicit submission.
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  void verify();
                }
              }}
              autoFocus
            />
            <Button type="submit" className="w-28 shrink-0" disabled={busy || code.length !== 6}>
              {busy ? "Verifying…" : "Verify"}
            </Button>
          </div>
        </form>
      </div>
    </div>
  );
}
