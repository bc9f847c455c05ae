import type { ReactNode } from "react";
import { BrandMark } from "@/components/BrandMark";

/** The mark beside the title, aligned with the title's first line when a long title wraps. */
export function BrandHeading({ title, subtitle, icon }: { title: string; subtitle?: ReactNode; icon?: ReactNode }) {
  return (
    <div className="mb-5">
      <div className="flex items-start gap-3">
        <span className="flex h-8 shrink-0 items-center">{icon ?? <BrandMark alt="" className="size-8" />}</span>
        <h1 className="text-2xl leading-8 font-semibold tracking-tight">{title}</h1>
      </div>
      {subtitle && <p className="mt-1.5 text-sm text-muted-foreground">{subtitle}</p>}
    </div>
  );
}
