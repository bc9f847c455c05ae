import { useRef } from "react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { Button } from "@/components/ui/button";
import { FieldError, fieldErrorProps } from "@/components/ui/notice";
import { BusyLabel } from "@/components/ui/spinner";
import type { CertInfo } from "@/lib/commands/box";
import { formatFingerprint } from "@/lib/box";
import type { BoxConnectFlow } from "./useBoxConnect";

/** A box's certificate to confirm before it is trusted: its facts, "Trust & connect" and a way back. */
export function CertificateCard({
  flow,
  cert,
  backLabel,
}: {
  flow: BoxConnectFlow;
  cert: CertInfo;
  backLabel: "Back" | "Cancel";
}) {
  const { state, dispatch, busy } = flow;
  const { error } = state;
  const trustRef = useRef<HTMLButtonElement>(null);
  useFocusAfterFailure(error?.place === "trust" ? state.failures : 0, trustRef);
  const trustError = error?.place === "trust" ? error.text : null;
  return (
    <div className="space-y-4">
      <dl className="space-y-3 rounded-lg border bg-muted p-4 text-sm">
        <div>
          <dt className="text-xs font-medium text-muted-foreground">Subject</dt>
          <dd className="break-words">{cert.subject}</dd>
        </div>
        <div>
          <dt className="text-xs font-medium text-muted-foreground">Expires</dt>
          <dd>{cert.not_after}</dd>
        </div>
        <div>
          <dt className="text-xs font-medium text-muted-foreground">Fingerprint</dt>
          <dd className="font-mono text-xs leading-relaxed break-all" data-testid="fingerprint">
            {formatFingerprint(cert.sha256_hex)}
          </dd>
        </div>
      </dl>
      <div className="flex flex-row-reverse gap-2">
        <Button
          ref={trustRef}
          busy={busy}
          className="flex-1"
          onClick={() => void flow.trust()}
          {...fieldErrorProps("trust-error", trustError)}
        >
          <BusyLabel busy={busy} busyText="Connecting…">
            Trust & connect
          </BusyLabel>
        </Button>
        <Button
          variant="outline"
          className="flex-1"
          disabled={busy}
          onClick={() => dispatch({ type: "set", patch: { cert: null, error: null } })}
        >
          {backLabel}
        </Button>
      </div>
      <FieldError id="trust-error">{trustError}</FieldError>
    </div>
  );
}
