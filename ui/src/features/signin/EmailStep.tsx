import { useRef } from "react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { CardLinks, EmailField, RememberBox, SignInTop } from "./parts";
import type { SignInFlow } from "./useSignInFlow";

/** Asks for an e-mail code. */
export function EmailStep({ flow }: { flow: SignInFlow }) {
  const { busy, email } = flow.state;
  const emailRef = useRef<HTMLInputElement>(null);
  useFocusAfterFailure(flow.state.failures, emailRef);
  return (
    <>
      <SignInTop flow={flow} emailRef={emailRef} />
      <GradientCard>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void flow.sendCode();
          }}
          className="space-y-4"
          noValidate
        >
          <EmailField id="otp-email" ref={emailRef} flow={flow} />
          <RememberBox id="remember-account-otp" flow={flow} />
          <Button type="submit" busy={busy} disabled={email.trim() === ""} className="w-full">
            {busy && <Spinner />}
            {busy ? "Sending..." : "Send code"}
          </Button>
        </form>
      </GradientCard>
      <CardLinks>
        <Button variant="link" disabled={busy} onClick={() => flow.dispatch({ type: "switchMode", mode: "password" })}>
          Sign in with a password instead
        </Button>
      </CardLinks>
    </>
  );
}
