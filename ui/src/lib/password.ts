// Password rules shared by the enrolment, forced-change and password-change screens.
// Lengths count UTF-16 code units, as the webview counts text length.

export const MAX_PASSWORD_LENGTH = 128;
export const DEFAULT_MIN_PASSWORD_LENGTH = 8;

export function passwordStrength(password: string): number {
  let score = 0;
  if (password.length >= 8) score++;
  if (password.length >= 12) score++;
  if (/[a-z]/.test(password) && /[A-Z]/.test(password)) score++;
  if (/[0-9]/.test(password)) score++;
  if (/[^a-zA-Z0-9]/.test(password)) score++;
  return Math.min(score, 4);
}

export const STRENGTH_LABELS = ["Weak", "Fair", "Good", "Strong", "Strong"] as const;

export function validateNewPassword(next: string, confirmation: string, minimum: number): string | null {
  if (next.length < minimum) return `New password must be at least ${minimum} characters.`;
  if (next.length > MAX_PASSWORD_LENGTH) return `New password must be ${MAX_PASSWORD_LENGTH} characters or fewer.`;
  if (next !== confirmation) return "Passwords do not match.";
  return null;
}

export function passwordErrorText(code: string | null | undefined): string | null {
  if (code === "invalid_credentials") return "Current password is incorrect.";
  if (code === "password_policy") return "That password does not meet this box’s password policy.";
  return null;
}

/** The box's minimum from its capabilities, 8 while unknown or unusable. */
export function minLengthFrom(caps: { password_min_length?: unknown } | null | undefined): number {
  const n = caps?.password_min_length;
  return typeof n === "number" && Number.isInteger(n) && n > 0 ? n : DEFAULT_MIN_PASSWORD_LENGTH;
}
