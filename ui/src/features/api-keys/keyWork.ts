// The page's two kinds of work, each keyed by what it acts on: its failure belongs there (the
// create form, the key's own Revoke dialog), and anywhere else it is named.
import { apiKeyErrorText } from "./apiKeyRules";

/** A press of "Create": the name as sent and the expiry choice, so a failure can give them back. */
export interface CreatePress {
  name: string;
  expiry: string;
}
export interface RevokeTarget {
  id: string;
  name: string;
}

export const CREATE = {
  key: ["api-keys", "create"],
  failureTitle: (p: CreatePress) => `"${p.name}" was not created`,
};
export const REVOKE = {
  key: ["api-keys", "revoke"],
  of: (k: RevokeTarget) => k.id,
  failureTitle: (k: RevokeTarget) => `"${k.name}" was not revoked`,
};

export const createFailure = (e: unknown) => apiKeyErrorText(e, "Could not create that API key.");
export const revokeFailure = (e: unknown) => apiKeyErrorText(e, "Could not revoke that API key.");
