import type { SessionClient } from "../session";

/** The one key the native protected store accepts. */
export const PENDING_PERSONAL_TOKENS_KEY = "tavro.mcp.pending-personal-tokens";

/**
 * A value of the protected store. `persisted` false: the system has no keyring, so the value
 * lives only in the running application's memory and is gone when it exits.
 */
export interface StoredValue {
  value: string | null;
  persisted: boolean;
}

export interface StoreOutcome {
  persisted: boolean;
}

/** Reads the value sealed under `key` (null when nothing is stored). */
export const protectedStoreGet = (s: SessionClient, key: string) => s.call<StoredValue>("protected_store_get", { key });

/** Replaces the value under `key`; null removes it. */
export const protectedStoreSet = (s: SessionClient, key: string, value: string | null) =>
  s.call<StoreOutcome>("protected_store_set", { key, value });
