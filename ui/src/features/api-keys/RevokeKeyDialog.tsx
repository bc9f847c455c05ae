import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { useWork } from "@/hooks/useWork";
import { useWorkEnds } from "@/hooks/useWorkEnds";
import { API_KEYS_KEY, revokeApiKey } from "@/lib/commands/account";
import { workKey } from "@/lib/work";
import { REVOKE, revokeFailure, type RevokeTarget } from "./keyWork";
import { useSessionClient } from "@/providers/SessionHome";

/**
 * "Revoke API key": asks first; the dialog stays open with its key's failure (`error`) when the
 * revoke fails. Failures of other keys' revokes are the page's to show.
 */
export function RevokeKeyDialog({
  target,
  error,
  onPress,
  onClose,
}: {
  target: RevokeTarget | null;
  error: string | null;
  /** A revoke of the target started: its earlier failure is out of date. */
  onPress: (key: RevokeTarget) => void;
  /**
   * Closed; `dismissed`: by Escape or the like, which forgets the failure it showed ("Cancel"
   * leaves it for the page, the revoke's success has no failure).
   */
  onClose: (dismissed: boolean) => void;
}) {
  const qc = useQueryClient();
  const s = useSessionClient();
  // A revoked key loses its "Revoke" button: the focus then goes to the next key's.
  const [revoked, setRevoked] = useState(false);
  const [shownFor, setShownFor] = useState<string | null>(null);
  if (target && target.id !== shownFor) {
    setShownFor(target.id);
    setRevoked(false);
  }
  const revoke = useWork({
    ...REVOKE,
    run: (key) => revokeApiKey(s, key.id),
    onSuccess: () => qc.invalidateQueries({ queryKey: API_KEYS_KEY }),
    failed: (e) => revokeFailure(e),
  });
  // The dialog closes once its key is revoked, whether it was pressed or opened again while the
  // revoke ran.
  useWorkEnds<RevokeTarget>(target && workKey(REVOKE, target), {
    onSuccess: () => {
      setRevoked(true);
      onClose(false);
    },
  });
  const confirm = (key: RevokeTarget) => {
    if (revoke.press(key)) onPress(key);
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
      onCancel={() => onClose(false)}
      onDismiss={() => onClose(true)}
    />
  );
}
