import { queryOptions } from "@tanstack/react-query";
import { call } from "./call";

export interface TotpEnrollment {
  secret: string;
  otpauth_uri: string;
}

export interface TotpConfirmResult {
  recovery_codes: string[];
}

export const totpEnroll = () => call<TotpEnrollment>("totp_enroll");
export const totpConfirm = (code: string) => call<TotpConfirmResult>("totp_confirm", { code });

/** The signed-in user's profile; only the fields the interface reads are typed here. */
export interface MeView {
  id: string;
  email: string;
  name?: string | null;
  password_set_at?: string | null;
  [key: string]: unknown;
}

export const accountGetMe = () => call<MeView>("account_get_me");

/** The profile under ["me"], shared by the profile page and the settings dialog; stale after 30 s. */
export const ME_KEY = ["me"] as const;
export const meQuery = queryOptions({ queryKey: ME_KEY, queryFn: accountGetMe, staleTime: 30_000 });
