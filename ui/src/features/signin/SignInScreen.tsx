import { lazy, useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { Fingerprint } from "lucide-react";
import { useAuth } from "@/providers/AuthProvider";
import { useCapabilities } from "@/hooks/useCapabilities";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { OnboardingFrame, type Step } from "@/components/onboarding/OnboardingFrame";
import { PasswordInput } from "@/components/password/PasswordInput";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { ErrorLine } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import { authDirectoryPoll, authDirectoryStart, authIdentify, type AuthOutcome } from "@/lib/commands/auth";
import { boxCurrent } from "@/lib/commands/box";
import { looksLikeEmail } from "@/lib/email";
import { errorCode, errorMessage } from "@/lib/errors";
import {
  forgetAccount,
  listRemembered,
  rememberAccount,
  rememberedBoxKey,
  type RememberedAccount,
} from "@/lib/rememberedAccounts";
import { RememberedAccountsList } from "./RememberedAccountsList";

const EnrolmentCodeForm = lazy(() => import("./EnrolmentCodeForm"));

type Mode = "password" | "email" | "enrol";
type Method = "email" | "password" | "provider";
type MfaPending = Extract<AuthOutcome, { kind: "mfa_required" }>;

const DIRECTORY_TIMEOUT_MS = 90_000;
const NOT_FINISHED = "That sign-in did not finish. Try again.";
const digitsOnly = (v: string) => v.replace(/\D/g, "").slice(0, 6);

export function SignInScreen({ onForgetBox }: { onForgetBox: () => Promise<void> }) {
  const auth = useAuth();
  const {
    isLocked,
    authNotice,
    clearAuthNotice,
    passwordLogin,
    requestOtp,
    verifyOtp,
    totpVerify,
    biometricUnlock,
    noteLogin,
  } = auth;
  const caps = useCapabilities();
  const boxQuery = useQuery({ queryKey: ["box", "current"], queryFn: boxCurrent });
  const box = boxQuery.data ?? null;
  const rememberKey = box ? rememberedBoxKey(box.host, box.port) : null;

  const [mode, setMode] = useState<Mode>("password");
  const [emailStep, setEmailStep] = useState<"email" | "code">("email");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [method, setMethod] = useState<Method>("email");
  const [providerLabel, setProviderLabel] = useState("Microsoft Entra ID");
  const [ticket, setTicket] = useState<string | null>(null);
  const [emailCode, setEmailCode] = useState("");
  const [totpCode, setTotpCode] = useState("");
  const [recoveryCode, setRecoveryCode] = useState("");
  const [recoveryMode, setRecoveryMode] = useState(false);
  const [pendingMfa, setPendingMfa] = useState<MfaPending | null>(null);
  const [busy, setBusy] = useState(false);
  const [bioBusy, setBioBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [cooldown, setCooldown] = useState(0);
  const [remember, setRemember] = useState(false);
  const [remembered, setRemembered] = useState<RememberedAccount[]>([]);
  // Picking a remembered address identifies it anew even when the field already held it.
  const [identifyRound, setIdentifyRound] = useState(0);
  const passwordRef = useRef<HTMLInputElement>(null);
  const prevMethod = useRef<Method>(method);

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- replaced by the flow reducer
    setRemembered(listRemembered(rememberKey));
  }, [rememberKey]);

  useEffect(() => {
    if (cooldown <= 0) return;
    const t = setTimeout(() => setCooldown((c) => Math.max(0, c - 1)), 1000);
    return () => clearTimeout(t);
  }, [cooldown]);

  // Once the address is identified as a password account, move on to the password field.
  useEffect(() => {
    if (prevMethod.current !== "password" && method === "password") passwordRef.current?.focus();
    prevMethod.current = method;
  }, [method]);

  const applyIdentify = useCallback(
    (next: "password" | "provider", label: string | undefined, address: string) => {
      if (next === "provider") {
        setProviderLabel(label ?? "Microsoft Entra ID");
        setMethod("provider");
        setRemember(false);
        setRemembered(forgetAccount(rememberKey, address));
      } else {
        setMethod("password");
      }
    },
    [rememberKey],
  );

  // Identify the address 350 ms after the last change.
  useEffect(() => {
    if (mode !== "password" || pendingMfa || ticket) return;
    let stopped = false;
    const timer = setTimeout(() => {
      const trimmed = email.trim();
      if (!looksLikeEmail(trimmed)) return;
      authIdentify(trimmed).then(
        (r) => {
          if (!stopped) applyIdentify(r.next, r.next === "provider" ? r.label : undefined, trimmed);
        },
        () => {
          if (!stopped) setMethod("password");
        },
      );
    }, 350);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [email, identifyRound, rememberKey, mode, pendingMfa, ticket, applyIdentify]);

  // Poll the directory sign-in once a second while a ticket is held.
  useEffect(() => {
    if (!ticket) return;
    const startedAt = Date.now();
    let stopped = false;
    const stop = (message?: string) => {
      stopped = true;
      clearInterval(interval);
      setTicket(null);
      setBusy(false);
      if (message) setError(message);
    };
    const interval = setInterval(() => {
      if (stopped) return;
      if (Date.now() - startedAt > DIRECTORY_TIMEOUT_MS) {
        stop(NOT_FINISHED);
        return;
      }
      authDirectoryPoll(ticket).then(
        (answer) => {
          if (stopped || !("kind" in answer)) return;
          stop();
          const outcome = noteLogin(answer);
          if (outcome.kind === "mfa_required") setPendingMfa(outcome);
        },
        () => {
          if (!stopped) stop(NOT_FINISHED);
        },
      );
    }, 1000);
    return () => {
      stopped = true;
      clearInterval(interval);
    };
  }, [ticket, noteLogin]);

  const rememberIfTicked = (address: string) => {
    if (remember && rememberKey) setRemembered(rememberAccount(rememberKey, address));
  };

  const switchMode = (next: Mode) => {
    if (busy) return;
    setMode(next);
    setEmailStep("email");
    setEmailCode("");
    setError(null);
    setCooldown(0);
    setPendingMfa(null);
  };

  const onEmailChange = (value: string) => {
    setEmail(value);
    setError(null);
    setMethod("email");
    setTicket(null);
  };

  const submitPassword = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = email.trim();
    if (trimmed === "" || busy) return;
    setBusy(true);
    setError(null);
    clearAuthNotice();
    try {
      if (method === "email") {
        const r = await authIdentify(trimmed);
        if (r.next === "provider") {
          setProviderLabel(r.label);
          setMethod("provider");
        } else {
          setMethod("password");
        }
        setBusy(false);
        return;
      }
      if (method === "provider") {
        const started = await authDirectoryStart(trimmed);
        setTicket(started.ticket); // busy stays on until the poll ends
        return;
      }
      if (password === "") {
        setBusy(false);
        return;
      }
      const outcome = await passwordLogin(trimmed, password);
      if (outcome.kind === "mfa_required") {
        setPendingMfa(outcome);
        setError(null);
      } else {
        rememberIfTicked(trimmed);
      }
      setBusy(false);
    } catch (err) {
      setTicket(null);
      setBusy(false);
      const c = errorCode(err);
      if (c === "invalid_credentials") setError("Incorrect email or password");
      else if (c === "rate_limited") {
        setCooldown(60);
        setError("Too many attempts. You can try again shortly.");
      } else setError(errorMessage(err) || NOT_FINISHED);
    }
  };

  const sendCode = async (e?: FormEvent, resend = false) => {
    e?.preventDefault();
    const trimmed = email.trim();
    if (trimmed === "" || busy || (resend && cooldown > 0)) return;
    setBusy(true);
    setError(null);
    if (!resend) clearAuthNotice();
    try {
      await requestOtp(trimmed);
      setEmailStep("code");
      setCooldown(30);
    } catch (err) {
      setError(
        errorCode(err) === "rate_limited"
          ? "Too many attempts. Please wait a few minutes and try again."
          : "We couldn't send a code. Check the email address and try again.",
      );
    } finally {
      setBusy(false);
    }
  };

  const submitEmailCode = async (e: FormEvent) => {
    e.preventDefault();
    if (emailCode.length !== 6 || busy) return;
    setBusy(true);
    setError(null);
    const trimmed = email.trim();
    try {
      const outcome = await verifyOtp(trimmed, emailCode);
      if (outcome.kind === "mfa_required") setPendingMfa(outcome);
      else rememberIfTicked(trimmed);
    } catch (err) {
      setEmailCode("");
      setError(
        errorCode(err) === "rate_limited"
          ? "Too many attempts. Please wait a few minutes and try again."
          : "That code didn't work. It may be invalid or expired - request a new one.",
      );
    } finally {
      setBusy(false);
    }
  };

  const submitSecondFactor = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || !pendingMfa) return;
    const value = recoveryMode ? recoveryCode : totpCode;
    if (value === "") return;
    setBusy(true);
    setError(null);
    try {
      if (recoveryMode) await totpVerify(pendingMfa.pre_auth_token, undefined, recoveryCode);
      else await totpVerify(pendingMfa.pre_auth_token, totpCode, undefined);
      rememberIfTicked(email.trim());
    } catch (err) {
      const c = errorCode(err);
      if (c === "invalid_code") {
        setError("Incorrect code");
        setTotpCode("");
        setRecoveryCode("");
      } else if (c === "rate_limited") setError("Too many attempts. Please try again later.");
      else setError("We couldn't verify your code. Please try again.");
    } finally {
      setBusy(false);
    }
  };

  const unlock = async () => {
    if (busy || bioBusy) return;
    setBioBusy(true);
    setError(null);
    try {
      await biometricUnlock();
    } catch {
      setError("Touch ID didn’t work. Try again, or use your password.");
    } finally {
      setBioBusy(false);
    }
  };

  const selectRemembered = (address: string) => {
    setEmail(address);
    setRemember(true);
    setError(null);
    setPassword("");
    setMethod("email");
    setTicket(null);
    setIdentifyRound((n) => n + 1);
  };

  if (mode === "enrol") {
    return <EnrolmentCodeForm onBack={() => setMode("password")} />;
  }

  const onStepClick = async (step: Step) => {
    if (step === 1) await onForgetBox();
    else if (step === 2 && pendingMfa) {
      setPendingMfa(null);
      setTotpCode("");
      setError(null);
      setRecoveryMode(false);
    }
  };

  const connectedLine = box && (
    <p className="mt-4 flex items-center justify-center gap-2 text-xs text-muted-foreground">
      <span className="size-1.5 rounded-full bg-live shadow-[0_0_0_3px] shadow-live/20" aria-hidden />
      Connected to {box.host}
    </p>
  );

  const frame = (content: ReactNode) => (
    <OnboardingFrame step={pendingMfa ? 3 : 2} onStepClick={onStepClick}>
      {content}
    </OnboardingFrame>
  );

  const top = (
    <>
      <BrandHeading title="Sign in to Tavro" />
      {authNotice && (
        <div role="status" className="mb-4 rounded-lg bg-muted px-3.5 py-3 text-sm text-muted-foreground">
          {authNotice}
        </div>
      )}
      <RememberedAccountsList
        accounts={remembered}
        busy={busy}
        onSelect={selectRemembered}
        onRemove={(address) => setRemembered(forgetAccount(rememberKey, address))}
      />
    </>
  );

  const emailField = (id: string) => (
    <div className="space-y-2">
      <Label htmlFor={id}>Email</Label>
      <Input
        id={id}
        type="email"
        placeholder="Enter your email"
        autoComplete="email"
        value={email}
        disabled={busy}
        onChange={(e) => onEmailChange(e.target.value)}
        autoFocus
      />
    </div>
  );

  const rememberBox = (id: string) => (
    <div className="flex items-center gap-2">
      <Checkbox id={id} checked={remember} onChange={(e) => setRemember(e.target.checked)} />
      <Label htmlFor={id} className="text-sm font-normal text-muted-foreground">
        Remember this account on this device
      </Label>
    </div>
  );

  if (!pendingMfa && mode === "password") {
    let submitLabel: ReactNode;
    if (busy) submitLabel = ticket ? "Waiting for Microsoft…" : "Signing in…";
    else if (cooldown > 0) submitLabel = `Try again in ${cooldown}s`;
    else if (method === "provider") submitLabel = `Continue with ${providerLabel}`;
    else if (method === "password") submitLabel = "Sign in";
    else submitLabel = "Continue";
    const disabled = busy || email.trim() === "" || (method === "password" && password === "") || cooldown > 0;

    return frame(
      <>
        {top}
        <GradientCard>
          {isLocked && (
            <div className="mb-5">
              <Button className="w-full" onClick={() => void unlock()} disabled={busy || bioBusy}>
                {bioBusy ? (
                  <>
                    <Spinner /> Waiting for Touch ID…
                  </>
                ) : (
                  <>
                    <Fingerprint /> Sign in with Touch ID
                  </>
                )}
              </Button>
              <div className="mt-5 flex items-center gap-3 text-xs text-muted-foreground">
                <span className="h-px flex-1 bg-border" />
                or use your password
                <span className="h-px flex-1 bg-border" />
              </div>
            </div>
          )}
          <form onSubmit={submitPassword} className="space-y-4" noValidate>
            {emailField("email")}
            {method === "password" && (
              <>
                <div className="space-y-2">
                  <Label htmlFor="password">Password</Label>
                  <PasswordInput
                    id="password"
                    ref={passwordRef}
                    placeholder="Enter your password"
                    autoComplete="current-password"
                    value={password}
                    disabled={busy}
                    onChange={(e) => {
                      setPassword(e.target.value);
                      setError(null);
                    }}
                  />
                </div>
                {rememberBox("remember-account")}
              </>
            )}
            {method === "provider" && ticket && (
              <p className="text-sm text-muted-foreground" role="status">
                Finish sign-in in the Microsoft window.
              </p>
            )}
            <ErrorLine>{error}</ErrorLine>
            <Button type="submit" variant={isLocked ? "outline" : "default"} className="w-full" disabled={disabled}>
              {busy && <Spinner />}
              {submitLabel}
            </Button>
          </form>
          <div className="mt-4 flex flex-col items-center gap-2">
            <Button variant="link" disabled={busy} onClick={() => switchMode("enrol")}>
              Have an enrolment code?
            </Button>
            {caps.data?.otp && (
              <Button variant="link" disabled={busy} onClick={() => switchMode("email")}>
                Sign in with a code instead
              </Button>
            )}
          </div>
        </GradientCard>
        {connectedLine}
      </>,
    );
  }

  if (!pendingMfa && emailStep === "email") {
    return frame(
      <>
        {top}
        <GradientCard>
          <form onSubmit={(e) => void sendCode(e)} className="space-y-4" noValidate>
            {emailField("otp-email")}
            {rememberBox("remember-account-otp")}
            <ErrorLine>{error}</ErrorLine>
            <Button type="submit" className="w-full" disabled={busy || email.trim() === ""}>
              {busy && <Spinner />}
              {busy ? "Sending..." : "Send code"}
            </Button>
          </form>
          <div className="mt-4 text-center">
            <Button variant="link" disabled={busy} onClick={() => switchMode("password")}>
              Sign in with a password instead
            </Button>
          </div>
        </GradientCard>
        {connectedLine}
      </>,
    );
  }

  if (pendingMfa) {
    const value = recoveryMode ? recoveryCode : totpCode;
    const canVerify = !busy && (recoveryMode ? value !== "" : value.length === 6);
    return frame(
      <>
        <BrandHeading
          title="Two-factor authentication"
          subtitle="Enter the 6-digit code from your authenticator app."
        />
        <GradientCard>
          <form onSubmit={submitSecondFactor} className="space-y-4">
            {recoveryMode ? (
              <div className="space-y-2">
                <Label htmlFor="recovery-code">Recovery Code</Label>
                <Input
                  id="recovery-code"
                  placeholder="Enter your recovery code"
                  autoComplete="off"
                  value={recoveryCode}
                  disabled={busy}
                  onChange={(e) => {
                    setRecoveryCode(e.target.value);
                    setError(null);
                  }}
                  autoFocus
                />
              </div>
            ) : (
              <div className="space-y-2">
                <Label htmlFor="totp-code">Authentication Code</Label>
                <Input
                  id="totp-code"
                  inputMode="numeric"
                  maxLength={6}
                  placeholder="Enter the 6-digit code"
                  autoComplete="one-time-code"
                  value={totpCode}
                  disabled={busy}
                  onChange={(e) => {
                    setTotpCode(digitsOnly(e.target.value));
                    setError(null);
                  }}
                  autoFocus
                />
              </div>
            )}
            <ErrorLine>{error}</ErrorLine>
            <Button type="submit" className="w-full" disabled={!canVerify}>
              {busy && <Spinner />}
              {busy ? "Verifying..." : "Verify & sign in"}
            </Button>
          </form>
          <div className="mt-4 text-center">
            <Button
              variant="link"
              onClick={() => {
                setRecoveryMode((r) => !r);
                setError(null);
              }}
            >
              {recoveryMode ? "Use a code instead" : "Use a recovery code instead"}
            </Button>
          </div>
        </GradientCard>
        {connectedLine}
      </>,
    );
  }

  return frame(
    <>
      <BrandHeading title="Verify code" subtitle={`Enter the 6-digit code sent to ${email.trim()}`} />
      <GradientCard>
        <form onSubmit={submitEmailCode} className="space-y-4">
          <div className="space-y-2">
            <Label htmlFor="email-code">Verification Code</Label>
            <Input
              id="email-code"
              inputMode="numeric"
              maxLength={6}
              pattern="[0-9]*"
              placeholder="Enter the 6-digit code"
              autoComplete="one-time-code"
              value={emailCode}
              disabled={busy}
              onChange={(e) => {
                setEmailCode(digitsOnly(e.target.value));
                setError(null);
              }}
              autoFocus
            />
          </div>
          <ErrorLine>{error}</ErrorLine>
          <Button type="submit" className="w-full" disabled={busy || emailCode.length !== 6}>
            {busy && <Spinner />}
            {busy ? "Verifying..." : "Verify & sign in"}
          </Button>
          <Button
            variant="outline"
            className="w-full"
            disabled={busy || cooldown > 0}
            onClick={() => void sendCode(undefined, true)}
          >
            {cooldown > 0 ? `Resend in ${cooldown}s` : "Resend code"}
          </Button>
        </form>
        <div className="mt-4 text-center">
          <Button
            variant="link"
            disabled={busy}
            onClick={() => {
              setEmailStep("email");
              setEmailCode("");
              setError(null);
              setCooldown(0);
              setPendingMfa(null);
            }}
          >
            Use a different email
          </Button>
        </div>
      </GradientCard>
      {connectedLine}
    </>,
  );
}
