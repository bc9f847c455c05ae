// What the update checks remember between runs: the back-off record of failed background
// checks and the automatic-installation setting, both in the webview's local storage.

export interface UpdateCheckState {
  lastFailureAt: number | null;
  consecutiveFailures: number;
}

export const CHECK_STATE_KEY = "tavro.updateCheckState";
export const AUTO_INSTALL_KEY = "tavro.update.autoInstall";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;

export const INITIAL_CHECK_STATE: UpdateCheckState = { lastFailureAt: null, consecutiveFailures: 0 };

function positive(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value > 0;
}

/** The wait before the next background check after `failures` failed checks in a row. */
export function backoffDelay(failures: number): number {
  if (failures <= 0) return 0;
  if (failures === 1) return 15 * MINUTE;
  if (failures === 2) return 60 * MINUTE;
  if (failures === 3) return 6 * HOUR;
  return 24 * HOUR;
}

/** A background check is due unless the last failure is recent for its count. */
export function isCheckDue(state: UpdateCheckState, now: number): boolean {
  const { lastFailureAt, consecutiveFailures } = state;
  if (consecutiveFailures <= 0 || lastFailureAt === null) return true;
  if (lastFailureAt > now) return true; // the clock went back
  return now - lastFailureAt >= backoffDelay(consecutiveFailures);
}

export function readCheckState(storage: Storage | undefined = globalThis.localStorage): UpdateCheckState {
  try {
    const raw = storage?.getItem(CHECK_STATE_KEY);
    if (!raw) return { ...INITIAL_CHECK_STATE };
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== "object") return { ...INITIAL_CHECK_STATE };
    const { lastFailureAt, consecutiveFailures } = parsed as Record<string, unknown>;
    return {
      lastFailureAt: positive(lastFailureAt) ? lastFailureAt : null,
      consecutiveFailures: positive(consecutiveFailures) ? consecutiveFailures : 0,
    };
  } catch {
    return { ...INITIAL_CHECK_STATE };
  }
}

export function writeCheckState(state: UpdateCheckState, storage: Storage | undefined = globalThis.localStorage): void {
  try {
    // Keys in this order: lastFailureAt, consecutiveFailures.
    storage?.setItem(
      CHECK_STATE_KEY,
      JSON.stringify({ lastFailureAt: state.lastFailureAt, consecutiveFailures: state.consecutiveFailures }),
    );
  } catch {
    // a full or refused storage: the next run starts without back-off
  }
}

/** Records one more failed check, counting on from what is stored. */
export function recordCheckFailure(now: number, storage: Storage | undefined = globalThis.localStorage): void {
  const stored = readCheckState(storage);
  writeCheckState({ lastFailureAt: now, consecutiveFailures: stored.consecutiveFailures + 1 }, storage);
}

export function readAutoInstall(storage: Storage | undefined = globalThis.localStorage): boolean {
  try {
    return storage?.getItem(AUTO_INSTALL_KEY) !== "false";
  } catch {
    return true;
  }
}

export function writeAutoInstall(on: boolean, storage: Storage | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(AUTO_INSTALL_KEY, on ? "true" : "false");
  } catch {
    // ignored: the setting then lasts for this page only
  }
}

/** Download progress in whole percent, capped at 100; null while the size is unknown. */
export function progressPercent(received: number, total: number): number | null {
  if (!(total > 0)) return null;
  return Math.min(100, Math.round((received / total) * 100));
}
