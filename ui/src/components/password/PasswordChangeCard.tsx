import { useRef, useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { KeyRound } from "lucide-react";
import { busyField } from "@/components/onboarding/busy";
import { Button } from "@/components/ui/button";
import { Label } from "@/components/ui/label";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { meQuery } from "@/lib/commands/account";
import { useSessionClient } from "@/providers/SessionHome";
import { formatLongDate, parseDate } from "@/lib/dates";
import { PasswordInput } from "./PasswordInput";
import { NewPasswordFields } from "./NewPasswordFields";
import { usePasswordChange } from "./usePasswordChange";

function lastChanged(text: string | null | undefined): string | null {
  return text && parseDate(text) ? formatLongDate(text) : null;
}

const ERROR_ID = "card-password-error";

/** The password row of the profile page and the settings dialog, with its change form. */
export function PasswordChangeCard() {
  const me = useQuery(meQuery(useSessionClient()));
  const [open, setOpen] = useState(false);
  const { current, setCurrent, busy, error, errorField, failures, problem, change, reset, fields } =
    usePasswordChange();
  // While the change runs the fields and the submit button keep the focus (read-only, and no
  // second change); a refusal puts the focus on the field it is about.
  const currentRef = useRef<HTMLInputElement>(null);
  const nextRef = useRef<HTMLInputElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);
  useFocusAfterFailure(failures, errorField === "current" ? currentRef : nextRef);
  // A change that fails opens the form with its failure, on a card drawn since it was pressed too.
  const [shownFailures, setShownFailures] = useState(failures);
  if (failures !== shownFailures) {
    setShownFailures(failures);
    setOpen(true);
  }

  const close = () => {
    setOpen(false);
    reset();
  };

  const canChange = !busy && current !== "" && problem === null;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (canChange) change();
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
        {/* While a change runs the open form stays; a card drawn anew opens it, busy. */}
        <Button
          ref={toggleRef}
          variant="outline"
          size="sm"
          disabled={busy && open}
          onClick={() => (open ? close() : setOpen(true))}
        >
          {open ? "Cancel" : "Change"}
        </Button>
      </div>
      {open && (
        <form onSubmit={submit} className="space-y-4 border-t p-4">
          <div className="space-y-2">
            <Label htmlFor="card-current-password">Current password</Label>
            <PasswordInput
              id="card-current-password"
              ref={currentRef}
              placeholder="Enter your current password"
              autoComplete="current-password"
              value={current}
              {...busyField(busy)}
              onChange={(e) => setCurrent(e.target.value)}
              aria-invalid={error && errorField === "current" ? true : undefined}
              aria-describedby={error && errorField === "current" ? ERROR_ID : undefined}
            />
          </div>
          <NewPasswordFields
            ids={{ next: "card-new-password", confirm: "card-confirm-password" }}
            inputRef={nextRef}
            errorId={error && errorField === "next" ? ERROR_ID : undefined}
            {...fields}
          />
          <p className="text-xs text-muted-foreground">
            This signs you out on every device, including this one - you will sign in again with the new password.
          </p>
          {error && (
            <p id={ERROR_ID} role="alert" className="text-sm text-destructive">
              {error}
            </p>
          )}
          <div className="flex gap-2">
            <Button type="submit" busy={busy} disabled={!canChange}>
              {busy ? "Changing…" : "Change password"}
            </Button>
            <Button
              variant="outline"
              disabled={busy}
              onClick={() => {
                // The form goes away with this button: the focus stays on the card's own toggle.
                toggleRef.current?.focus();
                close();
              }}
            >
              Cancel
            </Button>
          </div>
        </form>
      )}
    </div>
  );
}
