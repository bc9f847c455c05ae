import { describe, expect, it } from "vitest";
import { apiKeyStatus, expiresSoon, expiryChoices, expiryDistanceText, expiryTimestamp } from "./apiKeyRules";

const NOW = Date.UTC(2026, 11, 14, 12, 0, 0);
const ahead = (ms: number) => new Date(NOW + ms).toISOString();
const MIN = 60_000;
const DAY = 86_400_000;

describe("expiry choices", () => {
  it("offers never first and writes a UTC timestamp for day choices", () => {
    expect(expiryChoices.map((c) => c.label)).toEqual(["Never expires", "7 days", "30 days", "90 days", "1 year"]);
    expect(expiryTimestamp("never", NOW)).toBeNull();
    expect(expiryTimestamp("12", NOW)).toBeNull();
    expect(expiryTimestamp("7", NOW)).toBe("2026-12-21T12:00:00.000Z");
    expect(expiryTimestamp("365", NOW)).toBe("2027-12-14T12:00:00.000Z");
  });
});

describe("key status", () => {
  it.each([
    [{ is_active: false, expires_at: null }, "revoked"],
    [{ is_active: false, expires_at: ahead(-DAY) }, "revoked"],
    [{ is_active: true, expires_at: ahead(-1) }, "expired"],
    [{ is_active: true, expires_at: ahead(0) }, "expired"],
    [{ is_active: true, expires_at: ahead(DAY) }, "active"],
    [{ is_active: true, expires_at: "not a date" }, "active"],
    [{ is_active: true }, "active"],
  ])("%j is %s", (key, status) => expect(apiKeyStatus(key, NOW)).toBe(status));
});

describe("expiryDistanceText", () => {
  it.each([
    [undefined, "Never"],
    ["soon-ish", "Unknown"],
    [ahead(0), "Expired"],
    [ahead(-5 * MIN), "Expired"],
    [ahead(30_000), "in under a minute"],
    [ahead(90_000), "in under a minute"],
    [ahead(2 * MIN), "in 2 minutes"],
    [ahead(61 * MIN), "in 1 hour"],
    [ahead(5 * 60 * MIN), "in 5 hours"],
    [ahead(DAY), "in 1 day"],
    [ahead(30 * DAY), "in 30 days"],
    [ahead(45 * DAY), "in 1 month"],
    [ahead(364 * DAY), "in 12 months"],
    [ahead(400 * DAY), "in 1 year"],
    [ahead(800 * DAY), "in 2 years"],
  ])("%s reads %s", (at, text) => expect(expiryDistanceText(at, NOW)).toBe(text));

  it("draws amber only below seven days ahead", () => {
    expect(expiresSoon(ahead(7 * DAY - 60 * MIN), NOW)).toBe(true);
    expect(expiresSoon(ahead(7 * DAY), NOW)).toBe(false);
    expect(expiresSoon(ahead(-1), NOW)).toBe(false);
    expect(expiresSoon(null, NOW)).toBe(false);
  });
});
