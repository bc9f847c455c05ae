export function roleText(me: { is_platform_admin?: unknown; is_tavro_admin?: unknown }): string {
  if (me.is_platform_admin === true) return "Platform admin";
  if (me.is_tavro_admin === true) return "Tavro admin";
  return "Member";
}

/** The trimmed name, or "-" when there is none. */
export const displayName = (name: unknown) => (typeof name === "string" && name.trim() !== "" ? name.trim() : "-");
