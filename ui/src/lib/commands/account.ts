import { queryOptions } from "@tanstack/react-query";
import type { SessionClient } from "../session";

export interface TotpEnrollment {
  secret: string;
  otpauth_uri: string;
}

export interface TotpConfirmResult {
  recovery_codes: string[];
}

export const totpEnroll = (s: SessionClient) => s.call<TotpEnrollment>("totp_enroll");
export const totpConfirm = (s: SessionClient, code: string) => s.call<TotpConfirmResult>("totp_confirm", { code });

/** The signed-in user's profile; only the fields the interface reads are typed here. */
export interface MeView {
  id: string;
  email: string;
  name?: string | null;
  password_set_at?: string | null;
  is_platform_admin?: boolean;
  is_tavro_admin?: boolean;
  is_verified?: boolean;
  [key: string]: unknown;
}

export const accountGetMe = (s: SessionClient) => s.call<MeView>("account_get_me");

/** The profile under ["me"], shared by the profile page and the settings dialog; stale after 30 s. */
export const ME_KEY = ["me"] as const;
export const meQuery = (s: SessionClient) =>
  queryOptions({ queryKey: ME_KEY, queryFn: () => accountGetMe(s), staleTime: 30_000 });

export interface ApiKeyView {
  id: string;
  name: string;
  prefix: string;
  is_active: boolean;
  created_at: string;
  expires_at?: string | null;
  last_used_at?: string | null;
}

/** Carries the full key: held only by the one-time display, never cached. */
export interface CreatedApiKeyView extends ApiKeyView {
  full_api_key: string;
}

export interface UsageDaily {
  date: string;
  requests: number;
  input_tokens: number;
  output_tokens: number;
  tokens: number;
}

export interface UsageModel {
  model: string;
  requests: number;
  input_tokens: number;
  output_tokens: number;
  tokens: number;
}

export interface UsageView {
  total_requests: number;
  total_tokens: number;
  input_tokens: number;
  output_tokens: number;
  daily: UsageDaily[];
  models: UsageModel[];
}

export const listApiKeys = (s: SessionClient) => s.call<ApiKeyView[]>("account_list_api_keys");
export const createApiKey = (s: SessionClient, name: string, expiresAt: string | null) =>
  s.call<CreatedApiKeyView>("account_create_api_key", { name, expiresAt });
export const revokeApiKey = (s: SessionClient, keyId: string) => s.call<null>("account_revoke_api_key", { keyId });
export const getUsage = (s: SessionClient, days: number) => s.call<UsageView>("account_get_usage", { days });
export const copyApiKey30s = (s: SessionClient, value: string) => s.call<null>("copy_api_key_30s", { value });

/** The key list under ["api-keys"], shared by the keys page and the dashboard. */
export const API_KEYS_KEY = ["api-keys"] as const;
export const apiKeysQuery = (s: SessionClient) =>
  queryOptions({ queryKey: API_KEYS_KEY, queryFn: () => listApiKeys(s) });
