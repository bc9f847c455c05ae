// A long mixed answer (prose, lists, tables, code, math, citations) of a given size, the same
// on every run: the streaming benchmark and the chat screenshots use it.

const SECTIONS = [
  (i) =>
    `## Part ${i}: how the pieces fit\n\nOwnership keeps memory safe without a collector [1]. Each value has exactly one owner, and the value is dropped when its owner goes out of scope. Borrowing lets code *read* a value through a reference, while **mutable** borrows are exclusive, so data races cannot compile [2]. See \`Vec::push\` for a method that borrows mutably.\n`,
  (i) =>
    `- The owner decides the lifetime of step ${i}\n- References never outlive their value\n  - shared references: many readers\n  - mutable references: one writer\n- Moves transfer ownership; \`Copy\` types are duplicated instead\n`,
  (i) =>
    `| Operation | Cost | Notes |\n|---|---:|---|\n| clone ${i} | O(n) | deep copy |\n| move | O(1) | no allocation |\n| borrow | O(1) | checked at compile time |\n| Rc::clone | O(1) | reference count |\n`,
  (i) =>
    "```rust\n" +
    `fn longest_${i}<'a>(x: &'a str, y: &'a str) -> &'a str {\n    if x.len() > y.len() { x } else { y }\n}\n\nfn main() {\n    let a = String::from("ownership");\n    let b = "borrowing";\n    println!("{}", longest_${i}(&a, b));\n}\n` +
    "```\n",
  (i) =>
    `The growth of the work follows $T(n) = ${i}n \\log n + O(n)$, and the total is\n\n$$\n\\sum_{k=1}^{n} \\frac{1}{k^2} = \\frac{\\pi^2}{6} - \\frac{1}{n} + O\\left(\\frac{1}{n^2}\\right)\n$$\n`,
  (i) =>
    "```python\n" +
    `def tally_${i}(items):\n    counts = {}\n    for item in items:\n        counts[item] = counts.get(item, 0) + 1\n    return sorted(counts.items(), key=lambda kv: -kv[1])\n` +
    "```\n",
  (i) =>
    `1. Read the error message ${i} carefully\n2. Find the value that was moved\n3. Decide whether to clone, borrow or restructure\n\n> The borrow checker is a tool for thinking, not an obstacle.\n`,
];

export function longAnswer(bytes = 100_000) {
  let out = "";
  for (let i = 0; out.length < bytes; i++)
    out += SECTIONS[i % SECTIONS.length](Math.floor(i / SECTIONS.length) + 1) + "\n";
  return out.slice(0, bytes);
}

export const SOURCES = [
  {
    url: "https://doc.rust-lang.org/book/ch04-01-what-is-ownership.html",
    title: "What is Ownership? - The Rust Programming Language",
    index: 1,
  },
  { url: "https://www.bbc.co.uk/news/technology", title: "Technology - BBC News", index: 2 },
];
