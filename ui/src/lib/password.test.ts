import { describe, expect, it } from "vitest";
import { minLengthFrom, passwordErrorText, passwordStrength, validateNewPassword } from "./password";

describe("passwordStrength", () => {
  it.each([
    ["", 0],
    ["abc", 0],
    ["abcdefgh", 1],
    ["abcdefgh1234", 3],
    ["Abcdefgh", 2],
    ["Abcdefgh1!", 4],
    ["Abcdefgh1234!", 4],
    ["!", 1],
    ["ééééé", 1],
    ["😀😀😀😀", 2],
  ])("%j scores %d", (pw, score) => {
    expect(passwordStrength(pw)).toBe(score);
  });
});

describe("validateNewPassword", () => {
  const astral = "😀";
  it.each([
    ["short", "a".repeat(7), "a".repeat(7), 8, "New password must be at least 8 characters."],
    ["minimum 12", "a".repeat(11), "a".repeat(11), 12, "New password must be at least 12 characters."],
    ["exact minimum", "a".repeat(8), "a".repeat(8), 8, null],
    ["128 accepted", "a".repeat(128), "a".repeat(128), 8, null],
    ["129 refused", "a".repeat(129), "a".repeat(129), 8, "New password must be 128 characters or fewer."],
    ["64 astral = 128 units", astral.repeat(64), astral.repeat(64), 8, null],
    ["65 astral = 130 units", astral.repeat(65), astral.repeat(65), 8, "New password must be 128 characters or fewer."],
    ["4 astral = 8 units", astral.repeat(4), astral.repeat(4), 8, null],
    ["mismatch", "a".repeat(8), "b".repeat(8), 8, "Passwords do not match."],
    ["length before mismatch", "a", "b", 8, "New password must be at least 8 characters."],
  ])("%s", (_n, pw, confirm, min, expected) => {
    expect(validateNewPassword(pw, confirm, min)).toBe(expected);
  });
});

describe("passwordErrorText and minimum", () => {
  it.each([
    ["invalid_credentials", "Current password is incorrect."],
    ["password_policy", "That password does not meet this box’s password policy."],
    ["network_error", null],
    [undefined, null],
  ])("%s", (code, text) => {
    expect(passwordErrorText(code)).toBe(text);
  });
  it.each([
    [{ password_min_length: 12 }, 12],
    [{}, 8],
    [null, 8],
    [{ password_min_length: "12" }, 8],
    [{ password_min_length: 0 }, 8],
  ])("%j -> %d", (caps, n) => {
    expect(minLengthFrom(caps)).toBe(n);
  });
});
