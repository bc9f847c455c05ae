import { describe, expect, it } from "vitest";
import {
  REMEMBERED_ACCOUNTS_KEY,
  forgetAccount,
  listRemembered,
  rememberAccount,
  rememberedBoxKey,
  type KeyValueStorage,
} from "./rememberedAccounts";

function memory(initial?: string): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(REMEMBERED_ACCOUNTS_KEY, initial);
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
}

const BOX = rememberedBoxKey(" Tavro.LAN ", 3000);

describe("remembered accounts", () => {
  it("normalises the box key", () => {
    expect(BOX).toBe("tavro.lan:3000");
  });

  it("keeps the five most recent of six", () => {
    const s = memory();
    for (let i = 1; i <= 6; i++) rememberAccount(BOX, `user${i}@example.com`, 1000 + i, s);
    expect(listRemembered(BOX, s).map((a) => a.email)).toEqual([
      "user6@example.com",
      "user5@example.com",
      "user4@example.com",
      "user3@example.com",
      "user2@example.com",
    ]);
  });

  it("moves a repeated address to the top without a duplicate, ignoring letter case", () => {
    const s = memory();
    rememberAccount(BOX, "a@example.com", 1, s);
    rememberAccount(BOX, "b@example.com", 2, s);
    const list = rememberAccount(BOX, "  A@Example.COM ", 3, s);
    expect(list).toEqual([
      { email: "a@example.com", lastUsedAt: 3 },
      { email: "b@example.com", lastUsedAt: 2 },
    ]);
  });

  it("keeps separate lists per port", () => {
    const s = memory();
    rememberAccount("tavro.lan:3000", "a@example.com", 1, s);
    rememberAccount("tavro.lan:8443", "b@example.com", 2, s);
    expect(listRemembered("tavro.lan:3000", s).map((a) => a.email)).toEqual(["a@example.com"]);
    expect(listRemembered("tavro.lan:8443", s).map((a) => a.email)).toEqual(["b@example.com"]);
  });

  it.each(["[]", "not json", "42", "null", '"text"'])("reads %j as empty and replaces it whole", (raw) => {
    const s = memory(raw);
    expect(listRemembered(BOX, s)).toEqual([]);
    rememberAccount(BOX, "a@example.com", 5, s);
    expect(JSON.parse(s.data.get(REMEMBERED_ACCOUNTS_KEY)!)).toEqual({
      [BOX]: [{ email: "a@example.com", lastUsedAt: 5 }],
    });
  });

  it("drops the box key with its last account", () => {
    const s = memory();
    rememberAccount(BOX, "a@example.com", 1, s);
    rememberAccount("other:1", "b@example.com", 1, s);
    expect(forgetAccount(BOX, "A@example.com", s)).toEqual([]);
    expect(Object.keys(JSON.parse(s.data.get(REMEMBERED_ACCOUNTS_KEY)!))).toEqual(["other:1"]);
  });

  it.each(["not-an-address", "a@b", "a b@c.d", "@c.d", ""])("never stores %j", (addr) => {
    const s = memory();
    expect(rememberAccount(BOX, addr, 1, s)).toEqual([]);
    expect(s.data.has(REMEMBERED_ACCOUNTS_KEY)).toBe(false);
  });

  it("stores nothing without a box", () => {
    const s = memory();
    expect(rememberAccount(null, "a@example.com", 1, s)).toEqual([]);
    expect(s.data.size).toBe(0);
  });

  it("survives storage that throws", () => {
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(listRemembered(BOX, broken)).toEqual([]);
    expect(rememberAccount(BOX, "a@example.com", 1, broken)).toEqual([{ email: "a@example.com", lastUsedAt: 1 }]);
  });
});
