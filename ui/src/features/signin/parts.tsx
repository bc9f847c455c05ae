import { forwardRef, type KeyboardEventHandler, type ReactNode, type RefObject } from "react";
import { busyField } from "@/components/onboarding/busy";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { Checkbox } from "@/components/ui/checkbox";
import { TextField } from "@/components/ui/field";
import { Label } from "@/components/ui/label";
import { RememberedAccountsList } from "./RememberedAccountsList";
import type { ErrorField, SignInFlow } from "./useSignInFlow";

/** The error text when it belongs to `field`, else null. */
export const errorFor = (flow: SignInFlow, field: ErrorField) =>
  flow.state.error?.field === field ? flow.state.error.text : null;

/**
 * Heading, the keeper's notice and the remembered accounts: the top of the password and e-mail
 * forms. `onPick` runs as an account is picked, before the form moves on with it.
 */
export function SignInTop({
  flow,
  emailRef,
  onPick,
}: {
  flow: SignInFlow;
  emailRef: RefObject<HTMLInputElement | null>;
  onPick?: () => void;
}) {
  const notice = flow.auth.authNotice;
  const { busy, advanceOnIdentify } = flow.state;
  return (
    <>
      <BrandHeading title="Sign in to Tavro" />
      {notice && (
        <div role="status" className="mb-4 rounded-lg border bg-muted px-3.5 py-3 text-sm text-foreground">
          {notice}
        </div>
      )}
      <RememberedAccountsList
        accounts={flow.remembered}
        // From a pick until the next place has the focus, no account takes a press.
        busy={busy || advanceOnIdentify}
        onSelect={(email) => {
          onPick?.();
          flow.dispatch({ type: "pickRemembered", email });
        }}
        onRemove={flow.forgetRemembered}
        onEmptied={() => emailRef.current?.focus()}
      />
    </>
  );
}

export const EmailField = forwardRef<
  HTMLInputElement,
  { id: string; flow: SignInFlow; onKeyDown?: KeyboardEventHandler<HTMLInputElement> }
>(({ id, flow, onKeyDown }, ref) => {
  const error = errorFor(flow, "email");
  return (
    <TextField
      id={id}
      ref={ref}
      label="Email"
      error={error}
      type="email"
      placeholder="Enter your email"
      autoComplete="email"
      value={flow.state.email}
      // Read-only rather than disabled while busy: the focus stays in the field.
      {...busyField(flow.state.busy)}
      onChange={(e) => flow.dispatch({ type: "emailChanged", value: e.target.value })}
      onKeyDown={onKeyDown}
      autoFocus
    />
  );
});
EmailField.displayName = "EmailField";

export function RememberBox({ id, flow }: { id: string; flow: SignInFlow }) {
  return (
    <div className="flex items-center gap-2">
      <Checkbox
        id={id}
        checked={flow.state.remember}
        onChange={(e) => flow.dispatch({ type: "set", patch: { remember: e.target.checked } })}
      />
      <Label htmlFor={id} className="text-sm font-normal text-muted-foreground">
        Remember this account on this device
      </Label>
    </div>
  );
}

export function ConnectedLine({ flow }: { flow: SignInFlow }) {
  if (!flow.box) return null;
  return (
    <p className="mt-4 flex items-center justify-center gap-2 text-xs text-muted-foreground">
      <span className="size-1.5 rounded-full bg-live" aria-hidden />
      Connected to {flow.box.host}
    </p>
  );
}

/** A row of link-style buttons under a card. */
export function CardLinks({ children }: { children: ReactNode }) {
  return <div className="mt-4 flex flex-wrap items-center justify-center gap-x-5 gap-y-2 text-sm">{children}</div>;
}
