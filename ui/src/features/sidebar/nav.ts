// The sidebar's two navigation modes and which one a path belongs to.

export type NavMode = "chat" | "api";

export function navigationModeForPath(path: string): NavMode | null {
  if (path === "/dashboard" || ["/me/api-keys", "/me/activity", "/me/api-playground"].some((p) => path.startsWith(p)))
    return "api";
  if (
    path === "/chat" ||
    path.startsWith("/chat/") ||
    ["/files", "/me/skills", "/me/connections"].some((p) => path.startsWith(p))
  )
    return "chat";
  return null;
}

/** An item is active on its route and on paths below it. */
export const isActivePath = (path: string, route: string) => path === route || path.startsWith(route + "/");

export const SIDEBAR_LOCK_KEY = "tavro.sidebarLocked";

export function readSidebarLock(): boolean {
  try {
    return localStorage.getItem(SIDEBAR_LOCK_KEY) === "true";
  } catch {
    return false;
  }
}

export function writeSidebarLock(locked: boolean): void {
  try {
    localStorage.setItem(SIDEBAR_LOCK_KEY, locked ? "true" : "false");
  } catch {
    // The lock then lasts for this run only.
  }
}

/** The account button's letter and label. */
export function accountBadge(user: { name?: string | null; email?: string | null } | null): {
  letter: string;
  label: string;
} {
  const name = (user?.name ?? "").trim();
  const email = user?.email ?? "";
  const letter = name ? name.charAt(0).toUpperCase() : email ? email.charAt(0).toUpperCase() : "?";
  return { letter, label: name || email || "Account" };
}
