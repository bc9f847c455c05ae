// Number texts of the console and activity pages.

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
