import { describe, expect, it } from "vitest";
import {
  boxDisplayHost,
  boxDisplayName,
  boxKey,
  boxOrigin,
  boxReachLabel,
  boxSecondaryLine,
  boxUrl,
  formatFingerprint,
  parseBoxAddress,
} from "./box";

describe("parseBoxAddress", () => {
  it.each([
    ["192.168.1.20", "192.168.1.20", 3000, false],
    ["  192.168.1.20  ", "192.168.1.20", 3000, false],
    ["https://192.168.1.20", "192.168.1.20", 443, true],
    ["HTTPS://192.168.1.20:8443/setup", "192.168.1.20", 8443, true],
    ["http://192.168.1.20:8080/x", "192.168.1.20", 8080, false],
    ["Http://box.local", "box.local", 3000, false],
    ["https://", "", 443, true],
    ["box.local:", "box.local", 3000, false],
    ["box.local:abc", "box.local:abc", 3000, false],
    [":8080", ":8080", 3000, false],
    ["::1", "::1", 3000, false],
    ["https://::1", "::1", 443, true],
    ["[::1]:8443", "::1", 8443, false],
    ["[::1]", "::1", 3000, false],
    ["https://[fe80::1]/x", "fe80::1", 443, true],
    ["fe80::1:8443", "fe80::1:8443", 3000, false],
    ["box:70000", "box", 70000, false],
  ])("%j -> %s %d https=%s", (input, host, port, preferHttps) => {
    expect(parseBoxAddress(input)).toEqual({ host, port, preferHttps });
  });
});

describe("display helpers", () => {
  const box = (over: object = {}) => ({
    name: null as string | null,
    host: "tavro.lan",
    port: 3000,
    scheme: "https",
    lan_host: null as string | null,
    public_host: null as string | null,
    ...over,
  });

  it.each([
    [box({ port: 443 }), "tavro.lan"],
    [box({ port: 80 }), "tavro.lan"],
    [box(), "tavro.lan:3000"],
    [box({ host: "::1", port: 8443 }), "[::1]:8443"],
  ])("boxDisplayHost %#", (b, expected) => {
    expect(boxDisplayHost(b)).toBe(expected);
  });

  it("key, origin and url", () => {
    expect(boxKey(box())).toBe("tavro.lan:3000");
    expect(boxOrigin(box({ port: 443 }))).toBe("https://tavro.lan");
    expect(boxOrigin(box({ host: "::1", port: 443 }))).toBe("https://[::1]");
    expect(boxUrl(box(), "v1/models")).toBe("https://tavro.lan:3000/v1/models");
    expect(boxUrl(box(), "/v1/models")).toBe("https://tavro.lan:3000/v1/models");
    expect(boxUrl(box(), "")).toBe("https://tavro.lan:3000");
  });

  it.each([
    [{ lan_host: "a", public_host: "b" }, "LAN · Public"],
    [{ lan_host: "a", public_host: null }, "LAN"],
    [{ lan_host: null, public_host: "b" }, "Public"],
    [{ lan_host: "", public_host: null }, null],
  ])("boxReachLabel %#", (b, expected) => {
    expect(boxReachLabel(b)).toBe(expected);
  });

  it.each([
    ["Kitchen box", 443, "Kitchen box", "tavro.lan"],
    ["  ", 3000, "tavro.lan:3000", null],
    [null, 443, "tavro.lan", null],
    ["TAVRO one", 8443, "tavro.lan:8443", null],
    ["tavro.lan", 443, "tavro.lan", null],
  ])("name %j port %d", (name, port, display, secondary) => {
    const b = box({ name, port });
    expect(boxDisplayName(b)).toBe(display);
    expect(boxSecondaryLine(b)).toBe(secondary);
  });
});

describe("formatFingerprint", () => {
  it("pairs, colons and upper case", () => {
    const hex = "ab01" + "c".repeat(60);
    const out = formatFingerprint(hex);
    expect(out.startsWith("AB:01:")).toBe(true);
    expect(out.split(":").length - 1).toBe(31);
    expect(out.replace(/:/g, "")).toBe(hex.toUpperCase());
  });
  it("odd and empty input", () => {
    expect(formatFingerprint("abc")).toBe("AB:C");
    expect(formatFingerprint("")).toBe("");
  });
});
