// E-mail addresses that signed in on this computer, per box. Addresses and times only.
import { looksLikeEmail } from "./email";

export interface RememberedAccount {
  email: string;
  lastUsedAt: number;
}

type Store = Record<string, RememberedAccount[]>;

export const REMEMBERED_ACCOUNTS_KEY = "tavro.rememberedAccounts.v1";
const MAX_PER_BOX = 5;

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function defaultStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage !== "undefined" ? localStorage : null;
  } catch {
    return null;
  }
}

export function rememberedBoxKey(host: string, port: number): string {
  return `${host.trim().toLowerCase()}:${port}`;
}

function normalise(email: string): string {
  return email.trim().toLowerCase();
}

function isAccount(v: unknown): v is RememberedAccount {
  return (
    !!v &&
    typeof v === "object" &&
    typeof (v as RememberedAccount).email === "string" &&
    typeof (v as RememberedAccount).lastUsedAt === "number"
  );
}

function read(storage: KeyValueStorage | null): Store {
  try {
    const raw = storage?.getItem(REMEMBERED_ACCOUNTS_KEY);
    if (!raw) return {};
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
    return parsed as Store;
  } catch {
    return {};
  }
}

function write(storage: KeyValueStorage | null, store: Store): void {
  try {
    storage?.setItem(REMEMBERED_ACCOUNTS_KEY, JSON.stringify(store));
  } catch {
    // A full or refused storage only means the list is not kept.
  }
}

function listOf(store: Store, boxKey: string): RememberedAccount[] {
  const list = store[boxKey];
  if (!Array.isArray(list)) return [];
  return list.filter(isAccount).sort((a, b) => b.lastUsedAt - a.lastUsedAt);
}

export function listRemembered(boxKey: string | null, storage = defaultStorage()): RememberedAccount[] {
  if (!boxKey) return [];
  return listOf(read(storage), boxKey);
}

export function rememberAccount(
  boxKey: string | null,
  email: string,
  now = Date.now(),
  storage = defaultStorage(),
): RememberedAccount[] {
  const store = read(storage);
  const address = normalise(email);
  if (!boxKey || !looksLikeEmail(address)) return boxKey ? listOf(store, boxKey) : [];
  const next = [{ email: address, lastUsedAt: now }, ...listOf(store, boxKey).filter((a) => a.email !== address)].slice(
    0,
    MAX_PER_BOX,
  );
  store[boxKey] = next;
  write(storage, store);
  return next;
}

export function forgetAccount(boxKey: string | null, email: string, storage = defaultStorage()): RememberedAccount[] {
  if (!boxKey) return [];
  const store = read(storage);
  const address = normalise(email);
  const next = listOf(store, boxKey).filter((a) => a.email !== address);
  if (next.length === 0) delete store[boxKey];
  else store[boxKey] = next;
  write(storage, store);
  return next;
}
