// A bounded map that forgets the least recently used entry first: the renderer's caches of
// formulas, highlighted code and Markdown trees, kept by their source text.
export class Lru<K, V> {
  private readonly map = new Map<K, V>();
  constructor(private readonly max: number) {}

  /** The value, counted as a use. */
  get(key: K): V | undefined {
    if (!this.map.has(key)) return undefined;
    const v = this.map.get(key) as V;
    this.map.delete(key);
    this.map.set(key, v);
    return v;
  }

  /** Whether the key is held, without counting a use. */
  has(key: K): boolean {
    return this.map.has(key);
  }

  set(key: K, v: V): void {
    this.map.delete(key);
    this.map.set(key, v);
    if (this.map.size > this.max) this.map.delete(this.map.keys().next().value as K);
  }
}
