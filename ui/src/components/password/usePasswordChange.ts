import { useState } from "react";
import { useAuth } from "@/providers/AuthProvider";
import { usePasswordMinLength } from "@/hooks/useCapabilities";
import { useWork } from "@/hooks/useWork";
import { useWorkEnds } from "@/hooks/useWorkEnds";
import { errorCode, errorMessage } from "@/lib/errors";
import { passwordErrorText, validateNewPassword } from "@/lib/password";

const PASSWORD_WORK = ["session", "password"];
const changeFailure = (err: unknown) =>
  passwordErrorText(errorCode(err)) ?? (errorMessage(err) || "Could not change password.");

/** The state and the change action shared by the forced change and the password-change card. */
export function usePasswordChange() {
  const { changePassword } = useAuth();
  const minimum = usePasswordMinLength();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setErrorText] = useState<string | null>(null);
  // Which field the error is about, and how many failures so far (focus returns after each).
  const [errorField, setErrorField] = useState<"current" | "next">("current");
  const [failures, setFailures] = useState(0);
  const setError = (text: string | null, field: "current" | "next" = "next") => {
    setErrorText(text);
    if (text) {
      setErrorField(field);
      setFailures((n) => n + 1);
    }
  };
  const problem = validateNewPassword(next, confirm, minimum);

  /** On success the session keeper signs the page out, so the caller's screen goes away (and
   * stays busy until it does). Every screen with the form is busy while a change runs, and shows
   * how it ended; with none drawn, a failure gives a notice. */
  const work = useWork({
    key: PASSWORD_WORK,
    run: () => changePassword(current, next),
    failed: (err) => `Your password was not changed: ${changeFailure(err)}`,
  });
  const [changed, setChanged] = useState(false);
  const busy = work.busy() || changed;
  useWorkEnds(PASSWORD_WORK, {
    onSuccess: () => setChanged(true),
    onError: (err) => setError(changeFailure(err), errorCode(err) === "password_policy" ? "next" : "current"),
  });
  const change = () => {
    if (work.press()) setError(null);
  };

  const reset = () => {
    setCurrent("");
    setNext("");
    setConfirm("");
    setErrorText(null);
  };

  // What both screens hand to NewPasswordFields.
  const fields = {
    confirmLabel: "Confirm new password",
    hint: `At least ${minimum} characters.`,
    value: next,
    confirm,
    busy,
    onValue: setNext,
    onConfirm: setConfirm,
  };

  return {
    current,
    setCurrent,
    next,
    confirm,
    busy,
    error,
    errorField,
    failures,
    setError,
    problem,
    change,
    reset,
    fields,
  };
}
