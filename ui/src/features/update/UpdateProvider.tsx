// The application's update state as the start-up gate needs it: a manual check, installing a
// found release with progress, and restarting. The background check with its back-off,
// automatic installation and the update badge come with the signed-in application frame.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";
import { Channel, invoke } from "@/lib/ipc";
import { errorMessage } from "@/lib/errors";

export type UpdateStatus =
  "idle" | "checking" | "available" | "current" | "installing" | "ready" | "error" | "unconfigured";

export interface Update {
  rid: number;
  available: true;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

export interface AppUpdateValue {
  status: UpdateStatus;
  update: Update | null;
  progress: number | null;
  error: string | null;
  checkNow(): Promise<void>;
  install(opts: { relaunchAfter: boolean }): Promise<void>;
  restartNow(): Promise<void>;
}

// The host name that an unconfigured build's release feeds point at.
export const PLACEHOLDER_RELEASE_HOST: string =
  (import.meta.env.VITE_TAVRO_UPDATER_PLACEHOLDER_HOST as string | undefined) ?? "updates.invalid";

type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished" };

const UpdateContext = createContext<AppUpdateValue | null>(null);

function failureText(e: unknown): string {
  return errorMessage(e) || String(e);
}

export function UpdateProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<UpdateStatus>("idle");
  const [update, setUpdate] = useState<Update | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const checking = useRef(false);
  const updateRef = useRef<Update | null>(null);

  const checkNow = useCallback(async () => {
    if (checking.current) return;
    checking.current = true;
    setStatus("checking");
    setError(null);
    try {
      const found = await invoke<Omit<Update, "available"> | null>("plugin:updater|check", {});
      const next = found ? { ...found, available: true as const } : null;
      updateRef.current = next ?? updateRef.current;
      if (next) setUpdate(next);
      setStatus(next ? "available" : "current");
    } catch (e) {
      const text = failureText(e);
      if (text.toLowerCase().includes(PLACEHOLDER_RELEASE_HOST.toLowerCase())) {
        setStatus("unconfigured");
        setError(null);
      } else {
        setStatus("error");
        setError(text);
      }
    } finally {
      checking.current = false;
    }
  }, []);

  const restartNow = useCallback(async () => {
    try {
      await invoke("plugin:process|restart");
    } catch (e) {
      setStatus("error");
      setError(failureText(e));
    }
  }, []);

  const install = useCallback(async ({ relaunchAfter }: { relaunchAfter: boolean }) => {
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
        if (total > 0) setProgress(Math.min(100, Math.round((received / total) * 100)));
      } else if (msg.event === "Finished") {
        setProgress(100);
      }
    });
    try {
      await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: u.rid });
      setStatus("ready");
      setProgress(100);
      if (relaunchAfter) await invoke("plugin:process|restart");
    } catch (e) {
      setStatus("error");
      setError(failureText(e));
    } finally {
      channel.close();
    }
  }, []);

  const value = useMemo(
    () => ({ status, update, progress, error, checkNow, install, restartNow }),
    [status, update, progress, error, checkNow, install, restartNow],
  );
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>;
}

export function useAppUpdate(): AppUpdateValue {
  const ctx = useContext(UpdateContext);
  if (!ctx) throw new Error("useAppUpdate must be used within an UpdateProvider");
  return ctx;
}
