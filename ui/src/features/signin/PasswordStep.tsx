import { useEffect, useLayoutEffect, useRef } from "react";
import { Fingerprint } from "lucide-react";
import { useCapabilities } from "@/hooks/useCapabilities";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { busyField } from "@/components/onboarding/busy";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { PasswordInput } from "@/components/password/PasswordInput";
import { Button } from "@/components/ui/button";
import { Label } from "@/components/ui/label";
import { pressCounts } from "@/components/ui/press";
import { FieldError, fieldErrorProps } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import { looksLikeEmail } from "@/lib/email";
import { focusOn, heldControl } from "@/lib/focus";
import { CardLinks, EmailField, RememberBox, SignInTop, errorFor } from "./parts";
import { useTypeAhead } from "./useTypeAhead";
import type { SignInFlow } from "./useSignInFlow";

export function PasswordStep({ flow }: { flow: SignInFlow }) {
  const { state, dispatch } = flow;
  const { busy, bioBusy, method, ticket, cooldown, email, password } = state;
  const locked = flow.auth.isLocked;
  const caps = useCapabilities();
  const emailRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  const submitRef = useRef<HTMLButtonElement>(null);
  const bioRef = useRef<HTMLButtonElement>(null);
  const target = { email: emailRef, password: passwordRef, submit: submitRef, biometric: bioRef }[
    state.error?.field as "email"
  ];
  useFocusAfterFailure(state.failures, target ?? null);
  // From Enter in the address (or a remembered account picked) until the next place has the
  // focus, what the person types is held for the password field.
  const typeAhead = useTypeAhead();
  // Each request to move on (Enter in the address, an address identified after Enter or a pick)
  // moves the focus once, when the form is no longer busy; a request from before this form was
  // shown does not. It runs in the commit that makes the address writable again, before the page
  // takes the next key: after the paint, keys typed in between went into the address.
  const handledFocus = useRef(state.focus?.round ?? 0);
  useLayoutEffect(() => {
    if (busy) return;
    if (!state.focus || state.focus.round <= handledFocus.current) {
      typeAhead.drop(); // a failure: the focus goes back to the field to fix
      return;
    }
    handledFocus.current = state.focus.round;
    if (state.focus.field === "submit") {
      typeAhead.drop();
      submitRef.current?.focus(); // the directory's button
      return;
    }
    passwordRef.current?.focus();
    const typed = typeAhead.place();
    if (typed) dispatch({ type: "typedAhead", text: typed });
  }, [state.focus, busy, dispatch, typeAhead]);
  // A pointer press while the form is about to move on puts the focus where the person chose:
  // the form no longer moves it. A press that does not count (a busy button's) changes nothing.
  const { advanceOnIdentify } = state;
  useEffect(() => {
    if (!advanceOnIdentify) return;
    const onPress = (e: MouseEvent) => {
      if (pressCounts(e)) dispatch({ type: "set", patch: { advanceOnIdentify: false } });
    };
    document.addEventListener("mousedown", onPress, true);
    return () => document.removeEventListener("mousedown", onPress, true);
  }, [advanceOnIdentify, dispatch]);

  // The submit button never turns disabled under the focus (the address identified meanwhile
  // asks for a password): the focus moves on to where the next keys belong.
  const disabled = email.trim() === "" || (method === "password" && password === "") || cooldown > 0;
  useLayoutEffect(() => {
    if (disabled && !busy && heldControl() === submitRef.current) {
      if (!focusOn(passwordRef.current)) focusOn(emailRef.current);
    }
  }, [disabled, busy]);

  let submitLabel: string;
  if (busy) submitLabel = ticket ? "Waiting for Microsoft…" : "Signing in…";
  else if (cooldown > 0) submitLabel = `Try again in ${cooldown}s`;
  else if (method === "provider") submitLabel = `Continue with ${state.providerLabel}`;
  else if (method === "password") submitLabel = "Sign in";
  else submitLabel = "Continue";
  const passwordError = errorFor(flow, "password");
  const submitError = errorFor(flow, "submit");
  const bioError = errorFor(flow, "biometric");

  return (
    <>
      <SignInTop flow={flow} emailRef={emailRef} onPick={typeAhead.hold} />
      <GradientCard>
        {locked && (
          <div className="mb-5">
            <Button
              ref={bioRef}
              busy={bioBusy}
              disabled={busy}
              className="w-full"
              onClick={() => void flow.unlock()}
              {...fieldErrorProps("biometric-error", bioError)}
            >
              {bioBusy ? (
                <>
                  <Spinner /> Waiting for Touch ID…
                </>
              ) : (
                <>
                  <Fingerprint aria-hidden /> Sign in with Touch ID
                </>
              )}
            </Button>
            <div className="mt-2">
              <FieldError id="biometric-error">{bioError}</FieldError>
            </div>
            <div className="mt-4 flex items-center gap-3 text-xs text-muted-foreground">
              <span className="h-px flex-1 bg-border" />
              or use your password
              <span className="h-px flex-1 bg-border" />
            </div>
          </div>
        )}
        <form
          onSubmit={(e) => {
            e.preventDefault();
            // Identifying first: keys typed until the password field appears are kept for it.
            if (method === "email" && !busy && email.trim() !== "") typeAhead.hold();
            void flow.submitPassword();
          }}
          className="space-y-4"
          noValidate
        >
          <EmailField
            id="email"
            ref={emailRef}
            flow={flow}
            onKeyDown={(e) => {
              // Enter moves on from the address: once it is identified, to the password field
              // (unless a password is typed already, then it signs in) or to the directory's
              // button. Before identification the form's submit identifies first. Tab moves on
              // as Enter does, so that the keys typed after it go where they would after Enter
              // (never onto a Continue that is about to become something else).
              const tab = e.key === "Tab" && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey;
              if ((e.key !== "Enter" && !tab) || e.nativeEvent.isComposing || busy) return;
              if ((method === "password" && password === "") || method === "provider") {
                e.preventDefault();
                // The rest of this burst is the password: it goes there, or nowhere.
                typeAhead.hold();
                dispatch({ type: "focus", field: method === "password" ? "password" : "submit" });
              } else if (tab && method === "email" && looksLikeEmail(email.trim())) {
                e.preventDefault();
                e.currentTarget.form?.requestSubmit();
              }
            }}
          />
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
                  {...busyField(busy)}
                  onChange={(e) => dispatch({ type: "edited", patch: { password: e.target.value } })}
                  {...fieldErrorProps("password-error", passwordError)}
                />
                <FieldError id="password-error">{passwordError}</FieldError>
              </div>
              <RememberBox id="remember-account" flow={flow} />
            </>
          )}
          {method === "provider" && ticket && (
            <p className="text-sm text-muted-foreground" role="status">
              Finish sign-in in the Microsoft window.
            </p>
          )}
          <div className="space-y-2">
            <Button
              ref={submitRef}
              type="submit"
              variant={locked ? "outline" : "default"}
              // While it signs in or waits for the directory, the button keeps the focus.
              busy={busy}
              disabled={disabled}
              className="w-full"
              {...fieldErrorProps("submit-error", submitError)}
            >
              {busy && <Spinner />}
              {submitLabel}
            </Button>
            <FieldError id="submit-error">{submitError}</FieldError>
          </div>
        </form>
      </GradientCard>
      <CardLinks>
        <Button variant="link" disabled={busy} onClick={() => dispatch({ type: "switchMode", mode: "enrol" })}>
          Have an enrolment code?
        </Button>
        {caps.data?.otp && (
          <Button variant="link" disabled={busy} onClick={() => dispatch({ type: "switchMode", mode: "email" })}>
            Sign in with a code instead
          </Button>
        )}
      </CardLinks>
    </>
  );
}
