// Credentials that wait for a requested MCP server, kept in the system's protected store
// through the native side. Local storage never holds them: an old clear-text value found
// there is moved into the protected store once and removed. A store that cannot be read
// counts as empty and is never written from that empty read.
//
// An entry belongs to the box and the account that pasted it (`PendingOwner`) and is found only
// for them: the store is one per desktop user, which several accounts and boxes can share. An
// entry of the earlier form, keyed by the server's address alone, has no owner: it is kept as it
// is (sealed, carried through every write) and never applied to any account.
import { boxCurrent } from "@/lib/commands/box";
import { PENDING_PERSONAL_TOKENS_KEY, protectedStoreGet, protectedStoreSet } from "@/lib/commands/protectedStore";
import { boxKey } from "@/lib/box";
import type { SessionClient } from "@/lib/session";
import { normaliseServerUrl } from "./mcpRules";

export interface PendingPersonalToken {
  token: string;
  extra_headers: Record<string, string>;
  /** The box (host:port) and the account (user id) it belongs to; absent on an entry of the earlier form. */
  box?: string;
  account?: string;
}

export type PendingMap = Record<string, PendingPersonalToken>;

/** Whose waiting credentials these are: one account on one box. */
export interface PendingOwner {
  box: string;
  account: string;
}

/** The owner of what the session `s` pastes: its account on the box it is signed in to. */
export async function pendingOwner(s: SessionClient): Promise<PendingOwner | null> {
  const box = await boxCurrent();
  return box ? { box: boxKey(box), account: s.user.id } : null;
}

/** The key of an owned entry; it never reads as a server address, the key of the earlier form. */
const ownedKey = (owner: PendingOwner, url: string) => JSON.stringify([owner.box, owner.account, url]);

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
      const entry: PendingPersonalToken = { token: typeof e.token === "string" ? e.token : "", extra_headers: headers };
      if (typeof e.box === "string" && typeof e.account === "string") {
        entry.box = e.box;
        entry.account = e.account;
      }
      out[url] = entry;
    }
  }
  return out;
}

/**
 * Reports a store that keeps its value in memory only, once per session: each account signed in
 * on the page pastes its own credentials and is told for itself.
 */
let onMemoryOnly: (s: SessionClient) => void = () => {};
const memoryOnlyReported = new WeakSet<SessionClient>();
export function setMemoryOnlyNotice(report: (s: SessionClient) => void) {
  onMemoryOnly = report;
}
function noteOutcome(s: SessionClient, persisted: boolean) {
  if (!persisted && !memoryOnlyReported.has(s)) {
    memoryOnlyReported.add(s);
    onMemoryOnly(s);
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

async function readStore(s: SessionClient): Promise<StoreRead> {
  let stored: PendingMap;
  try {
    const answer = await protectedStoreGet(s, PENDING_PERSONAL_TOKENS_KEY);
    noteOutcome(s, answer.persisted);
    stored = readPendingMap(answer.value);
  } catch {
    // Counts as empty; an old clear-text value stays where it is until the store can take it.
    return { map: { ...readPendingMap(readLegacy()), ...unreadStoreEntries }, readable: false };
  }
  const legacy = readLegacy();
  const held = Object.keys(unreadStoreEntries).length > 0;
  if (legacy === null && !held) return { map: stored, readable: true };
  const map = { ...readPendingMap(legacy), ...stored, ...unreadStoreEntries };
  await writeStore(s, map);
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

async function writeStore(s: SessionClient, map: PendingMap): Promise<void> {
  const value = Object.keys(map).length === 0 ? null : JSON.stringify(map);
  const outcome = await protectedStoreSet(s, PENDING_PERSONAL_TOKENS_KEY, value);
  noteOutcome(s, outcome.persisted);
}

/** The key of `owner`'s entry for the server at `url`; null for an address that does not read. */
function entryKey(owner: PendingOwner, url: string): string | null {
  const server = normaliseServerUrl(url);
  return server === null ? null : ownedKey(owner, server);
}

export async function rememberPending(
  s: SessionClient,
  owner: PendingOwner,
  url: string,
  token: string,
  extraHeaders: Record<string, string>,
) {
  const key = entryKey(owner, url);
  if (key === null) return;
  const { map, readable } = await readStore(s);
  const entry = { token, extra_headers: extraHeaders, ...owner };
  if (!readable) {
    unreadStoreEntries[key] = entry;
    noteOutcome(s, false);
    return;
  }
  map[key] = entry;
  await writeStore(s, map);
}

export async function findPending(
  s: SessionClient,
  owner: PendingOwner,
  url: string,
): Promise<PendingPersonalToken | null> {
  const key = entryKey(owner, url);
  if (key === null) return null;
  return (await readStore(s)).map[key] ?? null;
}

export async function takePending(
  s: SessionClient,
  owner: PendingOwner,
  url: string,
): Promise<PendingPersonalToken | null> {
  const key = entryKey(owner, url);
  if (key === null) return null;
  const { map, readable } = await readStore(s);
  const entry = map[key] ?? null;
  if (!entry) return null;
  if (!readable) {
    delete unreadStoreEntries[key];
    return entry;
  }
  delete map[key];
  await writeStore(s, map);
  return entry;
}
