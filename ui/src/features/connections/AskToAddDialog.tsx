import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Label } from "@/components/ui/label";

export function AskToAddDialog({
  open,
  text,
  parseError,
  sending,
  onText,
  onSend,
  onClose,
}: {
  open: boolean;
  text: string;
  parseError: string | null;
  sending: boolean;
  onText: (t: string) => void;
  onSend: () => void;
  onClose: () => void;
}) {
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent className="max-w-xl">
        <DialogHeader>
          <DialogTitle>Ask to add a server</DialogTitle>
          <DialogDescription>
            Paste mcp.json. Use $NAME (for example $API_KEY) for any secret a person must enter. The placeholder itself
            is never stored. An administrator has to allow the host. A real secret in this paste stays on this device
            until they approve it, and is only used if they keep person-level sign-in.
          </DialogDescription>
        </DialogHeader>
        <div className="space-y-2">
          <Label htmlFor="mcp-json">mcp.json</Label>
          <textarea
            id="mcp-json"
            rows={10}
            spellCheck={false}
            value={text}
            placeholder="Paste the server configuration"
            aria-invalid={parseError ? true : undefined}
            aria-describedby={parseError ? "mcp-json-error" : undefined}
            onChange={(e) => onText(e.target.value)}
            className="flex w-full rounded-lg border border-input bg-background px-3 py-2 font-mono text-xs placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
          {parseError && (
            <p id="mcp-json-error" role="alert" className="text-sm text-destructive">
              {parseError}
            </p>
          )}
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={sending} onClick={onSend}>
            {sending ? "Sending…" : "Ask administrator"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
