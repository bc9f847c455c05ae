import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { KeyRound } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Label } from "@/components/ui/label";
import { meQuery } from "@/lib/commands/account";
import { formatLongDate, parseDate } from "@/lib/dates";
import { PasswordInput } from "./PasswordInput";
import { NewPasswordFields } from "./NewPasswordFields";
import { usePasswordChange } from "./usePasswordChange";

function lastChanged(text: string | null | undefined): string | null {
  return text && parseDate(text) ? formatLongDate(text) : null;
}

/** The password row of the profile page and the settings dialog, with its change form. */
export function PasswordChangeCard() {
  const me = useQuery(meQuery);
  const [open, setOpen] = useState(false);
  const { current, setCurrent, busy, error, problem, change, reset, fields } = usePasswordChange();

  const close = () => {
    setOpen(false);
    reset();
  };

  const canChange = !busy && current !== "" && problem === null;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (canChange) await change();
  };

  const changed = lastChanged(me.data?.password_set_at);
  return (
    <div className="rounded-xl border">
      <div className="flex items-center gap-3 p-4">
        <KeyRound className="size-4 text-muted-foreground" aria-hidden />
        <div className="min-w-0 flex-1">
          <p className="text-sm font-medium">Password</p>
          <p className="text-xs text-muted-foreground">
            {changed ? `Last changed ${changed}` : "Used to sign in to this Tavro One"}
          </p>
        </div>
        <Button variant="outline" size="sm" disabled={busy} onClick={() => (open ? close() : setOpen(true))}>
          {open ? "Cancel" : "Change"}
        </Button>
      </div>
      {open && (
        <form onSubmit={submit} className="space-y-4 border-t p-4">
          <div className="space-y-2">
            <Label htmlFor="card-current-password">Current password</Label>
            <PasswordInput
              id="card-current-password"
              placeholder="Enter your current password"
              autoComplete="current-password"
              value={current}
              disabled={busy}
              onChange={(e) => setCurrent(e.target.value)}
            />
          </div>
          <NewPasswordFields ids={{ next: "card-new-password", confirm: "card-confirm-password" }} {...fields} />
          <p className="text-xs text-muted-foreground">
            This signs you out on every device, including this one - you will sign in again with the new password.
          </p>
          {error && (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          )}
          <div className="flex gap-2">
            <Button type="submit" disabled={!canChange}>
              {busy ? "Changing…" : "Change password"}
            </Button>
            <Button variant="outline" disabled={busy} onClick={close}>
              Cancel
            </Button>
          </div>
        </form>
      )}
    </div>
  );
}
