import type { ReactNode } from "react";
import { cn } from "@/lib/utils";

export function GradientCard({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <div
      className="rounded-2xl p-[1.5px] shadow-sm"
      style={{ background: "linear-gradient(135deg, #e74c3c, #8e44ad, #2980b9)" }}
    >
      <div className={cn("rounded-[calc(1rem-1.5px)] bg-background p-5", className)}>{children}</div>
    </div>
  );
}
