// While a form's work runs its fields are read-only: they keep the focus, and keys typed on land
// nowhere, so what is sent (and sent again after a failure) is what the person had typed. The
// form says so once (DialogForm's `busy`, or this provider round other fields); every field
// reads it.
import { createContext, useContext } from "react";
import { busyField } from "@/components/onboarding/busy";

export const FieldsBusy = createContext(false);

/** The props that make a field read-only while its form's work runs; none otherwise. */
export function useBusyField(className?: string) {
  const busy = useContext(FieldsBusy);
  return busy ? busyField(true, className) : { className };
}
