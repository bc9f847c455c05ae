import type { ReactNode } from "react";
import { useMutation } from "@tanstack/react-query";
import { Check } from "lucide-react";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/utils";
import { useFrameBadge } from "./FrameBadge";

const STEPS = ["Connect box", "Sign in", "Two-factor"] as const;

export type Step = 1 | 2 | 3;

/**
 * Three equal columns, each centred on its circle, so the current step sits on the column's axis;
 * the connectors run from circle edge to circle edge.
 */
function StepHeader({ step, onStepClick }: { step: Step; onStepClick?: (s: Step) => void }) {
  return (
    <ol className="mb-7 grid grid-cols-3 [@media(max-height:640px)]:mb-4" aria-label="Progress">
      {STEPS.map((label, i) => {
        const n = (i + 1) as Step;
        const done = n < step;
        const current = n === step;
        const body = (
          <span className="flex flex-col items-center gap-1.5">
            <span
              className={cn(
                "flex size-7 items-center justify-center rounded-full border text-xs font-semibold",
                done || current
                  ? "border-primary bg-primary text-primary-foreground"
                  : "border-input text-muted-foreground",
              )}
            >
              {done ? <Check className="size-3.5" strokeWidth={3} aria-hidden /> : n}
            </span>
            <span className={cn("text-xs", current ? "font-medium text-foreground" : "text-muted-foreground")}>
              {label}
            </span>
          </span>
        );
        return (
          <li key={label} className="relative flex justify-center" aria-current={current ? "step" : undefined}>
            {done && onStepClick ? (
              <button
                type="button"
                // The visible label leads the name, so speech control finds it by what it shows.
                aria-label={`${label}: go back to step ${n}`}
                className="cursor-pointer rounded-md px-1 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
                onClick={() => onStepClick(n)}
              >
                {body}
              </button>
            ) : (
              body
            )}
            {n < 3 && (
              <span
                aria-hidden
                className={cn(
                  "absolute top-3.5 left-[calc(50%+1.25rem)] h-px w-[calc(100%-2.5rem)]",
                  step > n ? "bg-primary" : "bg-input",
                )}
              />
            )}
          </li>
        );
      })}
    </ol>
  );
}

/**
 * The frame of every screen before the application: a column anchored near the top (so fields
 * that appear grow the page downwards and nothing above them moves), optionally with steps,
 * and the badge slot in the top-right corner.
 */
export function OnboardingFrame({
  children,
  step,
  onStepClick,
}: {
  children: ReactNode;
  step?: Step;
  onStepClick?: (step: Step) => Promise<void> | void;
}) {
  // Going back may sign out first: the frame waits under a spinner.
  const goBack = useMutation({ mutationFn: async (n: Step) => onStepClick?.(n) });
  const badge = useFrameBadge();
  return (
    <div className="relative min-h-screen w-full bg-background">
      {badge && <div className="absolute top-3 right-3 z-20">{badge}</div>}
      {/* Short windows (600 pixels) tighten the top so the tallest card still ends clear of the edge. */}
      <div className="relative mx-auto w-full max-w-[430px] px-5 pt-[clamp(1rem,4vh,2.5rem)] pb-6 [@media(max-height:640px)]:pt-3">
        {step && <StepHeader step={step} onStepClick={onStepClick && goBack.mutate} />}
        <main>{children}</main>
        {goBack.isPending && (
          <div className="absolute inset-0 z-10 flex items-center justify-center bg-background/70" aria-busy="true">
            <Spinner className="size-6" label="Working" />
          </div>
        )}
      </div>
    </div>
  );
}
