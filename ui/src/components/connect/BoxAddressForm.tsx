import { forwardRef, type InputHTMLAttributes, type ReactNode } from "react";
import { busyField } from "@/components/onboarding/busy";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import type { BoxConnectFlow } from "./useBoxConnect";

/** The form for a typed address: "Address" over what each screen puts there; submitting connects. */
export function BoxAddressForm({ flow, children }: { flow: BoxConnectFlow; children: ReactNode }) {
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        flow.submitAddress();
      }}
      className="space-y-2"
    >
      <Label htmlFor="box-address">Address</Label>
      {children}
    </form>
  );
}

/** The typed address; typing clears the error. */
export const BoxAddressInput = forwardRef<
  HTMLInputElement,
  { flow: BoxConnectFlow } & InputHTMLAttributes<HTMLInputElement>
>(({ flow, className, ...props }, ref) => (
  <Input
    id="box-address"
    ref={ref}
    placeholder="Enter the Tavro address"
    autoComplete="off"
    value={flow.state.address}
    // Read-only rather than disabled while a connect runs: the focus stays in the field.
    {...busyField(flow.busy, className)}
    onChange={(e) => flow.dispatch({ type: "addressChanged", value: e.target.value })}
    {...props}
  />
));
BoxAddressInput.displayName = "BoxAddressInput";
