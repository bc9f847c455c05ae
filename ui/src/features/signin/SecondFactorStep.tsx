import { useRef } from "react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { busyField } from "@/components/onboarding/busy";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { Button } from "@/components/ui/button";
import { CodeField } from "@/components/ui/code-field";
import { TextField } from "@/components/ui/field";
import { Spinner } from "@/components/ui/spinner";
import { CardLinks, errorFor } from "./parts";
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
            <TextField
              id="recovery-code"
              label="Recovery Code"
              error={error}
              ref={fieldRef}
              placeholder="Enter your recovery code"
              autoComplete="off"
              value={recoveryCode}
              {...busyField(busy)}
              onChange={(e) => dispatch({ type: "edited", patch: { recoveryCode: e.target.value } })}
              autoFocus
            />
          ) : (
            <CodeField
              id="totp-code"
              label="Authentication Code"
              error={error}
              ref={fieldRef}
              value={totpCode}
              {...busyField(busy)}
              onCode={(totpCode) => dispatch({ type: "edited", patch: { totpCode } })}
              autoFocus
            />
          )}
          <Button type="submit" busy={busy} disabled={!canVerify} className="w-full">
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
