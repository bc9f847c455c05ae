import { describe, expect, it } from "vitest";
import {
  collectSources,
  formatDuration,
  groupDuration,
  groupLabel,
  groupTools,
  segmentMessage,
  splitToolName,
  toolLabel,
  toolSummary,
  type ToolActivity,
} from "./tools";

const t = (name: string, over: Partial<ToolActivity> = {}): ToolActivity => ({
  callId: name + Math.random(),
  name,
  ...over,
});

describe("tool labels", () => {
  it.each([
    [t("search_web", { detail: "rust" }), false, "Searched the web for “rust”"],
    [t("search_web", { detail: "rust" }), true, "Searching the web for “rust”"],
    [t("read_skill", { detail: "pdf" }), false, "Loaded the pdf skill"],
    [t("read_webpages", { detail: "a.org" }), false, "Read a web page: a.org"],
    [t("get_date_and_time"), true, "Checking the time"],
    [t("my_tool", { detail: "x" }), false, "my_tool: x"],
    [t("github__create_issue"), false, "create_issue via github"],
    [t("github__create_issue"), true, "Calling github"],
    [t("__private"), false, "__private"],
  ])("%o running=%s", (call, running, label) => {
    expect(toolLabel(call, running)).toBe(label);
  });

  it("splits connection names after the first character only", () => {
    expect(splitToolName("__x")).toEqual({ external: false, label: "__x" });
    expect(splitToolName("a__b__c")).toEqual({ external: true, connection: "a", label: "b__c" });
  });
});

describe("groups and durations", () => {
  it("groups consecutive page reads; a blocked call splits them", () => {
    const reads = [
      t("read_webpages", { durationSeconds: 1 }),
      t("read_webpages", { durationSeconds: 0.5 }),
      t("read_webpages", { durationSeconds: 0.25 }),
    ];
    const g = groupTools(reads);
    expect(g).toHaveLength(1);
    expect(groupLabel(g[0], false)).toBe("Read 3 pages");
    expect(groupLabel(g[0], true)).toBe("Reading 3 pages");
    expect(groupDuration(g[0])).toBe(1.75);
    expect(groupTools([reads[0], t("read_webpages", { blocked: true }), reads[1]])).toHaveLength(3);
    expect(groupDuration([reads[0], t("read_webpages")])).toBeUndefined();
  });
  it.each([
    [0.4, "400ms"],
    [12.25, "12.3s"],
    [1, "1.0s"],
    [0.0004, "0ms"],
  ])("formatDuration(%s)", (s, text) => {
    expect(formatDuration(s)).toBe(text);
  });
});

describe("toolSummary", () => {
  it.each([
    [
      [t("search_web"), t("search_web"), t("read_webpages"), t("read_webpages"), t("read_webpages")],
      "Ran 2 searches, read 3 pages",
    ],
    [[t("x", { blocked: true }), t("y", { blocked: true })], "2 calls blocked"],
    [[t("gh__a"), t("gh__b"), t("custom")], "Called gh 2 times, used custom"],
    [
      [t("list_skills"), t("list_skills"), t("read_attachment"), t("read_attachment")],
      "Listed skills, read 2 of your files",
    ],
    [[t("export_file"), t("search_web", { blocked: true })], "Created a file, 1 call blocked"],
  ])("%#", (tools, summary) => {
    expect(toolSummary(tools)).toBe(summary);
  });
});

describe("segmentMessage", () => {
  it("puts tools without offsets first", () => {
    const tools = [t("a"), t("b")];
    expect(segmentMessage("hello", tools)).toEqual([
      { kind: "tools", tools },
      { kind: "text", text: "hello" },
    ]);
  });
  it("places calls at their offsets, clamped to the text", () => {
    const a = t("a", { contentOffset: 5 });
    const b = t("b", { contentOffset: 5 });
    const c = t("c", { contentOffset: 99 });
    const z = t("z", { contentOffset: 0 });
    expect(segmentMessage("hello world", [c, a, z, b])).toEqual([
      { kind: "tools", tools: [z] },
      { kind: "text", text: "hello" },
      { kind: "tools", tools: [a, b] },
      { kind: "text", text: " world" },
      { kind: "tools", tools: [c] },
    ]);
  });
  it("gives nothing for an empty message", () => {
    expect(segmentMessage("", undefined)).toEqual([]);
  });
});

it("collects each source address once", () => {
  const s = (url: string) => ({ url, title: url });
  expect(
    collectSources([t("a", { sources: [s("u1"), s("u2")] }), t("b", { sources: [s("u2"), s("u3")] })]).map(
      (x) => x.url,
    ),
  ).toEqual(["u1", "u2", "u3"]);
});
