import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatDate, formatDateTime, formatDayMonth, formatLongDate, formatWeekday, parseDate } from "./dates";

// West of Greenwich, where reading "2026-12-09" as UTC midnight gives the 8th.
let tz: string | undefined;
beforeAll(() => {
  tz = process.env.TZ;
  process.env.TZ = "America/Los_Angeles";
});
afterAll(() => {
  process.env.TZ = tz;
});

// The same options in the same (default) locale: what each kind must come out as.
const local = (d: Date, o: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat(undefined, o).format(d);

describe("dates", () => {
  it("reads a bare calendar date as that local day", () => {
    expect(parseDate("2026-12-09")?.getDate()).toBe(9);
    expect(formatDayMonth("2026-12-09")).toBe(local(new Date(2026, 11, 9), { day: "numeric", month: "short" }));
    expect(formatDate("2026-12-09")).toBe(
      local(new Date(2026, 11, 9), { day: "numeric", month: "short", year: "numeric" }),
    );
    expect(formatWeekday("2026-12-09")).toBe(local(new Date(2026, 11, 9), { weekday: "short" }));
  });

  it("writes each kind in its own form and keeps a text that does not parse", () => {
    const at = "2026-11-28T22:02:07Z";
    expect(formatLongDate(at)).toBe(local(new Date(at), { day: "numeric", month: "long", year: "numeric" }));
    // A local date and time to the minute: no seconds.
    expect(formatDateTime(at)).toBe(local(new Date(at), { dateStyle: "medium", timeStyle: "short" }));
    expect(formatDateTime(at)).not.toMatch(/:07/);
    for (const f of [formatDate, formatLongDate, formatDayMonth, formatDateTime, formatWeekday])
      expect(f("someday")).toBe("someday");
  });
});
