// Credentials that wait for a requested MCP server, kept in the system's protected store
// through the native side. Local storage never holds them: an old clear-text value found
// there is moved into the protected store once and removed. A store that cannot be read
// counts as empty and is never written from that empty read.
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

/**
 * Entries remembered while the protected store could not be read (its key missing from this
 * session's keyring, a damaged file). Writing a map built from that failed read would replace
 * what an earlier run saved, so they stay in this page's memory, gone when Tavro closes.
 */
const unreadStoreEntries: PendingMap = {};

interface StoreRead {
  map: PendingMap;
  /** False: the store could not be read and must not be written from this map. */
  readable: boolean;
}

function readLegacy(): string | null {
  try {
    return localStorage.getItem(PENDING_PERSONAL_TOKENS_KEY);
  } catch {
    return null;
  }
}

async function readStore(): Promise<StoreRead> {
  let stored: PendingMap;
  try {
    const answer = await protectedStoreGet(PENDING_PERSONAL_TOKENS_KEY);
    noteOutcome(answer.persisted);
    stored = readPendingMap(answer.value);
  } catch {
    // Counts as empty; an old clear-text value stays where it is until the store can take it.
    return { map: { ...readPendingMap(readLegacy()), ...unreadStoreEntries }, readable: false };
  }
  const legacy = readLegacy();
  const held = Object.keys(unreadStoreEntries).length > 0;
  if (legacy === null && !held) return { map: stored, readable: true };
  const map = { ...readPendingMap(legacy), ...stored, ...unreadStoreEntries };
  await writeStore(map);
  for (const key of Object.keys(unreadStoreEntries)) delete unreadStoreEntries[key];
  if (legacy !== null) {
    try {
      localStorage.removeItem(PENDING_PERSONAL_TOKENS_KEY);
    } catch {
      // Nothing more can be done about a storage that refuses.
    }
  }
  return { map, readable: true };
}

async function writeStore(map: PendingMap): Promise<void> {
  const value = Object.keys(map).length === 0 ? null : JSON.stringify(map);
  const outcome = await protectedStoreSet(PENDING_PERSONAL_TOKENS_KEY, value);
  noteOutcome(outcome.persisted);
}

export async function rememberPending(url: string, token: string, extraHeaders: Record<string, string>) {
  const key = normaliseServerUrl(url);
  if (key === null) return;
  const { map, readable } = await readStore();
  const entry = { token, extra_headers: extraHeaders };
  if (!readable) {
    unreadStoreEntries[key] = entry;
    noteOutcome(false);
    return;
  }
  map[key] = entry;
  await writeStore(map);
}

export async function findPending(url: string): Promise<PendingPersonalToken | null> {
  const key = normaliseServerUrl(url);
  if (key === null) return null;
  return (await readStore()).map[key] ?? null;
}

export async function takePending(url: string): Promise<PendingPersonalToken | null> {
  const key = normaliseServerUrl(url);
  if (key === null) return null;
  const { map, readable } = await readStore();
  const entry = map[key] ?? null;
  if (!entry) return null;
  if (!readable) {
    delete unreadStoreEntries[key];
    return entry;
  }
  delete map[key];
  await writeStore(map);
  return entry;
}
