// The first time-zone look-up loads the engine's zone data (a third of a second in Chromium);
// do it in an idle slot rather than as the first answer starts, or between the frames of the
// first thread being drawn.
import { useEffect } from "react";
import { userTimeZone } from "@/lib/commands/chat";

export function useTimeZoneWarmUp(): void {
  useEffect(() => {
    const w = window as Window & {
      requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number;
      cancelIdleCallback?: (id: number) => void;
    };
    if (typeof w.requestIdleCallback === "function" && typeof w.cancelIdleCallback === "function") {
      const id = w.requestIdleCallback(() => void userTimeZone(), { timeout: 2000 });
      return () => w.cancelIdleCallback!(id);
    }
    const t = setTimeout(() => void userTimeZone(), 0);
    return () => clearTimeout(t);
  }, []);
}
