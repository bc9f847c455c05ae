import { useState } from "react";
import { useAuth } from "@/providers/AuthProvider";
import { usePasswordMinLength } from "@/hooks/useCapabilities";
import { errorCode, errorMessage } from "@/lib/errors";
import { passwordErrorText, validateNewPassword } from "@/lib/password";

/** The state and the change action shared by the forced change and the password-change card. */
export function usePasswordChange() {
  const { changePassword } = useAuth();
  const minimum = usePasswordMinLength();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const problem = validateNewPassword(next, confirm, minimum);

  /** On success the session keeper signs the page out, so the caller's screen goes away. */
  const change = async () => {
    setBusy(true);
    setError(null);
    try {
      await changePassword(current, next);
    } catch (err) {
      setError(passwordErrorText(errorCode(err)) ?? (errorMessage(err) || "Could not change password."));
      setBusy(false);
    }
  };

  const reset = () => {
    setCurrent("");
    setNext("");
    setConfirm("");
    setError(null);
  };

  // What both screens hand to NewPasswordFields.
  const fields = {
    confirmLabel: "Confirm new password",
    hint: `At least ${minimum} characters.`,
    value: next,
    confirm,
    disabled: busy,
    onValue: setNext,
    onConfirm: setConfirm,
  };

  return { current, setCurrent, next, confirm, busy, error, setError, problem, change, reset, fields };
}
