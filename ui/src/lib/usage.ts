// Usage rows by day and week, as the dashboard and the activity page draw them.
import type { UsageDaily } from "./commands/account";
import { formatDayMonth, formatWeekday } from "./dates";

const utcDate = (d: Date) => d.toISOString().slice(0, 10);
const zeroRow = (date: string): UsageDaily => ({ date, requests: 0, input_tokens: 0, output_tokens: 0, tokens: 0 });

function rowsFor(dates: string[], daily: UsageDaily[]): UsageDaily[] {
  const byDate = new Map(daily.map((r) => [r.date, r]));
  return dates.map((d) => byDate.get(d) ?? zeroRow(d));
}

/** The last seven days, oldest first: now moved back k local days, as its UTC date. */
export function lastSevenDays(daily: UsageDaily[], now = new Date()): UsageDaily[] {
  const dates: string[] = [];
  for (let k = 6; k >= 0; k--) {
    const d = new Date(now);
    d.setDate(d.getDate() - k);
    dates.push(utcDate(d));
  }
  return rowsFor(dates, daily);
}

/** The last `n` days from local noon of today, oldest first, zero rows where the box has none. */
export function usageDays(n: number, daily: UsageDaily[], now = new Date()): UsageDaily[] {
  const dates: string[] = [];
  for (let k = n - 1; k >= 0; k--) {
    const d = new Date(now);
    d.setHours(12, 0, 0, 0);
    d.setDate(d.getDate() - k);
    dates.push(utcDate(d));
  }
  return rowsFor(dates, daily);
}

/** Groups of seven from the oldest day; the last holds what is left. Dated by its first day. */
export function weeklyBuckets(days: UsageDaily[]): UsageDaily[] {
  const out: UsageDaily[] = [];
  for (let i = 0; i < days.length; i += 7) {
    const group = days.slice(i, i + 7);
    const b = zeroRow(group[0].date);
    for (const r of group) {
      b.requests += r.requests;
      b.input_tokens += r.input_tokens;
      b.output_tokens += r.output_tokens;
      b.tokens += r.tokens;
    }
    out.push(b);
  }
  return out;
}

/** Which of `count` bars carry an axis label: all up to 10, else every p-th from the newest. */
export function labelledBars(count: number): boolean[] {
  if (count <= 10) return Array.from({ length: count }, () => true);
  const p = Math.ceil(count / 6);
  return Array.from({ length: count }, (_, i) => (count - 1 - i) % p === 0);
}

/** The short weekday name of a "YYYY-MM-DD" date, or its first letter. */
export function weekdayLabel(date: string, style: "short" | "narrow" = "short"): string {
  const s = formatWeekday(date);
  return style === "narrow" && s !== date ? s.slice(0, 1) : s;
}

/** "Today", "Yesterday" (by UTC dates of now) or the day and short month. */
export function relativeDayLabel(date: string, now = new Date()): string {
  if (date === utcDate(now)) return "Today";
  const y = new Date(now);
  y.setDate(y.getDate() - 1);
  if (date === utcDate(y)) return "Yesterday";
  return formatDayMonth(date);
}
