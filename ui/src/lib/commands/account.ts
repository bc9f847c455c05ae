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
