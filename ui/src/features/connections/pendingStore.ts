// Credentials that wait for a requested MCP server, kept in the system's protected store
// through the native side. Local storage never holds them: an old clear-text value found
// there is moved into the protected store once and removed.
import { PENDING_PERSONAL_TOKENS_KEY, protectedStoreGet, protectedStoreSet } from "@/lib/commands/protectedStore";
import { normaliseServerUrl } from "./mcpRules";

export interface PendingPersonalToken {
  token: string;
  extra_headers: Record<string, string>;
}

export type PendingMap = Record<string, PendingPersonalToken>;

/** Reads either entry form; anything else, and text that is not a JSON object, reads as empty. */
export function readPendingMap(text: string | null | undefined): PendingMap {
  if (!text) return {};
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return {};
  }
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return {};
  const out: PendingMap = {};
  for (const [url, v] of Object.entries(raw as Record<string, unknown>)) {
    if (typeof v === "string") {
      if (v.trim() !== "") out[url] = { token: v, extra_headers: {} };
    } else if (v && typeof v === "object" && !Array.isArray(v)) {
      const e = v as Record<string, unknown>;
      const headers: Record<string, string> = {};
      if (e.extra_headers && typeof e.extra_headers === "object" && !Array.isArray(e.extra_headers))
        for (const [k, hv] of Object.entries(e.extra_headers as Record<string, unknown>))
          if (typeof hv === "string") headers[k] = hv;
      out[url] = { token: typeof e.token === "string" ? e.token : "", extra_headers: headers };
    }
  }
  return out;
}

/** Reports a store that keeps its value in memory only; the page says so once. */
let onMemoryOnly: () => void = () => {};
let memoryOnlyReported = false;
export function setMemoryOnlyNotice(report: () => void) {
  onMemoryOnly = report;
}
function noteOutcome(persisted: boolean) {
  if (!persisted && !memoryOnlyReported) {
    memoryOnlyReported = true;
    onMemoryOnly();
  }
}

async function readStore(): Promise<PendingMap> {
  let map: PendingMap = {};
  try {
    const stored = await protectedStoreGet(PENDING_PERSONAL_TOKENS_KEY);
    noteOutcome(stored.persisted);
    map = readPendingMap(stored.value);
  } catch {
    map = {};
  }
  let legacy: string | null = null;
  try {
    legacy = localStorage.getItem(PENDING_PERSONAL_TOKENS_KEY);
  } catch {
    legacy = null;
  }
  if (legacy !== null) {
    map = { ...readPendingMap(legacy), ...map };
    await writeStore(map);
    try {
      localStorage.removeItem(PENDING_PERSONAL_TOKENS_KEY);
    } catch {
      // Nothing more can be done about a storage that refuses.
    }
  }
  return map;
}

async function writeStore(map: PendingMap): Promise<void> {
  const value = Object.keys(map).length === 0 ? null : JSON.stringify(map);
  const outcome = await protectedStoreSet(PENDING_PERSONAL_TOKENS_KEY, value);
  noteOutcome(outcome.persisted);
}

export async function rememberPending(url: string, token: string, extraHeaders: Record<string, string>) {
  const key = normaliseServerUrl(url);
  if (key === null) return;
  const map = await readStore();
  map[key] = { token, extra_headers: extraHeaders };
  await writeStore(map);
}

export async function findPending(url: string): Promise<PendingPersonalToken | null> {
  const key = normaliseServerUrl(url);
  if (key === null) return null;
  return (await readStore())[key] ?? null;
}

export async function takePending(url: string): Promise<PendingPersonalToken | null> {
  const key = normaliseServerUrl(url);
  if (key === null) return null;
  const map = await readStore();
  const entry = map[key] ?? null;
  if (entry) {
    delete map[key];
    await writeStore(map);
  }
  return entry;
}
