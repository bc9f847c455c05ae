import { describe, expect, it } from "vitest";
import { Lru } from "./lru";

describe("Lru", () => {
  it("forgets the least recently used entry once full", () => {
    const lru = new Lru<string, number | null>(2);
    lru.set("a", 1);
    lru.set("b", null);
    expect(lru.get("a")).toBe(1); // "b" is now the oldest use
    lru.set("c", 3);
    expect([lru.has("a"), lru.has("b"), lru.has("c")]).toEqual([true, false, true]);
    // A stored null is a value, not a miss; setting a held key again refreshes it.
    lru.set("d", 4);
    lru.set("c", 5);
    lru.set("e", 6);
    expect([lru.has("c"), lru.has("d"), lru.get("c")]).toEqual([true, false, 5]);
    const nulls = new Lru<string, null>(1);
    nulls.set("x", null);
    expect(nulls.get("x")).toBeNull();
    expect(nulls.get("y")).toBeUndefined();
  });
});
