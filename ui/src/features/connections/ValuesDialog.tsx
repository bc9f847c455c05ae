// The values (a token, or named values) that a person-level server needs from the user.
import { PasswordInput } from "@/components/password/PasswordInput";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/components/ui/dialog";
import { DialogForm } from "@/components/ui/dialog-form";
import { Field } from "@/components/ui/field";
import { ErrorLine } from "@/components/ui/notice";
import type { McpServerView } from "@/lib/commands/mcp";
import { API_KEY_FIELD, valueFields } from "./mcpRules";

export function ValuesDialog({
  server,
  typed,
  notice,
  turnOn,
  sending,
  switching,
  onType,
  onSubmit,
  onRemove,
  onClose,
}: {
  server: McpServerView | null;
  typed: Record<string, string>;
  notice: string | null;
  turnOn: boolean;
  /** The values are being saved (the fields are read-only meanwhile). */
  sending: boolean;
  /** A switch action of the page runs. */
  switching: boolean;
  onType: (field: string, value: string) => void;
  onSubmit: () => void;
  onRemove: () => void;
  onClose: () => void;
}) {
  const busy = sending || switching;
  const fields = server ? valueFields(server) : [];
  const open = server !== null && fields.length > 0;
  const hasVariables = (server?.user_variables.length ?? 0) > 0;
  const disabled =
    busy ||
    (hasVariables && fields.some((f) => (typed[f.name] ?? "").trim() === "")) ||
    (notice !== null && (typed[API_KEY_FIELD] ?? "").trim() === "");
  return (
    <Dialog open={open} onOpenChange={(o) => !o && !busy && onClose()}>
      <DialogContent>
        <DialogForm
          autoComplete="off"
          busy={sending}
          title={`Sign in to ${server?.name ?? ""}`}
          description="Enter the secret this server expects. It is stored against your account on this Tavro One. An administrator cannot read it."
          onSubmit={() => {
            if (!disabled) onSubmit();
          }}
        >
          {fields.map((f) => {
            const id = `mcp-value-${f.name}`;
            return (
              <Field
                key={f.name}
                id={id}
                label={!hasVariables && f.name === API_KEY_FIELD ? "Token" : `${f.name} (${f.header})`}
              >
                <PasswordInput
                  id={id}
                  autoComplete="off"
                  placeholder="Paste the secret if this server needs one"
                  value={typed[f.name] ?? ""}
                  onChange={(e) => onType(f.name, e.target.value)}
                />
              </Field>
            );
          })}
          <ErrorLine>{notice}</ErrorLine>
          <DialogFooter className="sm:justify-between">
            <div>
              {server?.has_my_token && (
                <Button type="button" variant="ghost" busy={busy} onClick={onRemove}>
                  Remove mine
                </Button>
              )}
            </div>
            <div className="flex gap-2">
              <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
                Cancel
              </Button>
              <Button type="submit" busy={busy} disabled={disabled}>
                {busy ? "Working…" : turnOn ? "Turn on" : "Save"}
              </Button>
            </div>
          </DialogFooter>
        </DialogForm>
      </DialogContent>
    </Dialog>
  );
}
