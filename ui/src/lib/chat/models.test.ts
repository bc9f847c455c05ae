import { describe, expect, it } from "vitest";
import { compareModelIds, formatBytes, isOwnModel, modalityBadges, parseModelList } from "./models";
import { greetingFor, greetingName } from "./greeting";
import { needsWholeDocument, splitBlocks } from "./blocks";

describe("models", () => {
  it("parses the box's list", () => {
    expect(
      parseModelList({
        data: [
          { id: "tavroone/a", owned_by: "tavro", name: " ", input_modalities: ["image", 3] },
          { id: "" },
          "x",
          { id: "gpt", owned_by: "openai", name: "GPT" },
        ],
      }),
    ).toEqual([
      { id: "tavroone/a", owned_by: "tavro", inputs: ["image"] },
      { id: "gpt", owned_by: "openai", name: "GPT" },
    ]);
    expect(parseModelList(null)).toEqual([]);
    expect(parseModelList({ data: {} })).toEqual([]);
  });
  it.each([
    [{ id: "TavroOne/x", owned_by: "other" }, true],
    [{ id: "x" }, true],
    [{ id: "x", owned_by: "" }, true],
    [{ id: "x", owned_by: "tavro" }, true],
    [{ id: "x", owned_by: "Tavro" }, false],
  ])("isOwnModel(%o)", (m, own) => {
    expect(isOwnModel(m)).toBe(own);
  });
  it("sorts ids without regard to case or accents", () => {
    expect([{ id: "b" }, { id: "Á" }, { id: "a2" }].sort(compareModelIds).map((m) => m.id)).toEqual(["Á", "a2", "b"]);
  });
  it.each([
    [undefined, []],
    [[], ["Text only"]],
    [
      ["video", "file", "image"],
      ["Images", "PDFs", "Video"],
    ],
  ])("badges of %o", (inputs, badges) => {
    expect(modalityBadges({ id: "m", inputs: inputs as string[] | undefined })).toEqual(badges);
  });
  it.each([
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [5 * 1024 ** 2, "5.0 MB"],
    [3 * 1024 ** 3, "3.00 GB"],
  ])("formatBytes(%d)", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe("greeting", () => {
  it.each([
    [9, "Ada", "What's the plan today, Ada?"],
    [16, "Ada", "Back again, Ada? Brilliant!"],
    [4, null, "Need some help tonight?"],
    [23, null, "What are we tackling?"],
    [12, null, "Need a hand today?"],
  ])("at %d with %s", (hour, name, text) => {
    expect(greetingFor(hour, name)).toBe(text);
  });
  it.each([
    ["Ada Lovelace", "a@b", "Ada"],
    ["a@b.c", "a@b.c", null],
    ["x@y", "other", null],
    ["   ", "a@b", null],
  ])("name of %j", (name, email, out) => {
    expect(greetingName(name, email)).toBe(out);
  });
});

describe("blocks", () => {
  it("splits at blank lines outside fences and formulas", () => {
    const text = "# T\n\npara\n\n```js\na\n\nb\n```\n\n$$\nx\n\ny\n$$\n\n- open";
    const s = splitBlocks(text);
    expect(s.finished).toEqual(["# T", "para", "```js\na\n\nb\n```", "$$\nx\n\ny\n$$"]);
    expect(text.slice(s.openStart)).toBe("- open");
    expect(s.openFence).toBe(false);
  });
  it.each([false, true])("continues a split after an append and gives the same blocks (growing %s)", (growing) => {
    const full = "a\n\n```\ncode\n\nmore\n```\n\nb ![x](DATA:image/png;base64,AA)\n\nc";
    let s = splitBlocks("");
    for (let i = 1; i <= full.length; i++) s = splitBlocks(full.slice(0, i), s, growing);
    const whole = splitBlocks(full);
    expect(s.finished).toEqual(whole.finished);
    expect(s.openStart).toBe(whole.openStart);
    expect(s.finishedData).toBe(true);
    expect(splitBlocks("a\n\nb data").finishedData).toBe(false);
  });
  it("splits anew a text that did not grow by appending", () => {
    const s = splitBlocks("a\n\nb\n\nc", undefined);
    expect(splitBlocks("x\n\nb\n\nc d", s).finished).toEqual(["x", "b"]);
    // A shorter text is never taken for a continuation, even from a growing caller.
    expect(splitBlocks("a\n\nq", s, true).finished).toEqual(["a"]);
  });
  it("knows an open fence", () => {
    expect(splitBlocks("x\n\n```py\nprint(1)").openFence).toBe(true);
  });
  it("needs the whole document for footnotes and references", () => {
    expect(needsWholeDocument("a[^1]\n\n[^1]: n")).toBe(true);
    expect(needsWholeDocument("[x]: https://a")).toBe(true);
    expect(needsWholeDocument("plain [1] text")).toBe(false);
  });
});
