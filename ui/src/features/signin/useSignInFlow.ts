import { useEffect, useReducer, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useAuth } from "@/providers/AuthProvider";
import { useWork } from "@/hooks/useWork";
import { workRuns } from "@/lib/work";
import { authDirectoryPoll, authDirectoryStart, authIdentify } from "@/lib/commands/auth";
import { boxCurrentQuery } from "@/lib/commands/box";
import { looksLikeEmail } from "@/lib/email";
import { errorCode, errorMessage } from "@/lib/errors";
import {
  forgetAccount,
  listRemembered,
  rememberAccount,
  rememberedBoxKey,
  type RememberedAccount,
} from "@/lib/rememberedAccounts";
import {
  NOT_FINISHED,
  initialSignInState,
  signInReducer,
  type ErrorField,
  type MfaPending,
  DIRECTORY_TIMEOUT_MS,
} from "./signInState";

export type { ErrorField, MfaPending, Mode, Method, SignInState } from "./signInState";

/** The remembered accounts of the connected box, read again when the box changes. */
function useRememberedAccounts(rememberKey: string | null) {
  const [held, setHeld] = useState<{ key: string | null; list: RememberedAccount[] }>(() => ({
    key: rememberKey,
    list: listRemembered(rememberKey),
  }));
  if (held.key !== rememberKey) setHeld({ key: rememberKey, list: listRemembered(rememberKey) });
  const setList = (list: RememberedAccount[]) => setHeld({ key: rememberKey, list });
  return [held.list, setList] as const;
}

/**
 * The form's work: the submit, a code sent or checked, the second factor, one at a time (they
 * share the form's busy state); Touch ID runs beside them. Kept by key, so a sign-in screen drawn
 * anew while one runs shows it busy, and a press there does nothing.
 */
const FORM_WORK = ["signin", "form"];
const TOUCH_ID_WORK = ["signin", "touchId"];

/** The sign-in screen's state machine and its actions; the step components only render it. */
export function useSignInFlow() {
  const auth = useAuth();
  const { clearAuthNotice, passwordLogin, requestOtp, verifyOtp, totpVerify, biometricUnlock, noteLogin } = auth;
  const box = useQuery(boxCurrentQuery).data ?? null;
  const rememberKey = box ? rememberedBoxKey(box.host, box.port) : null;
  const [state, dispatch] = useReducer(signInReducer, initialSignInState);
  const [remembered, setRemembered] = useRememberedAccounts(rememberKey);
  const { mode, pendingMfa, ticket, email, identifyRound, cooldown } = state;

  useEffect(() => {
    if (cooldown <= 0) return;
    const t = setTimeout(() => dispatch({ type: "tick" }), 1000);
    return () => clearTimeout(t);
  }, [cooldown]);

  // Identify the address 350 ms after the last change. This only shows the password field or
  // the directory button; it moves focus only after a remembered account was picked, never while
  // the person types, so a late keystroke stays in the address.
  useEffect(() => {
    if (mode !== "password" || pendingMfa || ticket) return;
    let stopped = false;
    const timer = setTimeout(() => {
      const trimmed = email.trim();
      if (!looksLikeEmail(trimmed)) return;
      authIdentify(trimmed).then(
        (r) => {
          if (stopped) return;
          dispatch({ type: "identified", next: r.next, label: r.next === "provider" ? r.label : undefined });
          if (r.next === "provider") setRemembered(forgetAccount(rememberKey, trimmed));
        },
        () => {
          if (!stopped) dispatch({ type: "identified", next: "password" });
        },
      );
    }, 350);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
    // setRemembered only writes the list; it does not restart identification.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [email, identifyRound, rememberKey, mode, pendingMfa, ticket]);

  // Poll the directory sign-in once a second while a ticket is held.
  useEffect(() => {
    if (!ticket) return;
    const startedAt = Date.now();
    let stopped = false;
    const stop = () => {
      stopped = true;
      clearInterval(interval);
    };
    const interval = setInterval(() => {
      if (stopped) return;
      if (Date.now() - startedAt > DIRECTORY_TIMEOUT_MS) {
        stop();
        dispatch({ type: "fail", text: NOT_FINISHED, field: "submit", patch: { ticket: null } });
        return;
      }
      authDirectoryPoll(ticket).then(
        (answer) => {
          if (stopped || !("kind" in answer)) return;
          stop();
          dispatch({ type: "set", patch: { ticket: null, busy: false } });
          const outcome = noteLogin(answer);
          if (outcome.kind === "mfa_required") dispatch({ type: "set", patch: { pendingMfa: outcome } });
        },
        () => {
          if (stopped) return;
          stop();
          dispatch({ type: "fail", text: NOT_FINISHED, field: "submit", patch: { ticket: null } });
        },
      );
    }, 1000);
    return stop;
  }, [ticket, noteLogin]);

  const rememberIfTicked = (address: string) => {
    if (state.remember && rememberKey) setRemembered(rememberAccount(rememberKey, address));
  };

  const submitSteps = async () => {
    const trimmed = email.trim();
    dispatch({ type: "start" });
    clearAuthNotice();
    const { method, password } = state;
    try {
      if (method === "email") {
        // Enter before identification: identify, then hand the focus to the password field (or
        // the directory's button), where the second press signs in. The timer's identification,
        // when it answers first, does the same.
        dispatch({ type: "set", patch: { advanceOnIdentify: true } });
        const r = await authIdentify(trimmed);
        dispatch({ type: "set", patch: { busy: false } });
        dispatch({ type: "identified", next: r.next, label: r.next === "provider" ? r.label : undefined });
        return;
      }
      if (method === "provider") {
        const started = await authDirectoryStart(trimmed);
        dispatch({ type: "set", patch: { ticket: started.ticket } }); // busy stays on until the poll ends
        return;
      }
      if (password === "") {
        dispatch({ type: "set", patch: { busy: false } });
        return;
      }
      const outcome = await passwordLogin(trimmed, password);
      if (outcome.kind === "mfa_required") dispatch({ type: "set", patch: { pendingMfa: outcome, busy: false } });
      else {
        rememberIfTicked(trimmed);
        dispatch({ type: "set", patch: { busy: false } });
      }
    } catch (err) {
      const field: ErrorField = method === "password" ? "password" : method === "provider" ? "submit" : "email";
      const c = errorCode(err);
      if (c === "invalid_credentials")
        dispatch({ type: "fail", text: "Incorrect email or password", field, patch: { ticket: null } });
      else if (c === "rate_limited")
        dispatch({
          type: "fail",
          text: "Too many attempts. You can try again shortly.",
          field,
          patch: { ticket: null, cooldown: 60 },
        });
      else dispatch({ type: "fail", text: errorMessage(err) || NOT_FINISHED, field, patch: { ticket: null } });
    }
  };

  const sendSteps = async (resend: boolean) => {
    const trimmed = email.trim();
    dispatch({ type: "start" });
    if (!resend) clearAuthNotice();
    try {
      await requestOtp(trimmed);
      dispatch({ type: "set", patch: { emailStep: "code", cooldown: 30, busy: false } });
    } catch (err) {
      dispatch({
        type: "fail",
        text:
          errorCode(err) === "rate_limited"
            ? "Too many attempts. Please wait a few minutes and try again."
            : "We couldn't send a code. Check the email address and try again.",
        field: resend ? "emailCode" : "email",
      });
    }
  };

  const verifyEmailSteps = async () => {
    dispatch({ type: "start" });
    const trimmed = email.trim();
    try {
      const outcome = await verifyOtp(trimmed, state.emailCode);
      if (outcome.kind === "mfa_required") dispatch({ type: "set", patch: { pendingMfa: outcome, busy: false } });
      else {
        rememberIfTicked(trimmed);
        dispatch({ type: "set", patch: { busy: false } });
      }
    } catch (err) {
      dispatch({
        type: "fail",
        text:
          errorCode(err) === "rate_limited"
            ? "Too many attempts. Please wait a few minutes and try again."
            : "That code didn't work. It may be invalid or expired - request a new one.",
        field: "emailCode",
        patch: { emailCode: "" },
      });
    }
  };

  const verifySecondFactorSteps = async (pending: MfaPending) => {
    const { recoveryMode, recoveryCode, totpCode } = state;
    dispatch({ type: "start" });
    try {
      if (recoveryMode) await totpVerify(pending.pre_auth_token, undefined, recoveryCode);
      else await totpVerify(pending.pre_auth_token, totpCode, undefined);
      rememberIfTicked(email.trim());
      dispatch({ type: "set", patch: { busy: false } });
    } catch (err) {
      const c = errorCode(err);
      if (c === "invalid_code")
        dispatch({
          type: "fail",
          text: "Incorrect code",
          field: "secondFactor",
          patch: { totpCode: "", recoveryCode: "" },
        });
      else
        dispatch({
          type: "fail",
          text:
            c === "rate_limited"
              ? "Too many attempts. Please try again later."
              : "We couldn't verify your code. Please try again.",
          field: "secondFactor",
        });
    }
  };

  const unlockSteps = async () => {
    dispatch({ type: "set", patch: { bioBusy: true, error: null } });
    try {
      await biometricUnlock();
      dispatch({ type: "set", patch: { bioBusy: false } });
    } catch {
      dispatch({
        type: "fail",
        text: "Touch ID didn’t work. Try again, or use your password.",
        field: "biometric",
        patch: { bioBusy: false },
      });
    }
  };

  const qc = useQueryClient();
  const formWork = useWork({ key: FORM_WORK, run: (steps: () => Promise<void>) => steps() });
  const touchIdWork = useWork({ key: TOUCH_ID_WORK, run: unlockSteps });
  const busy = state.busy || workRuns(qc, FORM_WORK);
  const bioBusy = state.bioBusy || touchIdWork.busy();
  const done = Promise.resolve();

  const submitPassword = () => {
    if (email.trim() === "" || busy) return done;
    return formWork.press(submitSteps) ?? done;
  };
  const sendCode = (resend = false) => {
    if (email.trim() === "" || busy || (resend && cooldown > 0)) return done;
    return formWork.press(() => sendSteps(resend)) ?? done;
  };
  const verifyEmailCode = () => {
    if (state.emailCode.length !== 6 || busy) return done;
    return formWork.press(verifyEmailSteps) ?? done;
  };
  const verifySecondFactor = () => {
    const { recoveryMode, recoveryCode, totpCode } = state;
    if (busy || !pendingMfa || (recoveryMode ? recoveryCode : totpCode) === "") return done;
    return formWork.press(() => verifySecondFactorSteps(pendingMfa)) ?? done;
  };
  const unlock = () => {
    if (busy || bioBusy) return done;
    return touchIdWork.press() ?? done;
  };

  return {
    state: { ...state, busy, bioBusy },
    dispatch,
    box,
    auth,
    remembered,
    forgetRemembered: (address: string) => setRemembered(forgetAccount(rememberKey, address)),
    submitPassword,
    sendCode,
    verifyEmailCode,
    verifySecondFactor,
    unlock,
  };
}

export type SignInFlow = ReturnType<typeof useSignInFlow>;
