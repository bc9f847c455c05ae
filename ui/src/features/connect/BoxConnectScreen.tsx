import { useRef } from "react";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { useFocusOnShow } from "@/components/onboarding/useFocusOnShow";
import { GradientCard } from "@/components/onboarding/GradientCard";
import type { BoxView } from "@/lib/commands/box";
import { AddressForm } from "./AddressForm";
import { CertificateView } from "./CertificateView";
import { DiscoveryPanel } from "./DiscoveryPanel";
import { RecentBoxes } from "./RecentBoxes";
import { useBoxConnect, type BoxConnectFlow } from "@/components/connect/useBoxConnect";

export { DiscoveredBoxItem } from "./DiscoveredBoxItem";

/** Finds, lists and connects a box; hands the saved box to `onConnected`. */
export function BoxConnectScreen({ onConnected }: { onConnected: (box: BoxView) => void }) {
  const flow = useBoxConnect("first", onConnected);
  if (flow.state.cert) return <CertificateView flow={flow} cert={flow.state.cert} />;
  return <MainView flow={flow} />;
}

function MainView({ flow }: { flow: BoxConnectFlow }) {
  const headingRef = useRef<HTMLHeadingElement>(null);
  const scanRef = useRef<HTMLButtonElement>(null);
  // Shown at start, after "Connect box" in the steps of a later screen, or back from a
  // certificate: the control that opened the certificate takes the focus back (the panels see
  // to it), else the heading does.
  useFocusOnShow(headingRef);
  return (
    <div>
      <BrandHeading
        headingRef={headingRef}
        title="Connect to your Tavro One"
        subtitle="We'll find it on your network."
      />
      <GradientCard className="space-y-4">
        <DiscoveryPanel flow={flow} scanRef={scanRef} />
        <RecentBoxes flow={flow} onEmptied={() => (scanRef.current ?? headingRef.current)?.focus()} />
        <div className="flex items-center gap-3 text-[11px] font-semibold tracking-wider text-muted-foreground uppercase">
          <span className="h-px flex-1 bg-border" />
          Can't find it?
          <span className="h-px flex-1 bg-border" />
        </div>
        <AddressForm flow={flow} />
      </GradientCard>
    </div>
  );
}
