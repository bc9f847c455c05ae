import { useRef } from "react";
import { AlertTriangle } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Notice } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import { useAppUpdate, useUpdateWork } from "@/features/update/UpdateProvider";
import type { VersionVerdict } from "@/lib/version";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { OnboardingFrame } from "@/components/onboarding/OnboardingFrame";
import { useFocusOnShow } from "@/components/onboarding/useFocusOnShow";

/** The updater's error as a sentence, so the advice after it starts a new one. */
const sentence = (text: string | null | undefined) => {
  const t = (text ?? "").trim();
  return t === "" || /[.!?…]$/.test(t) ? t : `${t}.`;
};

export default function OutdatedAppScreen({
  verdict,
  onDifferentBox,
}: {
  verdict: Extract<VersionVerdict, { action: "warn" | "block" }>;
  onDifferentBox: () => Promise<void>;
}) {
  const up = useAppUpdate();
  const work = useUpdateWork();
  const installing = up.status === "installing";
  // The screen opens on its heading, which says what is wrong; Tab goes on to the buttons.
  const headingRef = useRef<HTMLHeadingElement>(null);
  useFocusOnShow(headingRef);

  // The main button keeps the focus while its check or install runs.
  let main;
  if (up.status === "ready") {
    main = <Button onClick={() => void up.restartNow()}>Restart now</Button>;
  } else if (up.update && (up.status === "available" || installing || up.status === "error")) {
    main = (
      <Button busy={work.installing} onClick={() => void up.install({ relaunchAfter: true })}>
        {installing ? "Installing…" : `Update to ${up.update.version} and restart`}
      </Button>
    );
  } else {
    main = (
      <Button busy={work.checking} onClick={() => void up.checkNow()}>
        {up.status === "checking" ? "Checking…" : "Check for updates"}
      </Button>
    );
  }

  return (
    <OnboardingFrame>
      <BrandHeading
        headingRef={headingRef}
        title="This app is out of date"
        icon={<AlertTriangle className="size-7 text-warning-strong" aria-hidden />}
        subtitle="Your Tavro One requires a newer version of the desktop app before it can be used."
      />
      <GradientCard className="space-y-5">
        <dl className="divide-y rounded-xl border text-sm">
          <div className="flex justify-between px-4 py-2.5">
            <dt className="text-muted-foreground">This app</dt>
            <dd className="font-mono">{verdict.appVersion || "unknown"}</dd>
          </div>
          <div className="flex justify-between px-4 py-2.5">
            <dt className="text-muted-foreground">Required</dt>
            <dd className="font-mono">{verdict.minVersion || "-"}</dd>
          </div>
          {verdict.backendVersion && (
            <div className="flex justify-between px-4 py-2.5">
              <dt className="text-muted-foreground">Your Tavro One</dt>
              <dd className="font-mono">{verdict.backendVersion}</dd>
            </div>
          )}
        </dl>
        {up.status === "ready" && (
          <Notice tone="success" title="Update installed">
            Restart to finish updating and get back in.
          </Notice>
        )}
        {up.status === "error" && (
          <Notice tone="destructive" title="Update failed">
            {sentence(up.error)} If this keeps failing, ask whoever administers your Tavro One - they can lower or lift
            the version requirement.
          </Notice>
        )}
        {installing && (
          <p className="flex items-center gap-2 text-sm text-muted-foreground" role="status">
            <Spinner />
            {up.progress === null ? "Downloading…" : `Downloading… ${up.progress}%`}
          </p>
        )}
        <div className="flex flex-col gap-2">
          {main}
          <Button variant="outline" disabled={installing} onClick={() => void onDifferentBox()}>
            Connect to a different Tavro One
          </Button>
        </div>
        {up.status === "current" && (
          <p className="text-sm text-muted-foreground">
            No update is available yet from this app's update service. Ask whoever administers your Tavro One - they can
            lower the required version, or point you at a newer build.
          </p>
        )}
      </GradientCard>
    </OnboardingFrame>
  );
}
