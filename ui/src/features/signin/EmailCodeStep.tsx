import { useRef } from "react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { busyField } from "@/components/onboarding/busy";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { Button } from "@/components/ui/button";
import { CodeField } from "@/components/ui/code-field";
import { Spinner } from "@/components/ui/spinner";
import { CardLinks, errorFor } from "./parts";
import type { SignInFlow } from "./useSignInFlow";

/** The code sent by e-mail. */
export function EmailCodeStep({ flow }: { flow: SignInFlow }) {
  const { state, dispatch } = flow;
  const { busy, cooldown, emailCode } = state;
  const codeRef = useRef<HTMLInputElement>(null);
  useFocusAfterFailure(state.failures, codeRef);
  const error = errorFor(flow, "emailCode");
  return (
    <>
      <BrandHeading title="Verify code" subtitle={`Enter the 6-digit code sent to ${state.email.trim()}`} />
      <GradientCard>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void flow.verifyEmailCode();
          }}
          className="space-y-4"
        >
          <CodeField
            id="email-code"
            label="Verification Code"
            error={error}
            ref={codeRef}
            value={emailCode}
            {...busyField(busy)}
            onCode={(emailCode) => dispatch({ type: "edited", patch: { emailCode } })}
            autoFocus
          />
          <div className="flex gap-2">
            <Button
              variant="outline"
              busy={busy}
              disabled={cooldown > 0}
              className="flex-1"
              onClick={() => {
                if (busy) return;
                // The button waits out the cool-down now: the code field takes the focus.
                void flow.sendCode(true).then(() => codeRef.current?.focus());
              }}
            >
              {cooldown > 0 ? `Resend in ${cooldown}s` : "Resend code"}
            </Button>
            <Button type="submit" busy={busy} disabled={emailCode.length !== 6} className="flex-1">
              {busy && <Spinner />}
              {busy ? "Verifying..." : "Verify & sign in"}
            </Button>
          </div>
        </form>
      </GradientCard>
      <CardLinks>
        <Button variant="link" disabled={busy} onClick={() => dispatch({ type: "differentEmail" })}>
          Use a different email
        </Button>
      </CardLinks>
    </>
  );
}
