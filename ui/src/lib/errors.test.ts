import { describe, expect, it } from "vitest";
import { friendlyErrorMessage, normaliseError } from "./errors";

describe("normaliseError", () => {
  it.each([
    [
      { code: "network_error", message: "down" },
      { code: "network_error", message: "down" },
    ],
    ["Command nope not found", { code: "unknown_error", message: "Command nope not found" }],
    [
      "invalid args `port` for command `box_enrol`: x",
      { code: "unknown_error", message: "invalid args `port` for command `box_enrol`: x" },
    ],
    [
      { code: 42, message: "numeric" },
      { code: "unknown_error", message: "[object Object]" },
    ],
    [null, { code: "unknown_error", message: "null" }],
    [undefined, { code: "unknown_error", message: "undefined" }],
    [new Error("boom"), { code: "unknown_error", message: "boom" }],
  ])("%j", (input, expected) => {
    expect(normaliseError(input)).toEqual(expected);
  });

  it("passes a record through as the same object", () => {
    const rec = { code: "x", message: "y", extra: 1 };
    expect(normaliseError(rec)).toBe(rec);
  });
});

describe("friendlyErrorMessage", () => {
  const FB = "Could not save.";
  const REF = "Quote this reference when you report it: ";
  it.each([
    ["plain message shown", "Box is busy", FB, "Box is busy"],
    ["empty gives fallback", "", FB, FB],
    ["absent gives fallback", undefined, FB, FB],
    ["internal marker in any case", "INTERNAL Server Error", FB, FB],
    ["could-not-finish marker", "We could not finish that request", FB, FB],
    ["keeps the reference", `Internal server error. ${REF}7f3a-22.`, FB, `${FB} ${REF}7f3a-22.`],
    ["fallback already holds it", `internal server error ${REF}7f3a-22.`, "Failed (7f3a-22)", "Failed (7f3a-22)"],
    ["reference cut at the full stop", `internal server error ${REF}ab.cd.`, FB, `${FB} ${REF}ab.`],
    ["reference needs a full stop", `internal server error ${REF}abcd`, FB, FB],
    ["reference needs one character", `internal server error ${REF}.`, FB, FB],
    ["reference sentence without marker stays", `Bad input. ${REF}x1.`, FB, `Bad input. ${REF}x1.`],
    ["reference letter case is exact", `internal server error quote this reference when you report it: x1.`, FB, FB],
  ])("%s", (_name, message, fallback, expected) => {
    expect(friendlyErrorMessage(message, fallback)).toBe(expected);
  });
});
