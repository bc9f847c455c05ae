import type { ReactNode } from "react";
import { BrandMark } from "@/components/BrandMark";

export function BrandHeading({ title, subtitle }: { title: string; subtitle?: ReactNode }) {
  return (
    <div className="mb-6">
      <div className="flex items-center gap-3">
        <BrandMark alt="" className="size-9" />
        <h1 className="text-2xl font-semibold tracking-tight">{title}</h1>
      </div>
      {subtitle && <p className="mt-2 text-sm text-muted-foreground">{subtitle}</p>}
    </div>
  );
}
