import { passwordStrength, STRENGTH_LABELS } from "@/lib/password";
import { cn } from "@/lib/utils";

export function PasswordStrengthMeter({ password }: { password: string }) {
  if (!password) return null;
  const score = passwordStrength(password);
  const strong = score >= 3;
  return (
    <div className="mt-2" data-testid="strength-meter" data-score={score}>
      <div className="flex gap-1" aria-hidden>
        {[0, 1, 2, 3].map((i) => (
          <span
            key={i}
            className={cn("h-1 flex-1 rounded-full", i < score ? (strong ? "bg-live" : "bg-foreground") : "bg-border")}
          />
        ))}
      </div>
      <p className={cn("mt-1 text-xs", strong ? "text-live" : "text-muted-foreground")} aria-live="polite">
        {STRENGTH_LABELS[score]}
      </p>
    </div>
  );
}
