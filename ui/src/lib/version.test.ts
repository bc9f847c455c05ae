import { describe, expect, it } from "vitest";
import { compareVersions, isOlder, parseVersion, versionVerdict } from "./version";

describe("parseVersion", () => {
  it.each([
    ["0.5.0", true],
    ["v0.5.0", true],
    ["  0.5.0  ", true],
    ["00.05.000", true],
    ["1.0.0-rc.1+build.5", true],
    ["1.0.0+meta", true],
    ["0.6", false],
    ["1.2.3.4", false],
    ["1. 2.3", false],
    ["latest", false],
    ["1.0.0-", false],
    ["1.0.0-rc_1", false],
    ["V1.0.0", false],
    ["", false],
  ])("%j parses: %s", (text, ok) => {
    expect(parseVersion(text) !== null).toBe(ok);
  });
});

describe("precedence", () => {
  const ascending = [
    "1.0.0-alpha",
    "1.0.0-alpha.1",
    "1.0.0-alpha.beta",
    "1.0.0-beta",
    "1.0.0-beta.2",
    "1.0.0-beta.11",
    "1.0.0-rc.1",
    "1.0.0",
    "1.0.1",
    "1.2.0",
    "2.0.0",
    "9007199254740993.0.0",
    "9007199254740994.0.0",
  ];
  it("orders the ladder strictly ascending", () => {
    for (let i = 0; i + 1 < ascending.length; i++) {
      const a = parseVersion(ascending[i])!;
      const b = parseVersion(ascending[i + 1])!;
      expect([ascending[i], compareVersions(a, b)]).toEqual([ascending[i], -1]);
      expect(compareVersions(b, a)).toBe(1);
    }
  });

  it.each([
    ["0.5.0", "0.6.0", true],
    ["0.5.0", "v0.5.0", false],
    ["0.5.0", " 0.5.0 ", false],
    ["0.5.0", "0.5.0-rc.1", false],
    ["0.5.0-rc.1", "0.5.0", true],
    ["0.5.0", "0.5.0+build", false],
    ["0.5.0", "0.6", false],
    ["0.5.0", "newest", false],
    ["0.5.0", "0.10.0", true],
    ["0.5.0", "00.005.001", true],
    ["9007199254740993.0.0", "9007199254740992.0.0", false],
    ["9007199254740992.0.0", "9007199254740993.0.0", true],
    ["1.0.0-rc.9007199254740992", "1.0.0-rc.9007199254740993", true],
  ])("%s older than %s: %s", (v, min, older) => {
    expect(isOlder(v, min)).toBe(older);
  });
});

describe("versionVerdict", () => {
  const info = (min: unknown, enforcement: unknown, backend?: string) => ({
    min_app_version: min,
    enforcement,
    backend_version: backend,
  });
  it.each([
    [
      "block",
      true,
      "0.5.0",
      info("0.6.0", "block", "2.1.0"),
      { action: "block", appVersion: "0.5.0", minVersion: "0.6.0", backendVersion: "2.1.0" },
    ],
    ["warn", true, "0.5.0", info(" 0.6.0 ", "warn"), { action: "warn", appVersion: "0.5.0", minVersion: "0.6.0" }],
    ["other enforcement", true, "0.5.0", info("0.6.0", "Block"), { action: "ok" }],
    ["no enforcement", true, "0.5.0", info("0.6.0", undefined), { action: "ok" }],
    ["no box", false, "0.5.0", info("0.6.0", "block"), { action: "ok" }],
    ["unknown app version", true, null, info("0.6.0", "block"), { action: "ok" }],
    ["no info", true, "0.5.0", null, { action: "ok" }],
    ["blank minimum", true, "0.5.0", info("   ", "block"), { action: "ok" }],
    ["minimum not text", true, "0.5.0", info(6, "block"), { action: "ok" }],
    ["two-part minimum", true, "0.5.0", info("0.6", "block"), { action: "ok" }],
    ["not older", true, "0.5.0", info("0.5.0", "block"), { action: "ok" }],
  ])("%s", (_n, hasBox, app, inf, expected) => {
    expect(versionVerdict(hasBox as boolean, app as string | null, inf)).toEqual(expected);
  });
});
