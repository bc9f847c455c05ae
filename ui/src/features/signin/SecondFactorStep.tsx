import { useRef } from "react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { FieldError, fieldErrorProps } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import { CardLinks, digitsOnly, errorFor } from "./parts";
import type { SignInFlow } from "./useSignInFlow";

/** The authenticator code (or a recovery code) after a sign-in that asked for a second factor. */
export function SecondFactorStep({ flow }: { flow: SignInFlow }) {
  const { state, dispatch } = flow;
  const { busy, recoveryMode, recoveryCode, totpCode } = state;
  const fieldRef = useRef<HTMLInputElement>(null);
  useFocusAfterFailure(state.failures, fieldRef);
  const value = recoveryMode ? recoveryCode : totpCode;
  const canVerify = !busy && (recoveryMode ? value !== "" : value.length === 6);
  const error = errorFor(flow, "secondFactor");
  const errorProps = fieldErrorProps("second-factor-error", error);
  return (
    <>
      <BrandHeading title="Two-factor authentication" subtitle="Enter the 6-digit code from your authenticator app." />
      <GradientCard>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void flow.verifySecondFactor();
          }}
          className="space-y-4"
        >
          {recoveryMode ? (
            <div className="space-y-2">
              <Label htmlFor="recovery-code">Recovery Code</Label>
              <Input
                id="recovery-code"
                ref={fieldRef}
                placeholder="Enter your recovery code"
                autoComplete="off"
                value={recoveryCode}
                disabled={busy}
                onChange={(e) => dispatch({ type: "edited", patch: { recoveryCode: e.target.value } })}
                autoFocus
                {...errorProps}
              />
            </div>
          ) : (
            <div className="space-y-2">
              <Label htmlFor="totp-code">Authentication Code</Label>
              <Input
                id="totp-code"
                ref={fieldRef}
                inputMode="numeric"
                maxLength={6}
                placeholder="Enter the 6-digit code"
                autoComplete="one-time-code"
                value={totpCode}
                disabled={busy}
                onChange={(e) => dispatch({ type: "edited", patch: { totpCode: digitsOnly(e.target.value) } })}
                autoFocus
                {...errorProps}
              />
            </div>
          )}
          <FieldError id="second-factor-error">{error}</FieldError>
          <Button type="submit" className="w-full" disabled={!canVerify}>
            {busy && <Spinner />}
            {busy ? "Verifying..." : "Verify & sign in"}
          </Button>
        </form>
      </GradientCard>
      <CardLinks>
        <Button variant="link" onClick={() => dispatch({ type: "edited", patch: { recoveryMode: !recoveryMode } })}>
          {recoveryMode ? "Use a code instead" : "Use a recovery code instead"}
        </Button>
      </CardLinks>
    </>
  );
}
