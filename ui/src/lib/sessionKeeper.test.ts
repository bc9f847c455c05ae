import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthDebugSnapshot, SessionView } from "./commands/auth";
import {
  SessionKeeper,
  refreshDelayMs,
  type KeeperState,
  type PasswordDemandStore,
  type Trigger,
} from "./sessionKeeper";

const user = { id: "u1", email: "ada@example.com", name: "Ada" };
const session = (expires_in: number, must = false): SessionView => ({ user, expires_in, must_set_password: must });

function snapshot(skew: number): AuthDebugSnapshot {
  return {
    has_session: true,
    expires_in: 900,
    refresh_skew_seconds: skew,
    last_refresh_at: null,
    last_refresh_error_at: null,
    last_signout_at: null,
    last_refresh_error: null,
    last_signout_reason: null,
    refresh_count: 0,
    debug_enabled: false,
  };
}

function memoryDemand(): PasswordDemandStore & { value: string | null } {
  return {
    value: null,
    has(id) {
      return this.value === id;
    },
    set(id) {
      this.value = id;
    },
    clear() {
      this.value = null;
    },
  };
}

function setup(opts: {
  answers: Array<SessionView | null | Error>;
  locked?: boolean | Error;
  snapshot?: AuthDebugSnapshot | null;
}) {
  const answers = [...opts.answers];
  const ensureFresh = vi.fn(async () => {
    const next = answers.length > 1 ? answers.shift()! : answers[0];
    if (next instanceof Error) throw next;
    return next ?? null;
  });
  const isLocked = vi.fn(async () => {
    if (opts.locked instanceof Error) throw opts.locked;
    return opts.locked ?? false;
  });
  const logs: Array<[string, Record<string, unknown> | undefined]> = [];
  let resume: ((t: Trigger) => void) | null = null;
  const states: KeeperState[] = [];
  const demand = memoryDemand();
  const keeper = new SessionKeeper(
    {
      ensureFresh,
      isLocked,
      debugSnapshot: async () => opts.snapshot ?? null,
      onResume: (h) => {
        resume = h;
        return () => {
          resume = null;
        };
      },
      log: (m, d) => void logs.push([m, d]),
      demand,
    },
    (s) => void states.push(s),
  );
  return {
    keeper,
    ensureFresh,
    isLocked,
    logs,
    states,
    demand,
    messages: () => logs.map((l) => l[0]),
    resume: (t: Trigger) => resume?.(t),
  };
}

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-01-01T00:00:00Z"));
});
afterEach(() => {
  vi.useRealTimers();
});

describe("refresh delay", () => {
  it.each([
    [900, 460, 440_000],
    [900, 310, 590_000],
    [0, 460, 30_000],
    [490, 460, 30_000],
    [491, 460, 31_000],
  ])("expires_in %d margin %d -> %d ms", (exp, margin, ms) => {
    expect(refreshDelayMs(exp, margin)).toBe(ms);
  });
});

describe("SessionKeeper scheduling", () => {
  it("schedules 440 s ahead with the default margin and refreshes then", async () => {
    const t = setup({ answers: [session(900)] });
    t.keeper.start();
    await tick(0);
    expect(t.keeper.state).toMatchObject({ user, isLoading: false, isLocked: false });
    expect(t.keeper.dueAt).toBe(Date.now() + 440_000);
    await tick(439_999);
    expect(t.ensureFresh).toHaveBeenCalledTimes(1);
    await tick(1);
    expect(t.ensureFresh).toHaveBeenCalledTimes(2);
    t.keeper.stop();
  });

  it("uses the native skew + 10 from the snapshot for the next scheduling", async () => {
    const t = setup({ answers: [session(900)], snapshot: snapshot(300) });
    t.keeper.start();
    await tick(0);
    // The first scheduling may race the snapshot; the next one uses margin 310.
    await t.keeper.refresh(false, "timer");
    expect(t.keeper.marginSeconds).toBe(310);
    expect(t.keeper.dueAt).toBe(Date.now() + 590_000);
    expect(t.messages()).toContain("session diagnostics");
    t.keeper.stop();
  });

  it("refreshes a 0 s session again after 30 s", async () => {
    const t = setup({ answers: [session(0)] });
    t.keeper.start();
    await tick(0);
    expect(t.keeper.dueAt).toBe(Date.now() + 30_000);
    await tick(30_000);
    expect(t.ensureFresh).toHaveBeenCalledTimes(2);
    t.keeper.stop();
  });

  it("keeps the user through one empty answer followed by a session 5 s later", async () => {
    const t = setup({ answers: [session(900), null, session(900)] });
    t.keeper.start();
    await tick(440_000);
    expect(t.messages()).toContain("refresh returned no session; retrying in 5s");
    expect(t.keeper.dueAt).toBeNull();
    expect(t.keeper.state.user).toEqual(user);
    await tick(5_000);
    expect(t.ensureFresh).toHaveBeenCalledTimes(3);
    expect(t.keeper.state.user).toEqual(user);
    expect(t.messages()).not.toContain("refresh failed twice - signing out");
    t.keeper.stop();
  });

  it.each([true, false])("signs out after two empty answers (locked %s)", async (locked) => {
    const t = setup({ answers: [session(900), null], locked });
    t.keeper.start();
    await tick(445_000);
    expect(t.keeper.state).toMatchObject({ user: null, isLocked: locked, mustSetPassword: false });
    expect(t.logs.find((l) => l[0] === "refresh failed twice - signing out")?.[1]).toEqual({
      trigger: "timer",
      locked,
    });
    expect(t.keeper.dueAt).toBeNull();
    // No timer stays armed once signed out.
    await tick(3_600_000);
    expect(t.ensureFresh).toHaveBeenCalledTimes(3);
    t.keeper.stop();
  });

  it("signs out without lock after two throws", async () => {
    const t = setup({ answers: [session(900), null], locked: new Error("bridge down") });
    t.keeper.start();
    await tick(440_000);
    // First attempt answers null; the retry's auth_is_locked throws.
    await tick(5_000);
    expect(t.messages()).toContain("refresh threw twice - signing out");
    expect(t.keeper.state).toMatchObject({ user: null, isLocked: false });
    t.keeper.stop();
  });

  it("retries after a thrown first attempt", async () => {
    const t = setup({ answers: [session(900), new Error("x"), session(900)] });
    t.keeper.start();
    await tick(440_000);
    expect(t.messages()).toContain("refresh threw; retrying in 5s");
    await tick(5_000);
    expect(t.keeper.state.user).toEqual(user);
    expect(t.keeper.dueAt).toBe(Date.now() + 440_000);
    t.keeper.stop();
  });
});

describe("catching up", () => {
  it("ignores a focus before the due time", async () => {
    const t = setup({ answers: [session(900)] });
    t.keeper.start();
    await tick(0);
    t.resume("focus");
    await tick(0);
    expect(t.ensureFresh).toHaveBeenCalledTimes(1);
    expect(t.messages()).toContain("resume signal");
    t.keeper.stop();
  });

  it("runs an overdue refresh once after a 20-minute sleep", async () => {
    const t = setup({ answers: [session(900)] });
    t.keeper.start();
    await tick(60_000);
    // Sleep: the wall clock jumps while no timer fires.
    vi.setSystemTime(Date.now() + 20 * 60_000);
    t.resume("visibilitychange");
    t.resume("focus"); // debounced
    await tick(0);
    t.resume("online"); // debounced, and the due time has moved on anyway
    await tick(0);
    expect(t.ensureFresh).toHaveBeenCalledTimes(2);
    const overdue = t.logs.filter((l) => l[0] === "scheduled refresh is overdue - running it now");
    expect(overdue).toHaveLength(1);
    expect(overdue[0][1]).toMatchObject({ trigger: "visibilitychange" });
    t.keeper.stop();
  });

  it("watchdog logs a suspension and catches up without debounce", async () => {
    const t = setup({ answers: [session(900)] });
    t.keeper.start();
    await tick(30_000);
    vi.setSystemTime(Date.now() + 20 * 60_000);
    await tick(30_000); // the next watchdog tick sees a gap of ~20.5 min
    const suspension = t.logs.find((l) => l[0] === "detected suspension: watchdog gap far exceeded its interval");
    expect(suspension?.[1]).toMatchObject({ intervalSeconds: 30 });
    expect((suspension?.[1]?.gapSeconds as number) > 90).toBe(true);
    expect(
      t.logs.some((l) => l[0] === "scheduled refresh is overdue - running it now" && l[1]?.trigger === "watchdog"),
    ).toBe(true);
    // The overdue refresh ran once; the original refresh timer was cancelled by it.
    expect(t.ensureFresh).toHaveBeenCalledTimes(2);
    t.keeper.stop();
  });

  it("resume signals do nothing while a retry waits", async () => {
    const t = setup({ answers: [session(900), null, session(900)] });
    t.keeper.start();
    await tick(440_000);
    expect(t.keeper.dueAt).toBeNull();
    t.resume("online");
    await tick(0);
    expect(t.ensureFresh).toHaveBeenCalledTimes(2);
    t.keeper.stop();
  });
});

describe("start and password demand", () => {
  it("reads locked state when there is no session", async () => {
    const t = setup({ answers: [null], locked: true });
    t.keeper.start();
    await tick(0);
    expect(t.keeper.state).toMatchObject({ user: null, isLocked: true, isLoading: false });
    t.keeper.stop();
  });

  it("keeps a forced password change through refresh answers that say false", async () => {
    const t = setup({ answers: [session(900, false)] });
    t.keeper.start();
    await tick(0);
    t.keeper.applySession({ ...session(0), must_set_password: true }, { authoritative: true });
    expect(t.keeper.state.mustSetPassword).toBe(true);
    await tick(30_000); // refresh answers must_set_password false
    expect(t.ensureFresh).toHaveBeenCalledTimes(2);
    expect(t.keeper.state.mustSetPassword).toBe(true);
    // An unlock after a reload (fresh keeper, same store) still owes the change.
    expect(t.demand.value).toBe("u1");
    t.keeper.signOut();
    expect(t.keeper.state.mustSetPassword).toBe(false);
    expect(t.demand.value).toBeNull();
    t.keeper.stop();
  });

  it("a sign-in answer without a demand clears a stored one", async () => {
    const t = setup({ answers: [null] });
    t.demand.set("u1");
    t.keeper.start();
    await tick(0);
    t.keeper.applySession(session(900, false), { authoritative: true });
    expect(t.keeper.state.mustSetPassword).toBe(false);
    expect(t.demand.value).toBeNull();
    t.keeper.stop();
  });

  it("a late refresh answer does not undo a sign-out", async () => {
    let release: (v: SessionView) => void = () => {};
    const t = setup({ answers: [session(900)] });
    t.keeper.start();
    await tick(0);
    t.ensureFresh.mockImplementationOnce(() => new Promise<SessionView>((r) => (release = r)));
    void t.keeper.refresh(false, "timer");
    t.keeper.signOut();
    release(session(900));
    await tick(0);
    expect(t.keeper.state.user).toBeNull();
    expect(t.keeper.dueAt).toBeNull();
    t.keeper.stop();
  });

  it("numbers each sign-in anew, the same account's too, and keeps the number through refreshes", async () => {
    const other = { ...session(900), user: { id: "u2", email: "bob@example.com", name: "Bob" } };
    const t = setup({ answers: [session(900), session(900), other] });
    t.keeper.start();
    await tick(0);
    const first = t.keeper.state.session;
    await tick(440_000); // a refresh of the same session
    expect(t.ensureFresh).toHaveBeenCalledTimes(2);
    expect(t.keeper.state.session).toBe(first);
    t.keeper.signOut();
    t.keeper.applySession(session(900), { authoritative: true }); // the same account signs in again
    const second = t.keeper.state.session;
    expect(second).toBeGreaterThan(first);
    await tick(440_000); // a refresh that answers for another user
    expect(t.keeper.state.user?.id).toBe("u2");
    expect(t.keeper.state.session).toBeGreaterThan(second);
    t.keeper.stop();
  });
});
