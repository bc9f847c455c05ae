import { forwardRef, type InputHTMLAttributes, type ReactNode } from "react";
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
>(({ flow, ...props }, ref) => (
  <Input
    id="box-address"
    ref={ref}
    placeholder="Enter the Tavro address"
    autoComplete="off"
    value={flow.state.address}
    disabled={flow.state.busy}
    onChange={(e) => flow.dispatch({ type: "addressChanged", value: e.target.value })}
    {...props}
  />
));
BoxAddressInput.displayName = "BoxAddressInput";
