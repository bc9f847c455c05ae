// The pill that announces a found update, with the update dialog and the dialog that asks
// before a restart would cut off a streaming answer.
import { useState } from "react";
import { CircleArrowUp } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Notice } from "@/components/ui/notice";
import { Dialog, DialogContent, DialogFooter } from "@/components/ui/dialog";
import { DialogHeading } from "@/components/ui/dialog-form";
import { cn } from "@/lib/utils";
import { useRestartGuard } from "./RestartGuard";
import { useAppUpdate, useUpdateWork, type AppUpdateValue } from "./UpdateProvider";

function pillLabel(status: AppUpdateValue["status"], progress: number | null): string {
  if (status === "ready") return "ready - restart to finish";
  if (status === "installing") return progress === null ? "downloading…" : `downloading ${progress}%`;
  return "available";
}

export function UpdateBadge({ openWhenAvailable = false }: { openWhenAvailable?: boolean }) {
  const up = useAppUpdate();
  const work = useUpdateWork();
  const guard = useRestartGuard();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const { status, update, progress, error } = up;

  const installing = status === "installing";
  const ready = status === "ready";
  const open = dialogOpen || (openWhenAvailable && status === "available" && update !== null && !dismissed);

  if (!update) return null;
  if (dismissed && !dialogOpen && !installing && !ready) return null;

  const { requestRestart, requestUpdateAndRestart } = guard;
  const later = () => {
    setDialogOpen(false);
    setDismissed(true);
  };

  return (
    <>
      <button
        type="button"
        disabled={installing}
        onClick={() => (ready ? requestRestart() : setDialogOpen(true))}
        title={ready ? `Restart to finish updating to ${update.version}` : `Version ${update.version} is available`}
        className="group inline-flex h-7 items-center rounded-full border border-border bg-background px-2.5 text-xs text-foreground shadow-xs hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-default"
      >
        <CircleArrowUp className={cn("size-3.5 shrink-0 text-primary", installing && "animate-pulse")} aria-hidden />
        <span className="ml-1.5 font-medium">{update.version}</span>
        <span
          className={cn(
            "overflow-hidden whitespace-nowrap transition-[max-width,opacity,margin] duration-200 motion-reduce:transition-none",
            installing
              ? "ml-1.5 max-w-64 opacity-100"
              : "ml-0 max-w-0 opacity-0 group-hover:ml-1.5 group-hover:max-w-64 group-hover:opacity-100 group-focus-visible:ml-1.5 group-focus-visible:max-w-64 group-focus-visible:opacity-100",
          )}
        >
          {pillLabel(status, progress)}
        </span>
      </button>

      <Dialog
        open={open}
        onOpenChange={(next) => {
          if (!next && !installing) setDialogOpen(false);
        }}
      >
        <DialogContent hideClose={installing}>
          <DialogHeading title="Update available" description="A new version of Tavro is available." />
          <p className="text-sm">
            Current: {update.currentVersion} → New: {update.version}
          </p>
          <div className="max-h-48 overflow-y-auto whitespace-pre-wrap rounded-lg border bg-muted/40 px-3 py-2 text-sm">
            {update.body ? update.body : "No release notes were published for this version."}
          </div>
          {installing && (
            <p role="status" className="text-sm text-muted-foreground">
              {progress === null ? "Downloading…" : `Downloading… ${progress}%`}
            </p>
          )}
          {ready && (
            <Notice tone="success" title="Ready to restart">
              The update is installed. Tavro will be running {update.version} after the next restart.
            </Notice>
          )}
          {status === "error" && (
            <Notice tone="destructive" title="Update failed" role="alert">
              <p>{error}</p>
              <p>Tavro is still running {update.currentVersion} and is safe to keep using.</p>
            </Notice>
          )}
          <DialogFooter>
            {ready ? (
              <>
                <Button variant="outline" onClick={later}>
                  Later
                </Button>
                <Button onClick={requestRestart}>Restart now</Button>
              </>
            ) : (
              <>
                <Button variant="outline" onClick={later} disabled={installing}>
                  Later
                </Button>
                <Button
                  variant="outline"
                  onClick={() => void up.install({ relaunchAfter: false })}
                  busy={work.installing}
                >
                  {status === "error" ? "Retry on next restart" : "Install on next restart"}
                </Button>
                <Button onClick={requestUpdateAndRestart} busy={work.installing}>
                  {status === "error" ? "Retry now" : "Update and restart"}
                </Button>
              </>
            )}
          </DialogFooter>
        </DialogContent>
      </Dialog>

      {guard.dialog}
    </>
  );
}
