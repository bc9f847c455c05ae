import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { toast } from "@/components/ui/toaster";
import { useWork } from "@/hooks/useWork";
import { useWorkEnds } from "@/hooks/useWorkEnds";
import { API_KEYS_KEY, revokeApiKey } from "@/lib/commands/account";
import { apiKeyErrorText } from "./apiKeyRules";

export interface RevokeTarget {
  id: string;
  name: string;
}

const REVOKE = { key: ["api-keys", "revoke"], of: (key: RevokeTarget) => key.id };
const revokeFailure = (e: unknown) => apiKeyErrorText(e, "Could not revoke that API key.");

/** "Revoke API key": asks first; the dialog stays open with its error when the revoke fails. */
export function RevokeKeyDialog({
  target,
  error,
  setError,
  onClose,
}: {
  target: RevokeTarget | null;
  error: string | null;
  setError: (text: string | null) => void;
  onClose: () => void;
}) {
  const qc = useQueryClient();
  // A revoked key loses its "Revoke" button: the focus then goes to the next key's.
  const [revoked, setRevoked] = useState(false);
  const [shownFor, setShownFor] = useState<string | null>(null);
  if (target && target.id !== shownFor) {
    setShownFor(target.id);
    setRevoked(false);
  }
  const revoke = useWork({
    ...REVOKE,
    run: (key) => revokeApiKey(key.id),
    onSuccess: () => qc.invalidateQueries({ queryKey: API_KEYS_KEY }),
    failed: (e) => revokeFailure(e),
  });
  // The page shows every revoke's end, whether this dialog was pressed or opened again while it
  // ran: its own key's closes it, or shows the failure in it (on the page once it is closed).
  useWorkEnds<RevokeTarget>(REVOKE.key, {
    onSuccess: (_, key) => {
      if (key.id !== target?.id) return;
      setRevoked(true);
      onClose();
    },
    onError: (e, key) => {
      if (target === null || key.id === target.id) setError(revokeFailure(e));
      else toast.error(revokeFailure(e));
    },
  });
  const confirm = (key: RevokeTarget) => {
    if (revoke.press(key)) setError(null);
  };
  return (
    <ConfirmDialog
      open={target !== null}
      title="Revoke API key"
      description={`Revoke "${target?.name}"? This cannot be undone and any app using it will stop working immediately.`}
      error={error}
      action="Revoke"
      busyText="Revoking…"
      busy={target !== null && revoke.busy(target)}
      openerGoes={revoked}
      onConfirm={() => target && confirm(target)}
      onCancel={onClose}
      onDismiss={() => {
        onClose();
        setError(null);
      }}
    />
  );
}
