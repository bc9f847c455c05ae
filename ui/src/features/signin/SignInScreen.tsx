import { lazy, useState } from "react";
import { OnboardingFrame, type Step } from "@/components/onboarding/OnboardingFrame";
import { EmailCodeStep } from "./EmailCodeStep";
import { EmailStep } from "./EmailStep";
import { EMPTY_ENROLMENT } from "./enrolmentDraft";
import { ConnectedLine } from "./parts";
import { PasswordStep } from "./PasswordStep";
import { SecondFactorStep } from "./SecondFactorStep";
import { useSignInFlow } from "./useSignInFlow";

const EnrolmentCodeForm = lazy(() => import("./EnrolmentCodeForm"));

/** Password, directory, e-mail code and biometric sign-in, and the second factor after them. */
export function SignInScreen({ onForgetBox }: { onForgetBox: () => Promise<void> }) {
  const flow = useSignInFlow();
  const { state, dispatch } = flow;
  const [enrolment, setEnrolment] = useState(EMPTY_ENROLMENT);

  if (state.mode === "enrol") {
    return (
      <EnrolmentCodeForm
        draft={enrolment}
        setDraft={setEnrolment}
        onBack={() => dispatch({ type: "set", patch: { mode: "password" } })}
      />
    );
  }

  const onStepClick = async (step: Step) => {
    if (step === 1) await onForgetBox();
    else if (step === 2 && state.pendingMfa) dispatch({ type: "leaveSecondFactor" });
  };

  let step;
  if (!state.pendingMfa && state.mode === "password") step = <PasswordStep flow={flow} />;
  else if (!state.pendingMfa && state.emailStep === "email") step = <EmailStep flow={flow} />;
  else if (state.pendingMfa) step = <SecondFactorStep flow={flow} />;
  else step = <EmailCodeStep flow={flow} />;

  return (
    <OnboardingFrame step={state.pendingMfa ? 3 : 2} onStepClick={onStepClick}>
      {step}
      <ConnectedLine flow={flow} />
    </OnboardingFrame>
  );
}
