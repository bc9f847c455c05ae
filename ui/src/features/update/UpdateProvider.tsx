// The application's update state for every screen: one background check per page load (held
// back after failures), manual checks, automatic or asked installation with progress, and the
// restart. Only the back-off record and the automatic-installation setting outlive the page.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useWorkChanges } from "@/hooks/useWork";
import { startWork, workRuns } from "@/lib/work";
import { Channel } from "@/lib/ipc";
import {
  processRestart,
  updaterCheck,
  updaterDownloadAndInstall,
  type DownloadEvent,
  type FoundUpdate,
} from "@/lib/commands/update";
import { errorMessage } from "@/lib/errors";
import {
  INITIAL_CHECK_STATE,
  isCheckDue,
  progressPercent,
  readAutoInstall,
  readCheckState,
  recordCheckFailure,
  writeAutoInstall,
  writeCheckState,
} from "./checkState";

export type UpdateStatus =
  "idle" | "checking" | "available" | "current" | "installing" | "ready" | "error" | "unconfigured";

export interface Update extends FoundUpdate {
  available: true;
}

export interface AppUpdateValue {
  status: UpdateStatus;
  update: Update | null;
  progress: number | null;
  error: string | null;
  skippedByBackoff: boolean;
  autoInstall: boolean;
  setAutoInstall(on: boolean): void;
  checkNow(): Promise<void>;
  install(opts: InstallOptions): Promise<void>;
  restartNow(): Promise<void>;
}

export interface InstallOptions {
  relaunchAfter: boolean;
}

// A check and an installation are work by key: every control that starts one (the about tab, the
// badge's dialog, the out-of-date screen) is busy while it runs, whoever started it (a background
// check, an automatic installation), and a press meanwhile does nothing. Both install buttons
// start the one installation.
const UPDATE_KEY = ["update"];
const CHECK_KEY = [...UPDATE_KEY, "check"];
const INSTALL_KEY = [...UPDATE_KEY, "install"];

// The host name that an unconfigured build's release feeds point at (config/updater-placeholder-host).
export const PLACEHOLDER_RELEASE_HOST: string =
  import.meta.env.VITE_TAVRO_UPDATER_PLACEHOLDER_HOST ?? "updates.tavro.invalid";

const UpdateContext = createContext<AppUpdateValue | null>(null);
// The page's client, where the update's work runs: the application's, not a session's.
const UpdateClient = createContext<QueryClient | null>(null);

function failureText(e: unknown): string {
  return errorMessage(e) || String(e);
}

export function UpdateProvider({ children }: { children: ReactNode }) {
  // Answers that arrive after the provider is gone change nothing: React drops state updates
  // of an unmounted component.
  const [status, setStatusState] = useState<UpdateStatus>("idle");
  const [update, setUpdateState] = useState<Update | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [skippedByBackoff, setSkipped] = useState(false);
  const [autoInstall, setAutoInstallState] = useState(readAutoInstall);
  const qc = useQueryClient();
  // What the actions read between renders.
  const statusRef = useRef<UpdateStatus>("idle");
  const updateRef = useRef<Update | null>(null);
  const autoInstallRef = useRef(autoInstall);

  const setStatus = useCallback((s: UpdateStatus) => {
    statusRef.current = s;
    setStatusState(s);
  }, []);

  const runInstall = useCallback(
    async ({ relaunchAfter }: InstallOptions) => {
      const u = updateRef.current;
      if (!u) return;
      setStatus("installing");
      setError(null);
      setProgress(null);
      let received = 0;
      let total = 0;
      const channel = new Channel<DownloadEvent>((msg) => {
        if (msg.event === "Started") {
          total = msg.data?.contentLength ?? 0;
          setProgress(total > 0 ? 0 : null);
        } else if (msg.event === "Progress") {
          received += msg.data?.chunkLength ?? 0;
          if (total > 0) setProgress(progressPercent(received, total));
        } else if (msg.event === "Finished") {
          setProgress(100);
        }
      });
      try {
        await updaterDownloadAndInstall(u.rid, channel);
        setStatus("ready");
        setProgress(100);
        if (relaunchAfter) await processRestart();
      } catch (e) {
        setStatus("error");
        setError(failureText(e));
      } finally {
        channel.close();
      }
    },
    [setStatus],
  );
  const installWork = useMemo(() => ({ key: INSTALL_KEY, run: runInstall }), [runInstall]);
  const install = useCallback(
    async (opts: InstallOptions) => {
      if (updateRef.current) await startWork(qc, installWork, opts);
    },
    [qc, installWork],
  );

  // A found update installs without asking while automatic installation is on (a failed
  // automatic installation is not retried by itself).
  const installIfAutomatic = useCallback(() => {
    if (autoInstallRef.current && statusRef.current === "available" && updateRef.current)
      void install({ relaunchAfter: false });
  }, [install]);

  const check = useCallback(
    async (background: boolean) => {
      setStatus("checking");
      setError(null);
      setSkipped(false);
      try {
        const found = await updaterCheck();
        writeCheckState(INITIAL_CHECK_STATE);
        updateRef.current = found ? { ...found, available: true } : null;
        setUpdateState(updateRef.current);
        setStatus(found ? "available" : "current");
      } catch (e) {
        recordCheckFailure(Date.now());
        const text = failureText(e);
        if (background) {
          console.debug("Background update check failed:", e);
          setStatus("idle");
        } else if (text.toLowerCase().includes(PLACEHOLDER_RELEASE_HOST.toLowerCase())) {
          setStatus("unconfigured");
          setError(null);
        } else {
          setStatus("error");
          setError(text);
        }
      }
    },
    [setStatus],
  );
  // The installation that a check may start is not part of the check.
  const checkWork = useMemo(
    () => ({ key: CHECK_KEY, run: check, onSettled: installIfAutomatic }),
    [check, installIfAutomatic],
  );
  const runCheck = useCallback(
    async (background: boolean) => {
      if (background && !isCheckDue(readCheckState(), Date.now())) {
        setSkipped(true);
        return;
      }
      await startWork(qc, checkWork, background);
    },
    [qc, checkWork],
  );

  const checkNow = useCallback(() => runCheck(false), [runCheck]);

  const restartNow = useCallback(async () => {
    try {
      await processRestart();
    } catch (e) {
      setStatus("error");
      setError(failureText(e));
    }
  }, [setStatus]);

  const setAutoInstall = useCallback(
    (on: boolean) => {
      writeAutoInstall(on);
      autoInstallRef.current = on;
      setAutoInstallState(on);
      installIfAutomatic();
    },
    [installIfAutomatic],
  );

  // One background check per page load; the timer keeps a remount (development's strict
  // mode) from starting a second one.
  useEffect(() => {
    const t = setTimeout(() => void runCheck(true), 0);
    return () => clearTimeout(t);
  }, [runCheck]);

  const value = useMemo(
    () => ({
      status,
      update,
      progress,
      error,
      skippedByBackoff,
      autoInstall,
      setAutoInstall,
      checkNow,
      install,
      restartNow,
    }),
    [status, update, progress, error, skippedByBackoff, autoInstall, setAutoInstall, checkNow, install, restartNow],
  );
  return (
    <UpdateClient.Provider value={qc}>
      <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>
    </UpdateClient.Provider>
  );
}

export function useAppUpdate(): AppUpdateValue {
  const ctx = useContext(UpdateContext);
  if (!ctx) throw new Error("useAppUpdate must be used within an UpdateProvider");
  return ctx;
}

/** Whether a check and an installation run, for a control that starts one: busy wherever drawn. */
export function useUpdateWork(): { checking: boolean; installing: boolean } {
  const qc = useContext(UpdateClient);
  if (!qc) throw new Error("useUpdateWork must be used within an UpdateProvider");
  useWorkChanges(UPDATE_KEY, qc);
  return { checking: workRuns(qc, CHECK_KEY), installing: workRuns(qc, INSTALL_KEY) };
}
