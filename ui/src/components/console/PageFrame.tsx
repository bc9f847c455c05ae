// The frame of every account and console page: one centred column of the Files page's width,
// so that pages line up with each other whether the sidebar is collapsed or open.
import type { ReactNode } from "react";
import { cn } from "@/lib/utils";

const COLUMN = "mx-auto flex w-full max-w-[64rem] flex-col gap-4";

export function PageFrame({
  scroll,
  fill,
  className,
  children,
}: {
  /**
   * The page's route is one the panel does not scroll: the page scrolls itself, or (with
   * `fill`) its last card does. Either way the frame keeps a scrollbar's gutter, as the panel
   * does, so that every page's column stands in the same place.
   */
  scroll?: boolean;
  /** The column fills the page's height, for pages whose last card takes what is left. */
  fill?: boolean;
  className?: string;
  children: ReactNode;
}) {
  const column = cn(COLUMN, fill && "min-h-0 flex-1", className);
  if (!scroll) return <div className={column}>{children}</div>;
  // The scroll area spans the panel, so its scrollbar runs at the panel's edge, not the column's.
  return (
    <div className="page-scroll flex min-h-0 flex-1 flex-col">
      <div className={column}>{children}</div>
    </div>
  );
}
