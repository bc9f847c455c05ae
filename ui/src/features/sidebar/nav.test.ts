import { describe, expect, it } from "vitest";
import { accountBadge, isActivePath, navigationModeForPath } from "./nav";

describe("navigation", () => {
  it.each([
    ["/dashboard", "api"],
    ["/me/api-keys/x", "api"],
    ["/me/activity", "api"],
    ["/me/api-playground", "api"],
    ["/chat", "chat"],
    ["/chat/x", "chat"],
    ["/chats", null],
    ["/files", "chat"],
    ["/me/skills", "chat"],
    ["/me/connections", "chat"],
    ["/me/profile", null],
    ["/settings/box", null],
    ["/dashboard/x", null],
  ])("mode of %s", (path, mode) => {
    expect(navigationModeForPath(path)).toBe(mode);
  });
  it("marks items active on their route and below", () => {
    expect(isActivePath("/chat/x", "/chat")).toBe(true);
    expect(isActivePath("/me/api-keys/1", "/me/api-keys")).toBe(true);
    expect(isActivePath("/chats", "/chat")).toBe(false);
  });
  it.each([
    [
      { name: "  ", email: "ada@x.org" },
      { letter: "A", label: "ada@x.org" },
    ],
    [
      { name: " bob ", email: "z@x" },
      { letter: "B", label: "bob" },
    ],
    [
      { name: null, email: "" },
      { letter: "?", label: "Account" },
    ],
  ])("account badge of %o", (user, badge) => {
    expect(accountBadge(user)).toEqual(badge);
  });
});
