import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as auth from "@/lib/commands/auth";
import type { AuthOutcome, EnrolmentInfo, SessionView, UserInfo } from "@/lib/commands/auth";
import { SessionKeeper, authLog, localPasswordDemand, type KeeperState, type Trigger } from "@/lib/sessionKeeper";

export const PASSWORD_CHANGED_NOTICE =
  "Password changed. You have been signed out on every device - sign in with your new password.";

export interface AuthContextValue {
  user: UserInfo | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  isLocked: boolean;
  mustSetPassword: boolean;
  /** The signed-in session (see KeeperState.session); null when none. */
  session: number | null;
  authNotice: string | null;
  requestOtp(email: string): Promise<void>;
  verifyOtp(email: string, code: string): Promise<AuthOutcome>;
  passwordLogin(email: string, password: string): Promise<AuthOutcome>;
  noteLogin(outcome: AuthOutcome): AuthOutcome;
  enrolmentPeek(code: string): Promise<EnrolmentInfo>;
  enrolmentComplete(code: string, password: string): Promise<void>;
  changePassword(current: string, next: string): Promise<void>;
  clearAuthNotice(): void;
  totpVerify(preAuthToken: string, code?: string, recoveryCode?: string): Promise<void>;
  biometricUnlock(): Promise<void>;
  logout(): Promise<void>;
  logoutAll(): Promise<void>;
  refreshSession(): Promise<void>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

function installResumeListeners(handler: (t: Trigger) => void): () => void {
  const onVisibility = () => {
    if (document.visibilityState === "visible") handler("visibilitychange");
  };
  const onFocus = () => handler("focus");
  const onOnline = () => handler("online");
  document.addEventListener("visibilitychange", onVisibility);
  window.addEventListener("focus", onFocus);
  window.addEventListener("online", onOnline);
  return () => {
    document.removeEventListener("visibilitychange", onVisibility);
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("online", onOnline);
  };
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<KeeperState>({
    user: null,
    isLoading: true,
    isLocked: false,
    mustSetPassword: false,
    session: 0,
  });
  const [authNotice, setAuthNotice] = useState<string | null>(null);
  const keeperRef = useRef<SessionKeeper | null>(null);

  if (keeperRef.current === null) {
    keeperRef.current = new SessionKeeper(
      {
        ensureFresh: auth.authEnsureFresh,
        isLocked: auth.authIsLocked,
        debugSnapshot: auth.authDebugSnapshot,
        onResume: installResumeListeners,
        log: authLog,
        demand: localPasswordDemand,
      },
      setState,
    );
  }

  useEffect(() => {
    const keeper = keeperRef.current!;
    keeper.start();
    return () => keeper.stop();
  }, []);

  const applyOutcome = useCallback((outcome: AuthOutcome) => {
    if (outcome.kind === "session") keeperRef.current!.applySession(outcome, { authoritative: true });
  }, []);

  const value = useMemo<AuthContextValue>(() => {
    const k = () => keeperRef.current!;
    return {
      ...state,
      isAuthenticated: state.user !== null,
      session: state.user !== null ? state.session : null,
      authNotice,
      requestOtp: async (email) => {
        await auth.authRequestOtp(email);
      },
      verifyOtp: async (email, code) => {
        const outcome = await auth.authVerifyOtp(email, code);
        applyOutcome(outcome);
        return outcome;
      },
      passwordLogin: async (email, password) => {
        const outcome = await auth.authPasswordLogin(email, password);
        applyOutcome(outcome);
        return outcome;
      },
      noteLogin: (outcome) => {
        applyOutcome(outcome);
        return outcome;
      },
      enrolmentPeek: (code) => auth.authEnrolmentPeek(code),
      enrolmentComplete: async (code, password) => {
        const view: SessionView = await auth.authEnrolmentComplete(code, password);
        k().applySession(view, { authoritative: true, forceNoDemand: true });
      },
      changePassword: async (current, next) => {
        await auth.authChangePassword(current, next);
        k().signOut();
        setAuthNotice(PASSWORD_CHANGED_NOTICE);
      },
      clearAuthNotice: () => setAuthNotice(null),
      totpVerify: async (preAuthToken, code, recoveryCode) => {
        const view = await auth.authTotpVerify(preAuthToken, code, recoveryCode);
        k().applySession(view, { authoritative: false });
      },
      biometricUnlock: async () => {
        const view = await auth.authBiometricUnlock();
        k().applySession(view, { authoritative: false });
      },
      logout: async () => {
        await auth.authLogout();
        k().signOut();
      },
      logoutAll: async () => {
        await auth.authLogoutAll();
        k().signOut();
      },
      refreshSession: () => k().checkSession(),
    };
  }, [state, authNotice, applyOutcome]);

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const ctx = useContext(AuthContext);
  if (!ctx) throw new Error("useAuth must be used within an AuthProvider");
  return ctx;
}
