import type { ReactNode, Ref } from "react";
import { BrandMark } from "@/components/BrandMark";

/**
 * The mark beside the title, aligned with the title's first line when a long title wraps. With
 * `headingRef` the title can take the focus (not a tab stop), for a view that replaces another.
 */
export function BrandHeading({
  title,
  subtitle,
  icon,
  headingRef,
}: {
  title: string;
  subtitle?: ReactNode;
  icon?: ReactNode;
  headingRef?: Ref<HTMLHeadingElement>;
}) {
  return (
    <div className="mb-5">
      <div className="flex items-start gap-3">
        <span className="flex h-8 shrink-0 items-center">{icon ?? <BrandMark alt="" className="size-8" />}</span>
        <h1
          ref={headingRef}
          tabIndex={headingRef ? -1 : undefined}
          className="text-2xl leading-8 font-semibold tracking-tight focus:outline-none"
        >
          {title}
        </h1>
      </div>
      {subtitle && <p className="mt-1.5 text-sm text-muted-foreground">{subtitle}</p>}
    </div>
  );
}
