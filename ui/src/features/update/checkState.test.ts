import { describe, expect, it } from "vitest";
import {
  AUTO_INSTALL_KEY,
  CHECK_STATE_KEY,
  backoffDelay,
  isCheckDue,
  progressPercent,
  readAutoInstall,
  readCheckState,
  recordCheckFailure,
} from "./checkState";

function memoryStorage(init: Record<string, string> = {}): Storage {
  const m = new Map(Object.entries(init));
  return {
    get length() {
      return m.size;
    },
    clear: () => m.clear(),
    getItem: (k) => m.get(k) ?? null,
    key: (i) => [...m.keys()][i] ?? null,
    removeItem: (k) => void m.delete(k),
    setItem: (k, v) => void m.set(k, String(v)),
  };
}

const MIN = 60_000;

describe("update back-off", () => {
  it("waits 15 min, 60 min, 6 h and 24 h after one to four and more failures", () => {
    expect([0, -1, 1, 2, 3, 4, 9].map(backoffDelay)).toEqual([
      0,
      0,
      15 * MIN,
      60 * MIN,
      360 * MIN,
      1440 * MIN,
      1440 * MIN,
    ]);
  });

  it.each([
    ["no failures", { lastFailureAt: null, consecutiveFailures: 0 }, 0, true],
    ["a failure without a time", { lastFailureAt: null, consecutiveFailures: 3 }, 0, true],
    ["one failure 14 minutes ago", { lastFailureAt: 1_000_000, consecutiveFailures: 1 }, 14 * MIN, false],
    ["one failure 15 minutes ago", { lastFailureAt: 1_000_000, consecutiveFailures: 1 }, 15 * MIN, true],
    ["two failures 30 minutes ago", { lastFailureAt: 1_000_000, consecutiveFailures: 2 }, 30 * MIN, false],
    ["a failure time in the future", { lastFailureAt: 1_000_000, consecutiveFailures: 4 }, -1, true],
  ])("%s: due %s", (_name, state, elapsed, due) => {
    expect(isCheckDue(state, 1_000_000 + elapsed)).toBe(due);
  });

  it("reads bad stored values as the initial record and counts failures on from what is stored", () => {
    for (const raw of [
      "",
      "{",
      "null",
      "[]",
      '{"lastFailureAt":"x","consecutiveFailures":-2}',
      '{"consecutiveFailures":1e999}',
    ]) {
      const s = memoryStorage({ [CHECK_STATE_KEY]: raw });
      expect(readCheckState(s).consecutiveFailures).toBe(0);
      expect(readCheckState(s).lastFailureAt).toBeNull();
    }
    const s = memoryStorage({ [CHECK_STATE_KEY]: '{"lastFailureAt":5,"consecutiveFailures":2}' });
    recordCheckFailure(99, s);
    expect(s.getItem(CHECK_STATE_KEY)).toBe('{"lastFailureAt":99,"consecutiveFailures":3}');
  });

  it("installs automatically unless the stored setting is exactly false", () => {
    expect(readAutoInstall(memoryStorage())).toBe(true);
    expect(readAutoInstall(memoryStorage({ [AUTO_INSTALL_KEY]: "False" }))).toBe(true);
    expect(readAutoInstall(memoryStorage({ [AUTO_INSTALL_KEY]: "false" }))).toBe(false);
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
    } as unknown as Storage;
    expect(readAutoInstall(broken)).toBe(true);
  });

  it("caps progress at 100 and leaves it unknown without a size", () => {
    expect([progressPercent(5, 0), progressPercent(1, 3), progressPercent(7, 5)]).toEqual([null, 33, 100]);
  });
});
