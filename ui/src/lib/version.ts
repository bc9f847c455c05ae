// Semantic-version precedence for the box's minimum application version. Numeric parts are
// compared as digit strings so that numbers beyond 2^53 keep their order.

type PrePiece = { num: string } | { word: string };

export interface ParsedVersion {
  major: string;
  minor: string;
  patch: string;
  pre: PrePiece[];
}

const VERSION_RE = /^v?(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?(?:\+([0-9A-Za-z.-]+))?$/;

function stripZeros(digits: string): string {
  const s = digits.replace(/^0+/, "");
  return s === "" ? "0" : s;
}

export function parseVersion(text: string): ParsedVersion | null {
  const m = VERSION_RE.exec(text.trim());
  if (!m) return null;
  const pre: PrePiece[] = (m[4] ?? "")
    .split(".")
    .filter((p) => p !== "")
    .map((p) => (/^\d+$/.test(p) ? { num: stripZeros(p) } : { word: p }));
  return { major: stripZeros(m[1]), minor: stripZeros(m[2]), patch: stripZeros(m[3]), pre };
}

/** Compares two canonical digit strings (no leading zeros). */
function compareDigits(a: string, b: string): number {
  if (a.length !== b.length) return a.length < b.length ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

function comparePiece(a: PrePiece, b: PrePiece): number {
  if ("num" in a && "num" in b) return compareDigits(a.num, b.num);
  if ("num" in a) return -1;
  if ("num" in b) return 1;
  return a.word < b.word ? -1 : a.word > b.word ? 1 : 0;
}

export function compareVersions(a: ParsedVersion, b: ParsedVersion): number {
  for (const k of ["major", "minor", "patch"] as const) {
    const c = compareDigits(a[k], b[k]);
    if (c !== 0) return c;
  }
  if (a.pre.length === 0 && b.pre.length === 0) return 0;
  if (a.pre.length === 0) return 1;
  if (b.pre.length === 0) return -1;
  const n = Math.min(a.pre.length, b.pre.length);
  for (let i = 0; i < n; i++) {
    const c = comparePiece(a.pre[i], b.pre[i]);
    if (c !== 0) return c;
  }
  return a.pre.length === b.pre.length ? 0 : a.pre.length < b.pre.length ? -1 : 1;
}

/** True only when both texts are versions and `version` is lower than `minimum`. */
export function isOlder(version: string, minimum: string): boolean {
  const a = parseVersion(version);
  const b = parseVersion(minimum);
  if (!a || !b) return false;
  return compareVersions(a, b) < 0;
}

export type VersionVerdict =
  { action: "ok" } | { action: "warn" | "block"; appVersion: string; minVersion: string; backendVersion?: string };

export interface VersionInfo {
  min_app_version?: unknown;
  enforcement?: unknown;
  backend_version?: unknown;
}

export function versionVerdict(
  hasBox: boolean,
  appVersion: string | null | undefined,
  info: VersionInfo | null | undefined,
): VersionVerdict {
  if (!hasBox || !appVersion || !info) return { action: "ok" };
  if (typeof info.min_app_version !== "string") return { action: "ok" };
  const min = info.min_app_version.trim();
  if (min === "") return { action: "ok" };
  if (info.enforcement !== "warn" && info.enforcement !== "block") return { action: "ok" };
  if (!isOlder(appVersion, min)) return { action: "ok" };
  const verdict: VersionVerdict = { action: info.enforcement, appVersion, minVersion: min };
  if (typeof info.backend_version === "string") verdict.backendVersion = info.backend_version;
  return verdict;
}
