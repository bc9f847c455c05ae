import { useState } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { API_KEYS_KEY, revokeApiKey } from "@/lib/commands/account";
import { apiKeyErrorText } from "./apiKeyRules";

export interface RevokeTarget {
  id: string;
  name: string;
}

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
  const revoke = useMutation({
    mutationFn: revokeApiKey,
    onMutate: () => setError(null),
    onSuccess: () => {
      setRevoked(true);
      onClose();
      void qc.invalidateQueries({ queryKey: API_KEYS_KEY });
    },
    onError: (e) => setError(apiKeyErrorText(e, "Could not revoke that API key.")),
  });
  return (
    <ConfirmDialog
      open={target !== null}
      title="Revoke API key"
      description={`Revoke "${target?.name}"? This cannot be undone and any app using it will stop working immediately.`}
      error={error}
      action="Revoke"
      busyText="Revoking…"
      busy={revoke.isPending}
      openerGoes={revoked}
      onConfirm={() => target && revoke.mutate(target.id)}
      onCancel={onClose}
      onDismiss={() => {
        onClose();
        setError(null);
      }}
    />
  );
}
