// What the about tab's status row says about the update state: the first matching line wins.
import type { AppUpdateValue } from "./UpdateProvider";

export type StatusIcon = "spinner" | "done" | "failed" | "unconfigured" | "download" | "unchecked";

export interface StatusLine {
  icon: StatusIcon;
  text: string;
  detail: string | null;
}

type State = Pick<AppUpdateValue, "status" | "update" | "progress" | "error" | "autoInstall" | "skippedByBackoff">;

export function statusLine({ status, update, progress, error, autoInstall, skippedByBackoff }: State): StatusLine {
  const line = (icon: StatusIcon, text: string, detail: string | null = null) => ({ icon, text, detail });
  if (status === "installing") return line("spinner", progress === null ? "Downloading…" : `Downloading… ${progress}%`);
  if (status === "ready")
    return line("done", `Version ${update?.version ?? ""} installed`, "Takes effect after the next restart.");
  if (status === "checking") return line("spinner", "Checking for updates…");
  if (status === "error" && update)
    return line(
      "failed",
      "Update failed",
      `Tavro is still running ${update.currentVersion} and is safe to keep using.`,
    );
  if (status === "error") return line("failed", "Could not check for updates", error);
  if (status === "unconfigured") return line("unconfigured", "Updates are not configured for this build");
  if (update)
    return line(
      "download",
      `Version ${update.version} available`,
      autoInstall ? "This will install automatically." : null,
    );
  if (status === "current") return line("done", "Up to date");
  return line("unchecked", skippedByBackoff ? "Not checked recently" : "Not checked yet");
}
