// The update rows of the settings dialog's about tab: the automatic-installation switch, the
// status of the last check with its "Check" button, the release notes and the install buttons.
import type { ReactNode } from "react";
import { CircleCheck, CircleDot, Download, RefreshCw } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { statusLine, type StatusIcon } from "./statusLine";
import { useRestartGuard } from "./RestartGuard";
import { useAppUpdate, useUpdateWork } from "./UpdateProvider";

const ICONS: Record<StatusIcon, ReactNode> = {
  spinner: <Spinner />,
  done: <CircleCheck className="size-4 text-live" />,
  failed: <CircleDot className="size-4 text-destructive" />,
  unconfigured: <CircleDot className="size-4 text-muted-foreground" />,
  download: <Download className="size-4" />,
  unchecked: <RefreshCw className="size-4 text-muted-foreground" />,
};

export function UpdateRows() {
  const up = useAppUpdate();
  const work = useUpdateWork();
  const guard = useRestartGuard();
  const { status, update, autoInstall } = up;
  const installing = status === "installing";
  const line = statusLine(up);
  const showCheck = !installing && status !== "ready" && status !== "unconfigured";
  const showNotes = update?.body && status !== "ready";
  const showButtons = update !== null && (status === "ready" || !autoInstall || status === "error");

  return (
    <div className="space-y-3">
      <div className="divide-y rounded-xl border">
        {status !== "unconfigured" && (
          <div className="flex items-center gap-4 px-4 py-3">
            <div className="min-w-0 flex-1">
              <label htmlFor="auto-update" className="text-sm font-medium">
                Install updates automatically
              </label>
              <p id="auto-update-hint" className="text-sm text-muted-foreground">
                Downloads in the background and takes effect next time you open Tavro. Never restarts on its own.
              </p>
            </div>
            <Switch
              id="auto-update"
              aria-describedby="auto-update-hint"
              checked={autoInstall}
              onCheckedChange={up.setAutoInstall}
            />
          </div>
        )}
        <div className="flex items-center gap-3 px-4 py-3" data-testid="update-status">
          <span className="shrink-0" aria-hidden>
            {ICONS[line.icon]}
          </span>
          <div className="min-w-0 flex-1" role="status">
            <p className="text-sm font-medium">{line.text}</p>
            {line.detail && <p className="break-words text-sm text-muted-foreground">{line.detail}</p>}
          </div>
          {showCheck && (
            <Button variant="outline" size="sm" busy={work.checking} onClick={() => void up.checkNow()}>
              <RefreshCw /> Check
            </Button>
          )}
        </div>
      </div>
      {showNotes && (
        <div className="space-y-1.5">
          <p className="text-sm font-medium">What&apos;s new in {update.version}</p>
          <div className="max-h-28 overflow-y-auto whitespace-pre-wrap rounded-lg border bg-muted/40 px-3 py-2 text-xs">
            {update.body}
          </div>
        </div>
      )}
      {showButtons && (
        <div className="flex flex-wrap justify-end gap-2">
          {status === "ready" ? (
            <Button onClick={guard.requestRestart}>
              <RefreshCw /> Restart now
            </Button>
          ) : (
            <>
              <Button
                variant="outline"
                busy={work.installing}
                onClick={() => void up.install({ relaunchAfter: false })}
              >
                <Download /> {installing ? "Installing…" : "Install on next restart"}
              </Button>
              <Button busy={work.installing} onClick={guard.requestUpdateAndRestart}>
                <Download /> Install and restart
              </Button>
            </>
          )}
        </div>
      )}
      {guard.dialog}
    </div>
  );
}
