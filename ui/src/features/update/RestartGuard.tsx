// Every way the interface restarts into an update asks first while a chat answer is still
// being written: the restart would discard it.
import { useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/components/ui/dialog";
import { DialogHeading } from "@/components/ui/dialog-form";
import { useIsChatStreaming } from "@/lib/chatStreaming";
import { useAppUpdate } from "./UpdateProvider";

export interface RestartGuard {
  /** Restart into an installed update, asking first while an answer streams. */
  requestRestart: () => void;
  /** Install, then restart, asking first while an answer streams. */
  requestUpdateAndRestart: () => void;
  /** The question itself; render it once beside the controls that use the guard. */
  dialog: ReactNode;
}

export function useRestartGuard(): RestartGuard {
  const up = useAppUpdate();
  const streaming = useIsChatStreaming();
  const [open, setOpen] = useState(false);
  const ready = up.status === "ready";

  const requestRestart = () => {
    if (streaming) setOpen(true);
    else void up.restartNow();
  };
  const requestUpdateAndRestart = () => {
    if (streaming) setOpen(true);
    else void up.install({ relaunchAfter: true });
  };

  const dialog = (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogContent>
        <DialogHeading
          title="A response is still streaming"
          description="Restarting now will discard the reply currently being written. It cannot be recovered."
        />
        <DialogFooter>
          <Button variant="outline" onClick={() => setOpen(false)}>
            Keep writing
          </Button>
          <Button
            variant="outline"
            onClick={() => {
              setOpen(false);
              void up.install({ relaunchAfter: false });
            }}
          >
            Install on next restart
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              setOpen(false);
              if (ready) void up.restartNow();
              else void up.install({ relaunchAfter: true });
            }}
          >
            Discard and restart
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );

  return { requestRestart, requestUpdateAndRestart, dialog };
}
