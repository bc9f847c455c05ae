import { queryOptions } from "@tanstack/react-query";
import { call, callOr } from "./call";
import type { SessionClient } from "../session";

export interface UserInfo {
  id: string;
  email: string;
  name: string | null;
}

export interface SessionView {
  user: UserInfo;
  expires_in: number;
  must_set_password?: boolean;
}

export type AuthOutcome =
  | { kind: "session"; user: UserInfo; expires_in: number; must_set_password?: boolean }
  | { kind: "mfa_required"; pre_auth_token: string; expires_in: number };

export interface Capabilities {
  password: boolean;
  otp: boolean;
  totp: boolean;
  password_min_length?: number;
}

export type IdentifyResult = { next: "password" } | { next: "provider"; label: string };

export interface EnrolmentInfo {
  email: string;
  expires_at: string;
}

export interface AuthDebugSnapshot {
  has_session: boolean;
  expires_in: number;
  refresh_skew_seconds: number;
  last_refresh_at: number | null;
  last_refresh_error_at: number | null;
  last_signout_at: number | null;
  last_refresh_error: string | null;
  last_signout_reason: string | null;
  refresh_count: number;
  debug_enabled: boolean;
}

export type DirectoryPoll = { pending: true } | AuthOutcome;

export const authCapabilities = () =>
  callOr<Capabilities>("auth_capabilities", { password: true, otp: false, totp: false });
export const authIdentify = (email: string) => call<IdentifyResult>("auth_identify", { email });
export const authPasswordLogin = (email: string, password: string) =>
  call<AuthOutcome>("auth_password_login", { email, password });
export const authRequestOtp = (email: string) => call<null>("auth_request_otp", { email });
export const authVerifyOtp = (email: string, code: string) => call<AuthOutcome>("auth_verify_otp", { email, code });
export const authTotpVerify = (preAuthToken: string, code?: string, recoveryCode?: string) =>
  call<SessionView>("auth_totp_verify", {
    preAuthToken,
    ...(code !== undefined ? { code } : {}),
    ...(recoveryCode !== undefined ? { recoveryCode } : {}),
  });
export const authDirectoryStart = (email: string) => call<{ ticket: string }>("auth_directory_start", { email });
export const authDirectoryPoll = (ticket: string) => call<DirectoryPoll>("auth_directory_poll", { ticket });
export const authEnrolmentPeek = (code: string) => call<EnrolmentInfo>("auth_enrolment_peek", { code });
export const authEnrolmentComplete = (code: string, password: string) =>
  call<SessionView>("auth_enrolment_complete", { code, password });
// A signed-in session's own: asked through its client.
export const authChangePassword = (s: SessionClient, currentPassword: string, newPassword: string) =>
  s.call<null>("auth_change_password", { currentPassword, newPassword });
export const authLogout = (s: SessionClient) => s.call<null>("auth_logout");
export const authLogoutAll = (s: SessionClient) => s.call<null>("auth_logout_all");
export const authEnsureFresh = () => callOr<SessionView | null>("auth_ensure_fresh", null);
export const authIsLocked = () => call<boolean>("auth_is_locked");
export const authBiometricUnlock = () => call<SessionView>("auth_biometric_unlock");
export const authDebugSnapshot = () => callOr<AuthDebugSnapshot | null>("auth_debug_snapshot", null);

/** The box's sign-in capabilities under ["capabilities"]; the wrapper never fails. */
export const CAPABILITIES_KEY = ["capabilities"] as const;
export const INITIAL_CAPABILITIES: Capabilities = { password: true, otp: false, totp: false, password_min_length: 8 };
export const capabilitiesQuery = queryOptions({
  queryKey: CAPABILITIES_KEY,
  queryFn: authCapabilities,
  // Only a stand-in until the first answer: kept as the entry's data it would count as fresh
  // and hide the box's real options (the e-mail code link) for the first 30 seconds.
  placeholderData: INITIAL_CAPABILITIES,
});
