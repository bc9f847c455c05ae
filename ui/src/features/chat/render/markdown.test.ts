import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import type { Root } from "hast";

/** A stand-in for the parsing worker: records what it is sent; the test answers for it. */
class FakeWorker {
  static made: FakeWorker[] = [];
  sent: unknown[] = [];
  terminated = false;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  onmessageerror: (() => void) | null = null;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(m: unknown) {
    this.sent.push(m);
  }
  terminate() {
    this.terminated = true;
  }
}

const tree = (text: string): Root => ({
  type: "root",
  children: [{ type: "element", tagName: "p", properties: {}, children: [{ type: "text", value: text }] }],
});

async function fresh(withWorker = true) {
  vi.resetModules();
  FakeWorker.made = [];
  if (withWorker) vi.stubGlobal("Worker", FakeWorker);
  else vi.stubGlobal("Worker", undefined);
  return import("./markdown");
}
const html = (m: Awaited<ReturnType<typeof fresh>>, text: string) =>
  renderToStaticMarkup(m.renderMarkdown(text, {}, true));

// The first import transforms the whole Markdown stack; on a busy machine that alone can pass
// a test's time limit, so it is done once before the tests.
beforeAll(() => import("./markdown"), 60_000);
afterEach(() => vi.unstubAllGlobals());

describe("parseAhead", () => {
  it("draws a text from the tree the worker sent back, and asks for each text once", async () => {
    const m = await fresh();
    m.parseAhead("**a**");
    m.parseAhead("**a**");
    const [w] = FakeWorker.made;
    expect(w.sent).toEqual(["**a**"]);
    w.onmessage!({ data: { text: "**a**", tree: tree("from the worker") } });
    expect(html(m, "**a**")).toBe("<p>from the worker</p>");
    // A text that is known already is not sent again.
    m.parseAhead("**a**");
    expect(w.sent).toHaveLength(1);
  });

  it("leaves the drawing to parse what the worker could not, or was not asked", async () => {
    const m = await fresh();
    m.parseAhead("*b*");
    const [w] = FakeWorker.made;
    w.onmessage!({ data: { text: "*b*", tree: null } });
    w.onmessage!({ data: { text: "*c*", tree: tree("never asked") } });
    w.onmessage!({ data: "odd" });
    expect(html(m, "*b*")).toBe("<p><em>b</em></p>");
    expect(html(m, "*c*")).toBe("<p><em>c</em></p>");
  });

  it("stops parsing ahead for good once the worker fails", async () => {
    const m = await fresh();
    m.parseAhead("one");
    const [w] = FakeWorker.made;
    w.onerror!();
    expect(w.terminated).toBe(true);
    m.parseAhead("two");
    expect(FakeWorker.made).toHaveLength(1);
    expect(w.sent).toEqual(["one"]);
    expect(html(m, "one")).toBe("<p>one</p>");
  });

  it("does nothing where there are no workers", async () => {
    const m = await fresh(false);
    m.parseAhead("x");
    expect(html(m, "x")).toBe("<p>x</p>");
  });
});
