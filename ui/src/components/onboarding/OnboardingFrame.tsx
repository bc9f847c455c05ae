import { useState, type ReactNode } from "react";
import { Check } from "lucide-react";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/utils";
import { useFrameBadge } from "./FrameBadge";

const STEPS = ["Connect box", "Sign in", "Two-factor"] as const;

export type Step = 1 | 2 | 3;

function StepHeader({
  step,
  onStepClick,
  onBusy,
}: {
  step: Step;
  onStepClick?: (s: Step) => Promise<void> | void;
  onBusy: (b: boolean) => void;
}) {
  return (
    <ol className="mb-8 flex items-start" aria-label="Progress">
      {STEPS.map((label, i) => {
        const n = (i + 1) as Step;
        const done = n < step;
        const current = n === step;
        const circle = (
          <span
            className={cn(
              "flex size-7 items-center justify-center rounded-full border text-xs font-semibold transition-colors",
              done || current
                ? "border-primary bg-primary text-primary-foreground"
                : "border-input text-muted-foreground",
            )}
          >
            {done ? <Check className="size-3.5" strokeWidth={3} /> : n}
          </span>
        );
        const body = (
          <span className="flex flex-col items-center gap-1.5">
            {circle}
            <span className={cn("text-xs", current ? "font-medium text-foreground" : "text-muted-foreground")}>
              {label}
            </span>
          </span>
        );
        return (
          <li
            key={label}
            className="flex flex-1 items-start last:flex-none"
            aria-current={current ? "step" : undefined}
          >
            {done && onStepClick ? (
              <button
                type="button"
                aria-label={`Go back to step ${n}`}
                className="cursor-pointer rounded-md focus-visible:outline-2"
                onClick={async () => {
                  onBusy(true);
                  try {
                    await onStepClick(n);
                  } finally {
                    onBusy(false);
                  }
                }}
              >
                {body}
              </button>
            ) : (
              body
            )}
            {n < 3 && (
              <span aria-hidden className={cn("mx-2 mt-3.5 h-px flex-1", step > n ? "bg-primary" : "bg-border")} />
            )}
          </li>
        );
      })}
    </ol>
  );
}

/** The frame of every screen before the application: a centred column, optionally with steps. */
export function OnboardingFrame({
  children,
  step,
  onStepClick,
}: {
  children: ReactNode;
  step?: Step;
  onStepClick?: (step: Step) => Promise<void> | void;
}) {
  const [busy, setBusy] = useState(false);
  const badge = useFrameBadge();
  return (
    <div className="relative flex min-h-screen w-full justify-center overflow-y-auto bg-background px-5 py-12">
      {badge && <div className="absolute top-3 right-3 z-20">{badge}</div>}
      <main className="relative my-auto w-full max-w-[430px]">
        {step && <StepHeader step={step} onStepClick={onStepClick} onBusy={setBusy} />}
        {children}
        {busy && (
          <div className="absolute inset-0 z-10 flex items-center justify-center bg-background/70" aria-busy="true">
            <Spinner className="size-6" label="Working" />
          </div>
        )}
      </main>
    </div>
  );
}
