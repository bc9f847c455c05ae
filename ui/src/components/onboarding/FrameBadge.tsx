import { createContext, useContext, type ReactNode } from "react";

/**
 * What the pre-app screens show in the frame's top-right corner (the update badge). The start-up
 * gate provides it once; every `OnboardingFrame` below it draws it, so screens need not pass it.
 */
const FrameBadgeContext = createContext<ReactNode>(null);

export function FrameBadgeProvider({ badge, children }: { badge: ReactNode; children: ReactNode }) {
  return <FrameBadgeContext.Provider value={badge}>{children}</FrameBadgeContext.Provider>;
}

export const useFrameBadge = () => useContext(FrameBadgeContext);
