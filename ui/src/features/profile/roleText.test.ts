import { describe, expect, it } from "vitest";
import { displayName, roleText } from "./roleText";

describe("profile texts", () => {
  it.each([
    [{ is_platform_admin: true, is_tavro_admin: true }, "Platform admin"],
    [{ is_platform_admin: false, is_tavro_admin: true }, "Tavro admin"],
    [{}, "Member"],
  ])("%j is %s", (me, text) => expect(roleText(me)).toBe(text));

  it.each([
    ["  Ada ", "Ada"],
    ["   ", "-"],
    [null, "-"],
  ])("name %j shows %s", (name, text) => expect(displayName(name)).toBe(text));
});
