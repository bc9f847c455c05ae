// Number and date texts of the console and activity pages.

const UNITS: [number, string][] = [
  [1_000_000_000, " B"],
  [1_000_000, " M"],
  [1_000, " K"],
];

export const fullNumber = (n: number) => n.toLocaleString();

/** "1.5 K", "12.346 M", "2 M"; below 1,000 the locale's grouping; "-" for a non-number. */
export function formatCompactNumber(n: unknown): string {
  if (typeof n !== "number" || !Number.isFinite(n)) return "-";
  const abs = Math.abs(n);
  for (const [size, suffix] of UNITS) {
    if (abs >= size) {
      const text = (abs / size).toFixed(3).replace(/0+$/, "").replace(/\.$/, "");
      return `${n < 0 ? "-" : ""}${text}${suffix}`;
    }
  }
  return n.toLocaleString();
}

/** Day, short month and year in the user's locale; the raw text when it does not parse. */
export function formatDate(text: string | null | undefined): string {
  if (!text) return "";
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  return d.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
}

const RELATIVE_UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 365 * 86_400_000],
  ["month", 30 * 86_400_000],
  ["day", 86_400_000],
  ["hour", 3_600_000],
  ["minute", 60_000],
];

/** "yesterday", "3 hours ago": the first unit the distance reaches, seconds below a minute. */
export function relativeTimeText(text: string, now = Date.now()): string {
  const t = new Date(text).getTime();
  if (Number.isNaN(t)) return text;
  const diff = t - now;
  const rtf = new Intl.RelativeTimeFormat(undefined, { numeric: "auto" });
  for (const [unit, ms] of RELATIVE_UNITS) {
    if (Math.abs(diff) >= ms) return rtf.format(Math.trunc(diff / ms), unit);
  }
  return rtf.format(Math.trunc(diff / 1000), "second");
}
