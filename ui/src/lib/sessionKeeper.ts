// Keeps the page's session alive: asks the native side for a fresh session at start, schedules
// the next refresh ahead of expiry, catches up after sleep or a hidden window, and tells the
// provider what the answers mean. Pure of React; timers, clock and commands are injected.
import type { AuthDebugSnapshot, SessionView, UserInfo } from "./commands/auth";

export const MIN_REFRESH_DELAY_MS = 30_000;
export const RETRY_DELAY_MS = 5_000;
export const RESUME_DEBOUNCE_MS = 5_000;
export const WATCHDOG_INTERVAL_MS = 30_000;
export const SUSPENSION_THRESHOLD_MS = 90_000;
export const DEFAULT_MARGIN_SECONDS = 460;

export type Trigger = "timer" | "visibilitychange" | "focus" | "online" | "watchdog";

export interface KeeperState {
  user: UserInfo | null;
  isLoading: boolean;
  isLocked: boolean;
  mustSetPassword: boolean;
  /**
   * Which sign-in the user's session is: a new number for every sign-in (the same account's
   * again too) and for a user the native side reports anew, kept through refreshes of the same
   * session. What the page holds for an account lives and ends with it.
   */
  session: number;
}

/** Remembers, across reloads, that a user still owes a password change. */
export interface PasswordDemandStore {
  has(userId: string): boolean;
  set(userId: string): void;
  clear(): void;
}

type TimerId = ReturnType<typeof setTimeout>;

export interface KeeperDeps {
  ensureFresh(): Promise<SessionView | null>;
  isLocked(): Promise<boolean>;
  debugSnapshot(): Promise<AuthDebugSnapshot | null>;
  /** Installs the resume listeners; returns their removal. */
  onResume(handler: (trigger: Trigger) => void): () => void;
  log(message: string, data?: Record<string, unknown>): void;
  demand: PasswordDemandStore;
  now?: () => number;
  setTimeout?: (fn: () => void, ms: number) => TimerId;
  clearTimeout?: (id: TimerId) => void;
  setInterval?: (fn: () => void, ms: number) => TimerId;
  clearInterval?: (id: TimerId) => void;
}

export function refreshDelayMs(expiresIn: number, marginSeconds: number): number {
  return Math.max((expiresIn - marginSeconds) * 1000, MIN_REFRESH_DELAY_MS);
}

export class SessionKeeper {
  state: KeeperState = { user: null, isLoading: true, isLocked: false, mustSetPassword: false, session: 0 };
  /** Wall-clock ms of the next refresh, or null. */
  dueAt: number | null = null;
  marginSeconds = DEFAULT_MARGIN_SECONDS;

  private refreshTimer: TimerId | null = null;
  private retryTimer: TimerId | null = null;
  private watchdog: TimerId | null = null;
  private lastWatchdogTick = 0;
  private lastResumeAt = 0;
  private removeResume: (() => void) | null = null;
  private running = false;
  // Bumped by every sign-in or sign-out action, so that a refresh started before it cannot
  // overwrite the newer state when its answer arrives late.
  private epoch = 0;

  private readonly now: () => number;
  private readonly st: (fn: () => void, ms: number) => TimerId;
  private readonly ct: (id: TimerId) => void;
  private readonly si: (fn: () => void, ms: number) => TimerId;
  private readonly ci: (id: TimerId) => void;

  constructor(
    private readonly deps: KeeperDeps,
    private readonly onChange: (state: KeeperState) => void,
  ) {
    this.now = deps.now ?? (() => Date.now());
    this.st = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this.ct = deps.clearTimeout ?? ((id) => clearTimeout(id));
    this.si = deps.setInterval ?? ((fn, ms) => setInterval(fn, ms));
    this.ci = deps.clearInterval ?? ((id) => clearInterval(id));
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    void this.deps.debugSnapshot().then((snap) => {
      if (!this.running || !snap) return;
      this.marginSeconds = snap.refresh_skew_seconds + 10;
      this.deps.log("session diagnostics", { ...snap });
    });
    this.removeResume = this.deps.onResume((trigger) => this.resumeSignal(trigger));
    this.lastWatchdogTick = this.now();
    this.watchdog = this.si(() => this.watchdogTick(), WATCHDOG_INTERVAL_MS);
    void this.checkSession(true);
  }

  stop(): void {
    this.running = false;
    this.cancelTimers();
    this.dueAt = null;
    if (this.watchdog !== null) this.ci(this.watchdog);
    this.watchdog = null;
    this.removeResume?.();
    this.removeResume = null;
  }

  private set(patch: Partial<Omit<KeeperState, "session">>, signIn = false): void {
    const before = this.state.user;
    const after = patch.user === undefined ? before : patch.user;
    // A refresh answering for the user already shown keeps the session; any other user, or one
    // after none, is a session of its own.
    const fresh = after !== null && (signIn || before === null || before.id !== after.id);
    this.state = { ...this.state, ...patch, session: fresh ? this.state.session + 1 : this.state.session };
    if (this.running) this.onChange(this.state);
  }

  private cancelTimers(): void {
    if (this.refreshTimer !== null) this.ct(this.refreshTimer);
    if (this.retryTimer !== null) this.ct(this.retryTimer);
    this.refreshTimer = null;
    this.retryTimer = null;
  }

  /**
   * The demand for a new password. Sign-in answers carry the box's own word; refresh, second
   * factor and unlock answers always say false, so for them an earlier demand for the same
   * user stands until the password is changed or the user signs out.
   */
  private demandFor(view: SessionView, authoritative: boolean): boolean {
    const stated = view.must_set_password === true;
    if (authoritative) {
      if (stated) this.deps.demand.set(view.user.id);
      else this.deps.demand.clear();
      return stated;
    }
    const kept =
      stated ||
      this.deps.demand.has(view.user.id) ||
      (this.state.mustSetPassword && this.state.user?.id === view.user.id);
    if (kept) this.deps.demand.set(view.user.id);
    return kept;
  }

  /** Applies a session answer from a sign-in, unlock or second-factor action. */
  applySession(view: SessionView, opts: { authoritative: boolean; forceNoDemand?: boolean }): void {
    this.epoch++;
    const must = opts.forceNoDemand ? (this.deps.demand.clear(), false) : this.demandFor(view, opts.authoritative);
    this.set({ user: view.user, mustSetPassword: must, isLocked: false, isLoading: false }, true);
    this.schedule(view.expires_in);
  }

  /** Signed out by an action (logout, password change): timers off, demand forgotten. */
  signOut(): void {
    this.epoch++;
    this.cancelTimers();
    this.dueAt = null;
    this.deps.demand.clear();
    this.set({ user: null, isLocked: false, mustSetPassword: false });
  }

  private schedule(expiresIn: number): void {
    this.cancelTimers();
    const delay = refreshDelayMs(expiresIn, this.marginSeconds);
    this.dueAt = this.now() + delay;
    this.deps.log("refresh scheduled", { expiresIn, inSeconds: Math.round(delay / 1000) });
    this.refreshTimer = this.st(() => void this.refresh(false, "timer"), delay);
  }

  async refresh(isRetry: boolean, trigger: Trigger): Promise<void> {
    this.cancelTimers();
    this.dueAt = null;
    const epoch = this.epoch;
    this.deps.log("refresh start", { trigger, isRetry });
    try {
      const view = await this.deps.ensureFresh();
      if (!this.running || epoch !== this.epoch) return;
      if (view) {
        const must = this.demandFor(view, false);
        this.set({ user: view.user, mustSetPassword: must, isLocked: false });
        const delay = refreshDelayMs(view.expires_in, this.marginSeconds);
        this.dueAt = this.now() + delay;
        this.deps.log("refresh ok", { trigger, expiresIn: view.expires_in, nextInSeconds: Math.round(delay / 1000) });
        this.refreshTimer = this.st(() => void this.refresh(false, "timer"), delay);
        return;
      }
      if (!isRetry) {
        this.deps.log("refresh returned no session; retrying in 5s", { trigger });
        this.retryTimer = this.st(() => void this.refresh(true, trigger), RETRY_DELAY_MS);
        return;
      }
      const locked = await this.deps.isLocked();
      if (!this.running || epoch !== this.epoch) return;
      this.deps.log("refresh failed twice - signing out", { trigger, locked });
      if (!locked) this.deps.demand.clear();
      this.set({ user: null, isLocked: locked, mustSetPassword: false });
    } catch (err) {
      if (!this.running || epoch !== this.epoch) return;
      if (isRetry) {
        this.deps.log("refresh threw twice - signing out", { trigger, err: String(err) });
        this.set({ user: null, isLocked: false, mustSetPassword: false });
      } else {
        this.deps.log("refresh threw; retrying in 5s", { trigger, err: String(err) });
        this.retryTimer = this.st(() => void this.refresh(true, trigger), RETRY_DELAY_MS);
      }
    }
  }

  /** Runs an overdue refresh now; does nothing before the due time or without one. */
  catchUp(trigger: Trigger): void {
    if (this.dueAt === null) return;
    const now = this.now();
    if (now < this.dueAt) return;
    this.deps.log("scheduled refresh is overdue - running it now", {
      trigger,
      overdueSeconds: Math.round((now - this.dueAt) / 1000),
    });
    void this.refresh(false, trigger);
  }

  resumeSignal(trigger: Trigger): void {
    const now = this.now();
    if (this.lastResumeAt !== 0 && now - this.lastResumeAt < RESUME_DEBOUNCE_MS) return;
    this.lastResumeAt = now;
    this.deps.log("resume signal", { trigger });
    this.catchUp(trigger);
  }

  private watchdogTick(): void {
    const now = this.now();
    const gap = now - this.lastWatchdogTick;
    this.lastWatchdogTick = now;
    if (gap > SUSPENSION_THRESHOLD_MS) {
      this.deps.log("detected suspension: watchdog gap far exceeded its interval", {
        gapSeconds: Math.round(gap / 1000),
        intervalSeconds: WATCHDOG_INTERVAL_MS / 1000,
      });
    }
    this.catchUp("watchdog");
  }

  /** The session check of start-up and of refreshSession. */
  async checkSession(atStart = false): Promise<void> {
    const epoch = this.epoch;
    const view = await this.deps.ensureFresh();
    if (!this.running) return;
    if (atStart) this.set({ isLoading: false });
    if (epoch !== this.epoch) return;
    if (view) {
      const must = this.demandFor(view, false);
      this.set({ user: view.user, mustSetPassword: must, isLocked: false });
      this.schedule(view.expires_in);
      return;
    }
    this.cancelTimers();
    this.dueAt = null;
    let locked = false;
    try {
      locked = await this.deps.isLocked();
    } catch {
      locked = false;
    }
    if (!this.running || epoch !== this.epoch) return;
    this.set({ user: null, isLocked: locked, mustSetPassword: false });
  }
}

/** Logging behind the "tavro:auth-debug" switch, read at every call. */
export function authLog(message: string, data?: Record<string, unknown>): void {
  let on = false;
  try {
    on = localStorage.getItem("tavro:auth-debug") === "1";
  } catch {
    on = false;
  }
  if (!on) return;
  const line = `[auth ${new Date().toISOString()}] ${message}`;
  if (data) console.info(line, data);
  else console.info(line);
}

export const PASSWORD_DEMAND_KEY = "tavro.passwordChangeDemand";

export const localPasswordDemand: PasswordDemandStore = {
  has(userId) {
    try {
      return localStorage.getItem(PASSWORD_DEMAND_KEY) === userId;
    } catch {
      return false;
    }
  },
  set(userId) {
    try {
      localStorage.setItem(PASSWORD_DEMAND_KEY, userId);
    } catch {
      // Only the memory of the demand across a reload is lost.
    }
  },
  clear() {
    try {
      localStorage.removeItem(PASSWORD_DEMAND_KEY);
    } catch {
      // as above
    }
  },
};
