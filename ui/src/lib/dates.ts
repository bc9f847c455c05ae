// Every date the interface writes, one formatter per kind, in the webview's default locale
// (which follows the system's). A text that does not parse is shown as it stands.
//
// A bare calendar date ("YYYY-MM-DD", as usage rows carry) is read as local noon of that day:
// `new Date("2026-12-09")` is UTC midnight, which is the day before west of Greenwich.

/** The moment a text names, or null when it does not parse. */
export function parseDate(text: string): Date | null {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const d = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]), 12) : new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

// Formatters are made on first use: building one costs more than formatting with it.
const cache = new Map<string, Intl.DateTimeFormat>();
function formatter(kind: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  let f = cache.get(kind);
  if (!f) {
    f = new Intl.DateTimeFormat(undefined, options);
    cache.set(kind, f);
  }
  return f;
}

function format(kind: string, options: Intl.DateTimeFormatOptions, text: string | Date): string {
  const d = typeof text === "string" ? parseDate(text) : text;
  return d ? formatter(kind, options).format(d) : String(text);
}

/** Day, short month and year: "Nov 2, 2026" in English. */
export const formatDate = (text: string | Date) =>
  format("date", { day: "numeric", month: "short", year: "numeric" }, text);

/** Full month name, day and year: "June 1, 2026" in English. */
export const formatLongDate = (text: string | Date) =>
  format("long", { day: "numeric", month: "long", year: "numeric" }, text);

/** Day and short month: "Dec 9" in English. */
export const formatDayMonth = (text: string | Date) => format("dayMonth", { day: "numeric", month: "short" }, text);

/** A local date and time, to the minute: "Nov 28, 2026, 2:02 PM" in English. */
export const formatDateTime = (text: string | Date) =>
  format("dateTime", { dateStyle: "medium", timeStyle: "short" }, text);

/** The short weekday name: "Wed" in English. */
export const formatWeekday = (text: string | Date) => format("weekday", { weekday: "short" }, text);

const RELATIVE_UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 365 * 86_400_000],
  ["month", 30 * 86_400_000],
  ["day", 86_400_000],
  ["hour", 3_600_000],
  ["minute", 60_000],
];
let relative: Intl.RelativeTimeFormat | null = null;

/** "yesterday", "3 hours ago": the first unit the distance reaches, seconds below a minute. */
export function relativeTimeText(text: string, now = Date.now()): string {
  const d = parseDate(text);
  if (!d) return text;
  const diff = d.getTime() - now;
  relative ??= new Intl.RelativeTimeFormat(undefined, { numeric: "auto" });
  for (const [unit, ms] of RELATIVE_UNITS) {
    if (Math.abs(diff) >= ms) return relative.format(Math.trunc(diff / ms), unit);
  }
  return relative.format(Math.trunc(diff / 1000), "second");
}
