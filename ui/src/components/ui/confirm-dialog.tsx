// A question before a destructive action: its error line, Cancel, and the action's busy label.
import type { ReactNode } from "react";
import { Button } from "./button";
import { Dialog, DialogContent, DialogFooter } from "./dialog";
import { DialogHeading } from "./dialog-form";
import { ErrorLine } from "./notice";
import { BusyLabel } from "./spinner";

export function ConfirmDialog({
  open,
  title,
  description,
  error,
  action,
  busyText = action,
  busy = false,
  cancelText = "Cancel",
  hideClose,
  openerGoes,
  onConfirm,
  onCancel,
  onDismiss,
}: {
  open: boolean;
  title: string;
  description: ReactNode;
  error?: string | null;
  action: string;
  busyText?: string;
  busy?: boolean;
  cancelText?: string;
  /** No close control: the question asks for one of its two answers. */
  hideClose?: boolean;
  /** The action removed the control that opened the question: the focus goes beside it. */
  openerGoes?: boolean;
  onConfirm: () => void;
  /** The cancel button pressed. */
  onCancel: () => void;
  /** Closed any other way (Escape, the close control, a click outside); ignored while busy. */
  onDismiss: () => void;
}) {
  return (
    <Dialog open={open} onOpenChange={(o) => !o && !busy && onDismiss()}>
      <DialogContent hideClose={hideClose} openerGoes={openerGoes}>
        <DialogHeading title={title} description={description} />
        <ErrorLine>{error}</ErrorLine>
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={onCancel}>
            {cancelText}
          </Button>
          <Button variant="destructive" busy={busy} onClick={onConfirm}>
            <BusyLabel busy={busy} busyText={busyText}>
              {action}
            </BusyLabel>
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
