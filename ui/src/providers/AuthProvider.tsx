import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as auth from "@/lib/commands/auth";
import type { AuthOutcome, EnrolmentInfo, SessionView, UserInfo } from "@/lib/commands/auth";
import { SessionKeeper, authLog, localPasswordDemand, type KeeperState, type Trigger } from "@/lib/sessionKeeper";
import { followSessions, type SessionClient } from "@/lib/session";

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
  /** The signed-in session's command client, which ends with it; null when none. */
  client: SessionClient | null;
  authNotice: string | null;
  requestOtp(email: string): Promise<void>;
  verifyOtp(email: string, code: string): Promise<AuthOutcome>;
  passwordLogin(email: string, password: string): Promise<AuthOutcome>;
  noteLogin(outcome: AuthOutcome): AuthOutcome;
  enrolmentPeek(code: string): Promise<EnrolmentInfo>;
  enrolmentComplete(code: string, password: string): Promise<void>;
  /** Changes the password of the session drawn when this was read, then signs it out. */
  changePassword(current: string, next: string): Promise<void>;
  clearAuthNotice(): void;
  totpVerify(preAuthToken: string, code?: string, recoveryCode?: string): Promise<void>;
  biometricUnlock(): Promise<void>;
  /** Signs out the session drawn when this was read (nothing once it has ended). */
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
  const [client, setClient] = useState<SessionClient | null>(null);
  const keeperRef = useRef<SessionKeeper | null>(null);

  // A session's client begins with it and ends the moment the keeper says it has ended.
  if (keeperRef.current === null) {
    const follow = followSessions();
    keeperRef.current = new SessionKeeper(
      {
        ensureFresh: auth.authEnsureFresh,
        isLocked: auth.authIsLocked,
        debugSnapshot: auth.authDebugSnapshot,
        onResume: installResumeListeners,
        log: authLog,
        demand: localPasswordDemand,
      },
      (next) => {
        setClient(follow(next));
        setState(next);
      },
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
    // The session actions act on this render's session through its client: answered after it
    // ended, they never go on to sign out (or tell) whoever is signed in by then.
    const own = client;
    return {
      ...state,
      isAuthenticated: state.user !== null,
      session: state.user !== null ? state.session : null,
      client,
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
        if (!own) return;
        await auth.authChangePassword(own, current, next);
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
        if (!own) return;
        await auth.authLogout(own);
        k().signOut();
      },
      logoutAll: async () => {
        if (!own) return;
        await auth.authLogoutAll(own);
        k().signOut();
      },
      refreshSession: () => k().checkSession(),
    };
  }, [state, client, authNotice, applyOutcome]);

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const ctx = useContext(AuthContext);
  if (!ctx) throw new Error("useAuth must be used within an AuthProvider");
  return ctx;
}
