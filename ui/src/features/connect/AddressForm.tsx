import { useEffect, useRef } from "react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { Button } from "@/components/ui/button";
import { BoxAddressForm, BoxAddressInput } from "@/components/connect/BoxAddressForm";
import { FieldError, fieldErrorProps } from "@/components/ui/notice";
import { BusyLabel } from "@/components/ui/spinner";
import type { BoxConnectFlow } from "@/components/connect/useBoxConnect";

/** "Enter address manually", then the address form in its place. */
export function AddressForm({ flow }: { flow: BoxConnectFlow }) {
  const { state, busy } = flow;
  const { manualOpen, address, error } = state;
  const inputRef = useRef<HTMLInputElement>(null);
  useFocusAfterFailure(error?.place === "address" ? state.failures : 0, inputRef);
  // The person asked for the form: the field it opens takes the focus.
  useEffect(() => {
    if (manualOpen) inputRef.current?.focus();
  }, [manualOpen]);
  const fieldError = error?.place === "address" ? error.text : null;

  if (!manualOpen) {
    return (
      <div className="text-center text-sm">
        <Button variant="link" disabled={busy} onClick={flow.openManual}>
          Enter address manually
        </Button>
      </div>
    );
  }
  return (
    <BoxAddressForm flow={flow}>
      <div className="flex gap-2">
        <BoxAddressInput flow={flow} ref={inputRef} {...fieldErrorProps("box-address-error", fieldError)} />
        <Button type="submit" busy={busy} disabled={address.trim() === ""} className="w-32 shrink-0">
          <BusyLabel busy={busy} busyText="Connecting…">
            Connect
          </BusyLabel>
        </Button>
      </div>
      <FieldError id="box-address-error">{fieldError}</FieldError>
    </BoxAddressForm>
  );
}
