import { useRef } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/components/ui/dialog";
import { DialogHeading } from "@/components/ui/dialog-form";
import { Field } from "@/components/ui/field";
import { FieldsBusy } from "@/components/ui/fields-busy";
import { Textarea } from "@/components/ui/textarea";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";

export function AskToAddDialog({
  open,
  text,
  parseError,
  sending,
  refusals,
  onText,
  onSend,
  onClose,
}: {
  open: boolean;
  text: string;
  parseError: string | null;
  sending: boolean;
  /** How many sends have ended with the dialog still open: each one refused. */
  refusals: number;
  onText: (t: string) => void;
  onSend: () => void;
  onClose: () => void;
}) {
  // A paste that does not read puts the focus back in the field (any other refusal leaves it on
  // "Ask administrator").
  const textRef = useRef<HTMLTextAreaElement>(null);
  useFocusAfterFailure(refusals, parseError ? textRef : null);
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent className="max-w-xl">
        <DialogHeading
          title="Ask to add a server"
          description="Paste mcp.json. Use $NAME (for example $API_KEY) for any secret a person must enter. The placeholder itself is never stored. An administrator has to allow the host. A real secret in this paste stays on this device until they approve it, and is only used if they keep person-level sign-in."
        />
        <FieldsBusy.Provider value={sending}>
          <Field id="mcp-json" label="mcp.json">
            <Textarea
              id="mcp-json"
              ref={textRef}
              rows={10}
              spellCheck={false}
              value={text}
              placeholder="Paste the server configuration"
              aria-invalid={parseError ? true : undefined}
              aria-describedby={parseError ? "mcp-json-error" : undefined}
              onChange={(e) => onText(e.target.value)}
              className="font-mono text-xs"
            />
            {parseError && (
              <p id="mcp-json-error" role="alert" className="text-sm text-destructive">
                {parseError}
              </p>
            )}
          </Field>
        </FieldsBusy.Provider>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button busy={sending} onClick={onSend}>
            {sending ? "Sending…" : "Ask administrator"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
