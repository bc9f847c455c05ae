import { describe, expect, it } from "vitest";
import { labelledBars, lastSevenDays, relativeDayLabel, usageDays, weeklyBuckets } from "./usage";
import { formatCompactNumber } from "./numbers";

const row = (date: string, requests: number, tokens = requests * 10) => ({
  date,
  requests,
  input_tokens: tokens / 2,
  output_tokens: tokens / 2,
  tokens,
});

describe("formatCompactNumber", () => {
  it.each([
    [1_500, "1.5 K"],
    [12_345_678, "12.346 M"],
    [2_000_000, "2 M"],
    [999, "999"],
    [999_999, "999.999 K"],
    [1_000_000, "1 M"],
    [1_234_567, "1.235 M"],
    [-2_500, "-2.5 K"],
    [3_000_000_000, "3 B"],
    [Number.NaN, "-"],
    [Infinity, "-"],
  ])("%s gives %s", (n, text) => expect(formatCompactNumber(n)).toBe(text));
});

describe("usage days and weeks", () => {
  const now = new Date(2026, 11, 14, 9, 30);

  it("counts days back from local noon and fills the gaps with zeros", () => {
    const days = usageDays(30, [row("2026-12-14", 5), row("2026-11-01", 99), row("2026-12-01", 2)], now);
    expect(days).toHaveLength(30);
    expect(days[0].date).toBe("2026-11-15");
    expect(days[29]).toEqual(row("2026-12-14", 5));
    expect(days.filter((d) => d.requests > 0)).toHaveLength(2);
  });

  it("cuts 90 days into 13 weeks, the newest holding 6 days", () => {
    const days = usageDays(90, [], now).map((d) => ({ ...d, requests: 1, tokens: 2 }));
    const weeks = weeklyBuckets(days);
    expect(weeks).toHaveLength(13);
    expect(weeks[0]).toMatchObject({ date: days[0].date, requests: 7, tokens: 14 });
    expect(weeks[12]).toMatchObject({ date: days[84].date, requests: 6 });
  });

  it("takes the seventh bar as today's UTC date", () => {
    const at = new Date(Date.UTC(2026, 11, 14, 12));
    const rows = lastSevenDays([row("2026-12-14", 3)], at);
    expect(rows.map((r) => r.date)).toEqual([
      "2026-12-08",
      "2026-12-09",
      "2026-12-10",
      "2026-12-11",
      "2026-12-12",
      "2026-12-13",
      "2026-12-14",
    ]);
    expect(rows[6].requests).toBe(3);
  });

  it.each([
    [7, [1, 2, 3, 4, 5, 6, 7]],
    [30, [5, 10, 15, 20, 25, 30]],
    [13, [1, 4, 7, 10, 13]],
  ])("labels %i bars under bars %j", (count, expected) => {
    const marks = labelledBars(count);
    expect(marks.flatMap((on, i) => (on ? [i + 1] : []))).toEqual(expected);
  });

  it("words today and yesterday by UTC dates", () => {
    const at = new Date(Date.UTC(2026, 11, 14, 12));
    expect(relativeDayLabel("2026-12-14", at)).toBe("Today");
    expect(relativeDayLabel("2026-12-13", at)).toBe("Yesterday");
    expect(relativeDayLabel("2026-12-01", at)).not.toMatch(/day/);
    expect(relativeDayLabel("someday", at)).toBe("someday");
  });
});
