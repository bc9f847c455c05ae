// The pure rules of the API keys page: expiry choices, key status and the relative expiry text.
import type { ApiKeyView } from "@/lib/commands/account";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";

export const expiryChoices = [
  { value: "never", label: "Never expires", days: null },
  { value: "7", label: "7 days", days: 7 },
  { value: "30", label: "30 days", days: 30 },
  { value: "90", label: "90 days", days: 90 },
  { value: "365", label: "1 year", days: 365 },
] as const;

export type KeyStatus = "active" | "expired" | "revoked";

const DAY_MS = 86_400_000;

/** The ISO-8601 UTC time `days` ahead for a choice, or null for "never" and unknown values. */
export function expiryTimestamp(choice: string, now = Date.now()): string | null {
  const c = expiryChoices.find((e) => e.value === choice);
  if (!c || c.days === null) return null;
  return new Date(now + c.days * DAY_MS).toISOString();
}

export function apiKeyStatus(key: Pick<ApiKeyView, "is_active" | "expires_at">, now = Date.now()): KeyStatus {
  if (!key.is_active) return "revoked";
  if (key.expires_at) {
    const t = new Date(key.expires_at).getTime();
    if (!Number.isNaN(t) && t <= now) return "expired";
  }
  return "active";
}

const plural = (n: number, unit: string) => `in ${n} ${unit}${n === 1 ? "" : "s"}`;

export function expiryDistanceText(expiresAt: string | null | undefined, now = Date.now()): string {
  if (!expiresAt) return "Never";
  const t = new Date(expiresAt).getTime();
  if (Number.isNaN(t)) return "Unknown";
  const left = t - now;
  if (left <= 0) return "Expired";
  const m = Math.floor(left / 60_000);
  if (m < 60) return m <= 1 ? "in under a minute" : `in ${m} minutes`;
  const h = Math.floor(m / 60);
  if (h < 24) return plural(h, "hour");
  const d = Math.floor(h / 24);
  if (d < 31) return plural(d, "day");
  if (d < 365) return plural(Math.floor(d / 30), "month");
  return plural(Math.floor(d / 365), "year");
}

/** Expires within the next seven days (and not yet expired): drawn in amber. */
export function expiresSoon(expiresAt: string | null | undefined, now = Date.now()): boolean {
  if (!expiresAt) return false;
  const left = new Date(expiresAt).getTime() - now;
  return left > 0 && left < 7 * DAY_MS;
}

export const apiKeyErrorText = (e: unknown, fallback: string) => friendlyErrorMessage(errorMessage(e), fallback);
