import type { AuthOutcome } from "@/lib/commands/auth";

export type Mode = "password" | "email" | "enrol";
export type Method = "email" | "password" | "provider";
export type MfaPending = Extract<AuthOutcome, { kind: "mfa_required" }>;
/** What a failure asks the person to fix; the step puts focus back there. */
export type ErrorField = "email" | "password" | "emailCode" | "secondFactor" | "biometric" | "submit";

export interface SignInState {
  mode: Mode;
  emailStep: "email" | "code";
  email: string;
  password: string;
  method: Method;
  providerLabel: string;
  ticket: string | null;
  emailCode: string;
  totpCode: string;
  recoveryCode: string;
  recoveryMode: boolean;
  pendingMfa: MfaPending | null;
  busy: boolean;
  bioBusy: boolean;
  error: { text: string; field: ErrorField } | null;
  /** Counts failures, so that each one returns focus to its field once. */
  failures: number;
  cooldown: number;
  remember: boolean;
  /** Picking a remembered address identifies it anew even when the field already held it. */
  identifyRound: number;
  /**
   * The person asked to go on from the address (Enter, or a remembered account picked): once the
   * address is identified, focus moves to what comes next. Typing in the address drops it.
   */
  advanceOnIdentify: boolean;
  /** Where focus goes next; `round` counts the requests, so that each one moves it once. */
  focus: { field: "password" | "submit"; round: number } | null;
}

const DEFAULT_PROVIDER = "Microsoft Entra ID";
export const DIRECTORY_TIMEOUT_MS = 90_000;
export const NOT_FINISHED = "That sign-in did not finish. Try again.";
export const initialSignInState: SignInState = {
  mode: "password",
  emailStep: "email",
  email: "",
  password: "",
  method: "email",
  providerLabel: DEFAULT_PROVIDER,
  ticket: null,
  emailCode: "",
  totpCode: "",
  recoveryCode: "",
  recoveryMode: false,
  pendingMfa: null,
  busy: false,
  bioBusy: false,
  error: null,
  failures: 0,
  cooldown: 0,
  remember: false,
  identifyRound: 0,
  advanceOnIdentify: false,
  focus: null,
};

export type SignInAction =
  | { type: "set"; patch: Partial<SignInState> }
  | { type: "emailChanged"; value: string }
  | { type: "edited"; patch: Partial<SignInState> }
  /** Keys typed while the form moved on to the password field, added to what it holds. */
  | { type: "typedAhead"; text: string }
  | { type: "identified"; next: "password" | "provider"; label?: string }
  | { type: "focus"; field: "password" | "submit" }
  | { type: "start" }
  | { type: "fail"; text: string; field: ErrorField; patch?: Partial<SignInState> }
  | { type: "switchMode"; mode: Mode }
  | { type: "leaveSecondFactor" }
  | { type: "differentEmail" }
  | { type: "pickRemembered"; email: string }
  | { type: "tick" };

export function signInReducer(s: SignInState, a: SignInAction): SignInState {
  switch (a.type) {
    case "set":
      return { ...s, ...a.patch };
    case "emailChanged":
      // A new address is identified anew: back to "email", any directory ticket dropped. The
      // person is typing, so identification no longer moves the focus.
      return { ...s, email: a.value, error: null, method: "email", ticket: null, advanceOnIdentify: false };
    case "edited":
      return { ...s, ...a.patch, error: null };
    case "typedAhead":
      return { ...s, password: s.password + a.text, error: null };
    case "identified": {
      const next =
        a.next === "provider"
          ? { ...s, method: "provider" as const, providerLabel: a.label ?? DEFAULT_PROVIDER, remember: false }
          : { ...s, method: "password" as const };
      // While the form's own identification runs (after Enter), its answer moves the focus, not
      // the timer's: the form may still fail.
      if (!s.advanceOnIdentify || s.busy) return next;
      // The password field, or the button that opens the directory's window.
      return signInReducer(
        { ...next, advanceOnIdentify: false },
        { type: "focus", field: a.next === "provider" ? "submit" : "password" },
      );
    }
    case "focus":
      return { ...s, focus: { field: a.field, round: (s.focus?.round ?? 0) + 1 } };
    case "start":
      return { ...s, busy: true, error: null };
    case "fail":
      return {
        ...s,
        ...a.patch,
        busy: false,
        error: { text: a.text, field: a.field },
        failures: s.failures + 1,
        advanceOnIdentify: false,
      };
    case "switchMode":
      if (s.busy) return s;
      return {
        ...s,
        mode: a.mode,
        emailStep: "email",
        emailCode: "",
        error: null,
        cooldown: 0,
        pendingMfa: null,
        advanceOnIdentify: false,
      };
    case "leaveSecondFactor":
      return { ...s, pendingMfa: null, totpCode: "", error: null, recoveryMode: false };
    case "differentEmail":
      return { ...s, emailStep: "email", emailCode: "", error: null, cooldown: 0, pendingMfa: null };
    case "pickRemembered":
      return {
        ...s,
        email: a.email,
        remember: true,
        error: null,
        password: "",
        method: "email",
        ticket: null,
        identifyRound: s.identifyRound + 1,
        // Only the password form identifies an address and moves on.
        advanceOnIdentify: s.mode === "password",
      };
    case "tick":
      return { ...s, cooldown: Math.max(0, s.cooldown - 1) };
  }
}
