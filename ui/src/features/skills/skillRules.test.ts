import { describe, expect, it } from "vitest";
import {
  descriptionCounter,
  formatFileSize,
  isValidSkillName,
  joinTags,
  skillErrorText,
  splitTags,
} from "./skillRules";

describe("skill rules", () => {
  it.each([
    ["web-search", true],
    ["a1", true],
    ["Web-Search", false],
    ["web--search", false],
    ["-web", false],
    ["web_search", false],
    ["web search", false],
    ["", false],
  ])("name %j valid: %s", (name, ok) => expect(isValidSkillName(name)).toBe(ok));

  it("counts UTF-16 units and marks a description over the limit", () => {
    expect(descriptionCounter("x".repeat(1100))).toEqual({ text: "1100/1024", over: true });
    expect(descriptionCounter("x".repeat(1024))).toEqual({ text: "1024/1024", over: false });
    expect(descriptionCounter("😀").text).toBe("2/1024");
  });

  it("splits and joins tags", () => {
    expect(splitTags(", alpha ,, beta ,")).toEqual(["alpha", "beta"]);
    expect(splitTags("")).toEqual([]);
    expect(joinTags(["a", "b"])).toBe("a, b");
  });

  it.each([
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [5_242_880, "5.0 MB"],
  ])("%i bytes read %s", (n, text) => expect(formatFileSize(n)).toBe(text));

  it("words failures through the fallback", () => {
    expect(skillErrorText({ code: "x", message: "" }, "Could not delete")).toBe("Could not delete");
    expect(skillErrorText({ code: "x", message: "Name taken" }, "Could not delete")).toBe("Name taken");
  });
});
