import { useRef } from "react";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { useFocusOnShow } from "@/components/onboarding/useFocusOnShow";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { CertificateCard } from "@/components/connect/CertificateCard";
import type { BoxConnectFlow } from "@/components/connect/useBoxConnect";
import type { CertInfo } from "@/lib/commands/box";
import { boxDisplayHost } from "@/lib/box";

/** The certificate of an HTTPS box, to be confirmed before it is trusted. */
export function CertificateView({ flow, cert }: { flow: BoxConnectFlow; cert: CertInfo }) {
  const { pending } = flow.state;
  // The certificate is read before anything is trusted: the heading takes the focus, not the
  // "Trust & connect" button.
  const headingRef = useRef<HTMLHeadingElement>(null);
  useFocusOnShow(headingRef);
  return (
    <div>
      <BrandHeading
        headingRef={headingRef}
        title="Trust this Tavro One?"
        subtitle={boxDisplayHost({ host: pending.host, port: pending.port })}
      />
      <GradientCard>
        <CertificateCard flow={flow} cert={cert} backLabel="Back" />
      </GradientCard>
    </div>
  );
}
