import { lazy, Suspense, useCallback, useEffect, useEffectEvent, useRef, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertTriangle } from "lucide-react";
import { useAuth } from "@/providers/AuthProvider";
import { useTheme } from "@/providers/ThemeProvider";
import { useAppUpdate } from "@/features/update/UpdateProvider";
import { BoxConnectScreen } from "@/features/connect/BoxConnectScreen";
import { SignInScreen } from "@/features/signin/SignInScreen";
import { Spinner } from "@/components/ui/spinner";
import { SessionToaster, Toaster, toast } from "@/components/ui/toaster";
import { BOX_CURRENT_KEY, META_VERSION_KEY, boxClear, boxCurrentOrNullQuery, type BoxView } from "@/lib/commands/box";
import { CAPABILITIES_KEY } from "@/lib/commands/auth";
import { totpEnroll, type TotpEnrollment } from "@/lib/commands/account";
import { errorCode } from "@/lib/errors";
import { listen } from "@/lib/ipc";
import { OnboardingFrame, type Step } from "@/components/onboarding/OnboardingFrame";
import { FrameBadgeProvider } from "@/components/onboarding/FrameBadge";
import { UpdateBadge } from "@/features/update/UpdateBadge";
import { SessionHome } from "@/providers/SessionHome";
import type { SessionClient } from "@/lib/session";
import { useVersionVerdict } from "./useVersionVerdict";

const OutdatedAppScreen = lazy(() => import("./OutdatedAppScreen"));
const ForcedPasswordChange = lazy(() => import("@/features/password/ForcedPasswordChange"));
const TwoFactorSetup = lazy(() => import("@/features/twofactor/TwoFactorSetup"));

type EnrolmentCheck = { kind: "pending" } | { kind: "required"; enrollment: TotpEnrollment } | { kind: "not_required" };

/**
 * Starts the authenticator set-up once per sign-in for users who have none yet, asked through
 * the session's own client: an answer that comes after its session ended is nobody's.
 */
function useEnrolmentCheck(
  session: SessionClient | null,
  mustSetPassword: boolean,
  refreshSession: () => Promise<void>,
) {
  const [check, setCheck] = useState<EnrolmentCheck>({ kind: "pending" });
  const checked = useRef<SessionClient | null>(null);
  const generation = useRef(0);
  // Each sign-in's check starts from "pending" (state adjusted while rendering).
  const [checkedFor, setCheckedFor] = useState(session);
  if (checkedFor !== session) {
    setCheckedFor(session);
    setCheck({ kind: "pending" });
  }
  // Only the session and the password demand restart the check.
  const refresh = useEffectEvent(refreshSession);

  useEffect(() => {
    const gen = ++generation.current;
    if (session === null) {
      checked.current = null;
      return;
    }
    if (mustSetPassword || checked.current === session) return;
    checked.current = session;
    let finished = false;
    void (async () => {
      const attempt = async (): Promise<{ ok: TotpEnrollment } | { err: unknown }> => {
        try {
          return { ok: await totpEnroll(session) };
        } catch (err) {
          return { err };
        }
      };
      let result = await attempt();
      if (gen !== generation.current) return;
      if ("err" in result && errorCode(result.err) === "unauthorized") {
        try {
          await refresh();
        } catch {
          // the second attempt decides
        }
        if (gen !== generation.current) return;
        result = await attempt();
        if (gen !== generation.current) return;
      }
      finished = true;
      setCheck("ok" in result ? { kind: "required", enrollment: result.ok } : { kind: "not_required" });
    })();
    // A check whose answer will be dropped did not happen: let the next run start it again.
    return () => {
      if (!finished) checked.current = null;
    };
  }, [session, mustSetPassword]);

  return { check, done: useCallback(() => setCheck({ kind: "not_required" }), []) };
}

/** Answers the menu's "Check for Updates…" with a check and one toast about its outcome. */
function UpdateCheckListener() {
  const up = useAppUpdate();
  const asked = useRef(false);
  const checkNow = up.checkNow;

  useEffect(
    () =>
      listen("check-for-updates", () => {
        asked.current = true;
        void checkNow();
      }),
    [checkNow],
  );

  useEffect(() => {
    if (!asked.current) return;
    if (up.status === "checking" || up.status === "idle" || up.status === "installing") return;
    asked.current = false;
    if (up.status === "current") toast.success("Tavro is up to date");
    else if (up.status === "unconfigured") toast("Updates are not configured for this build");
    else if (up.status === "error") toast.error(up.error || "Could not check for updates");
  }, [up.status, up.error]);

  return null;
}

const CONTROLS =
  'input:not([disabled]):not([type=hidden]), textarea:not([disabled]), button:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

/**
 * When the gate shows another screen (signed out, the box forgotten, signed in), the control that
 * had the focus is gone with the old one. A screen that places the focus itself (a field that
 * takes it) keeps it; otherwise, once the new screen shows, its first control takes it.
 */
function useScreenFocus(kind: string, holder: React.RefObject<HTMLDivElement | null>) {
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    // The application places the focus itself (the shell lands it on the page shown).
    if (kind === "app" || kind === "loading") return;
    const until = performance.now() + 3000;
    let frame = 0;
    const tick = () => {
      const el = document.activeElement;
      if (el && el !== document.body && el.isConnected) return;
      const target = holder.current?.querySelector<HTMLElement>(CONTROLS);
      if (target) target.focus();
      else if (performance.now() < until) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [kind, holder]);
}

/** The gate's waiting screen: a spinner in the pre-app frame, so the badge slot stays in place. */
function FrameSpinner() {
  return (
    <OnboardingFrame>
      <div className="flex h-[60vh] items-center justify-center" aria-busy="true">
        <Spinner className="size-6 text-muted-foreground" label="Loading" />
      </div>
    </OnboardingFrame>
  );
}

export function AppGate({ children }: { children: ReactNode }) {
  const auth = useAuth();
  const { resolved } = useTheme();
  const qc = useQueryClient();
  const { isLoading, isAuthenticated, mustSetPassword, refreshSession, logout, client } = auth;

  const boxQuery = useQuery(boxCurrentOrNullQuery);
  const box = boxQuery.data;
  const verdict = useVersionVerdict(box);
  const { check, done } = useEnrolmentCheck(client, mustSetPassword, refreshSession);

  const setBox = useCallback(
    (next: BoxView | null) => {
      // A version answer belongs to the box it came from.
      qc.removeQueries({ queryKey: META_VERSION_KEY });
      qc.setQueryData(BOX_CURRENT_KEY, next);
    },
    [qc],
  );

  const forgetBox = useCallback(async () => {
    try {
      await boxClear();
    } catch {
      // box_clear does not fail; the screen moves on regardless
    }
    setBox(null);
  }, [setBox]);

  const onConnected = useCallback(
    (next: BoxView) => {
      setBox(next);
      void qc.invalidateQueries({ queryKey: CAPABILITIES_KEY });
      void refreshSession();
    },
    [qc, setBox, refreshSession],
  );

  let screen: ReactNode;
  let kind: string;
  if (isLoading || box === undefined) {
    kind = "loading";
    screen = <FrameSpinner />;
  } else if (box === null) {
    kind = "connect";
    screen = (
      <OnboardingFrame step={1}>
        <BoxConnectScreen onConnected={onConnected} />
      </OnboardingFrame>
    );
  } else if (verdict.action === "block") {
    kind = "outdated";
    screen = (
      <OutdatedAppScreen
        verdict={verdict}
        onDifferentBox={async () => {
          if (isAuthenticated) {
            try {
              await logout();
            } catch {
              // forgetting the box ends the native session anyway
            }
          }
          await forgetBox();
        }}
      />
    );
  } else if (isAuthenticated && mustSetPassword) {
    kind = "password";
    screen = <ForcedPasswordChange />;
  } else if (isAuthenticated && check.kind === "pending") {
    kind = "loading";
    screen = <FrameSpinner />;
  } else if (isAuthenticated && check.kind === "required") {
    kind = "two-factor";
    const onStepClick = async (step: Step) => {
      if (step === 1) {
        try {
          await logout();
        } catch {
          // forgetting the box ends the native session anyway
        }
        await forgetBox();
        return;
      }
      try {
        await logout();
      } catch {
        // a failed sign-out leaves the set-up in place
      }
    };
    screen = <TwoFactorSetup enrollment={check.enrollment} onDone={done} onStepClick={onStepClick} />;
  } else if (isAuthenticated) {
    kind = "app";
    screen = (
      // The window's height, shared by the banner and the shell below it: with the banner shown
      // the shell is shorter, never pushed past the window's edge.
      <div className="flex h-screen flex-col overflow-hidden">
        {verdict.action === "warn" && (
          <div
            role="status"
            className="flex shrink-0 items-center gap-2 border-b border-warning/40 bg-warning/15 px-4 py-2 text-sm"
          >
            <AlertTriangle className="size-4 shrink-0 text-warning-strong" aria-hidden />
            <span>
              This app ({verdict.appVersion}) is older than the version your Tavro One expects ({verdict.minVersion}).
              Some features may not work correctly until you update.
            </span>
          </div>
        )}
        {children}
      </div>
    );
  } else {
    kind = "sign-in";
    screen = <SignInScreen onForgetBox={forgetBox} />;
  }
  const holder = useRef<HTMLDivElement>(null);
  useScreenFocus(kind, holder);

  return (
    <>
      <Toaster theme={resolved} />
      {/* The signed-in session's notices, gone with it. */}
      {client && <SessionToaster key={client.id} id={client.toasterId} theme={resolved} />}
      <UpdateCheckListener />
      {/* The floating update badge of the pre-app screens (the application shows its own). */}
      <FrameBadgeProvider badge={<UpdateBadge openWhenAvailable />}>
        <div ref={holder} className="contents">
          <Suspense fallback={<FrameSpinner />}>
            {/* A signed-in screen draws in its session's own home, made anew for each sign-in. */}
            {client !== null && kind !== "loading" && kind !== "connect" && kind !== "outdated" ? (
              <SessionHome key={client.id} session={client}>
                {screen}
              </SessionHome>
            ) : (
              screen
            )}
          </Suspense>
        </div>
      </FrameBadgeProvider>
    </>
  );
}
