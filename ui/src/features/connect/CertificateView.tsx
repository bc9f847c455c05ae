import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { CertificateCard } from "@/components/connect/CertificateCard";
import type { BoxConnectFlow } from "@/components/connect/useBoxConnect";
import type { CertInfo } from "@/lib/commands/box";
import { boxDisplayHost } from "@/lib/box";

/** The certificate of an HTTPS box, to be confirmed before it is trusted. */
export function CertificateView({ flow, cert }: { flow: BoxConnectFlow; cert: CertInfo }) {
  const { pending } = flow.state;
  return (
    <div>
      <BrandHeading
        title="Trust this Tavro One?"
        subtitle={boxDisplayHost({ host: pending.host, port: pending.port })}
      />
      <GradientCard>
        <CertificateCard flow={flow} cert={cert} backLabel="Back" />
      </GradientCard>
    </div>
  );
}
