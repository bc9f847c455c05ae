// The parts every question and form dialog has: its heading, the form that Enter submits, Cancel and submit.
import { useContext } from "react";
import type * as React from "react";
import { Button } from "./button";
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "./dialog";
import { FieldsBusy } from "./fields-busy";
import { BusyLabel } from "./spinner";

export function DialogHeading({ title, description }: { title: React.ReactNode; description: React.ReactNode }) {
  return (
    <DialogHeader>
      <DialogTitle>{title}</DialogTitle>
      <DialogDescription>{description}</DialogDescription>
    </DialogHeader>
  );
}

/**
 * A dialog's form under its heading; submitting it (Enter included) calls `onSubmit`, which decides
 * whether it may. While `busy` (the form is being sent) its fields are read-only and its footer busy.
 */
export function DialogForm({
  title,
  description,
  busy = false,
  onSubmit,
  children,
  ...props
}: Omit<React.FormHTMLAttributes<HTMLFormElement>, "onSubmit" | "title"> & {
  title: React.ReactNode;
  description: React.ReactNode;
  busy?: boolean;
  onSubmit: () => void;
}) {
  return (
    <FieldsBusy.Provider value={busy}>
      <form
        className="space-y-4"
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit();
        }}
        {...props}
      >
        <DialogHeading title={title} description={description} />
        {children}
      </form>
    </FieldsBusy.Provider>
  );
}

/**
 * "Cancel" and the form's submit button, whose label turns into a spinner and `busyText` while the
 * form is sent (`busy`, by default the form's); meanwhile it keeps the focus and takes no second
 * press.
 */
export function DialogFormFooter({
  onCancel,
  cancelDisabled,
  submitDisabled,
  busy: own,
  busyText,
  children,
}: {
  onCancel: () => void;
  cancelDisabled?: boolean;
  submitDisabled: boolean;
  busy?: boolean;
  busyText: string;
  children: React.ReactNode;
}) {
  const formBusy = useContext(FieldsBusy);
  const busy = own ?? formBusy;
  return (
    <DialogFooter>
      <Button type="button" variant="outline" disabled={cancelDisabled} onClick={onCancel}>
        Cancel
      </Button>
      <Button type="submit" busy={busy} disabled={submitDisabled}>
        <BusyLabel busy={busy} busyText={busyText}>
          {children}
        </BusyLabel>
      </Button>
    </DialogFooter>
  );
}
