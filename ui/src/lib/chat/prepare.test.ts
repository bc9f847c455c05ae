import { describe, expect, it } from "vitest";
import {
  DATA_REMOVED_NOTE,
  citationLabel,
  decodeCite,
  linkCitations,
  linkUploadUrls,
  normaliseMathDelimiters,
  safeHttpUrl,
  siteLabel,
  stripDataUrls,
  uploadIdFromUrl,
  urlTransform,
} from "./prepare";

const UUID = "0f8e7d6c-5b4a-4392-8170-abcdefABCDEF";

describe("linkCitations", () => {
  const sources = [
    { url: "https://www.example.com/a", title: "A" },
    { url: "https://news.bbc.co.uk/b", title: "B", index: 2 },
  ];
  it.each([
    ["marker with a source", "See [2].", "See [bbc](tavro-cite:https%3A%2F%2Fnews.bbc.co.uk%2Fb)."],
    ["marker without a source", "See [3].", "See [3]."],
    ["marker followed by ( or [", "[1](x) [1][y]", "[1](x) [1][y]"],
    ["inside backticks", "`[1]` and [1]", "`[1]` and [example](tavro-cite:https%3A%2F%2Fwww.example.com%2Fa)"],
    ["inside a fence", "```\n[1]\n```", "```\n[1]\n```"],
  ])("%s", (_name, input, expected) => {
    expect(linkCitations(input, sources)).toBe(expected);
  });

  it("keeps the first source for a shared number", () => {
    const out = linkCitations("[1]", [
      { url: "https://first.org/", title: "F", index: 1 },
      { url: "https://second.org/", title: "S", index: 1 },
    ]);
    expect(out).toContain("first.org");
  });

  it("percent-encodes parentheses so a link cannot end early", () => {
    const out = linkCitations("[1]", [{ url: "https://x.org/a_(b)", title: "X" }]);
    expect(out).toBe("[x](tavro-cite:https%3A%2F%2Fx.org%2Fa_%28b%29)");
    expect(decodeCite("tavro-cite:https%3A%2F%2Fx.org%2Fa_%28b%29")).toBe("https://x.org/a_(b)");
  });
});

describe("labels", () => {
  it.each([
    ["https://www.bbc.co.uk/news", "bbc"],
    ["https://example.com", "example"],
    ["https://docs.python.org/3/", "python"],
    ["http://192.168.1.20:3000/x", "192.168.1.20"],
    ["not a url", ""],
  ])("siteLabel(%s)", (url, label) => {
    expect(siteLabel(url)).toBe(label);
  });

  it("falls back to the title before a separator, cut at 28", () => {
    expect(citationLabel({ url: "bad url", title: "Some Article Title - Publisher" })).toBe("Some Article Title");
    expect(citationLabel({ url: "bad", title: "A very long title that goes on and on forever" })).toBe(
      "A very long title that goes…",
    );
    expect(citationLabel({ url: "https://averyveryverylongsitenamethatgoeson.com/", title: "" })).toBe(
      "averyveryverylongsiten…",
    );
  });
});

describe("normaliseMathDelimiters", () => {
  it.each([
    ["inline", "a \\( x^2 \\) b", "a $x^2$ b"],
    ["display over lines", "\\[\n a\n+b \\]", "\n\n$$\na\n+b\n$$\n\n"],
    ["escaped opener", "\\\\( x \\)", "\\\\( x \\)"],
    ["in backticks", "`\\(x\\)` \\(y\\)", "`\\(x\\)` $y$"],
    ["in a fence", "```\n\\(x\\)\n```\n\\(y\\)", "```\n\\(x\\)\n```\n$y$"],
    ["unclosed backtick is code to the end", "` \\(x\\)", "` \\(x\\)"],
    ["unclosed opener", "\\( x", "\\( x"],
    // Fences close as CommonMark closes them (the block splitter reads them the same way).
    ["fence closed by a longer run", "```\n\\(a\\)\n````\n\\(b\\)", "```\n\\(a\\)\n````\n$b$"],
    ["tilde fence", "~~~\n\\(a\\)\n~~~~\n\\(b\\)", "~~~\n\\(a\\)\n~~~~\n$b$"],
    ["closing fence indented", "```\n\\(a\\)\n   ``` \n\\(b\\)", "```\n\\(a\\)\n   ``` \n$b$"],
    [
      "longer fence around a shorter one",
      "````\n```\n\\(a\\)\n```\n````\n\\(b\\)",
      "````\n```\n\\(a\\)\n```\n````\n$b$",
    ],
    ["shorter run does not close", "````\n```\n\\(a\\)", "````\n```\n\\(a\\)"],
    ["other character does not close", "```\n~~~\n\\(a\\)", "```\n~~~\n\\(a\\)"],
    ["text after the run does not close", "```\n``` x\n\\(a\\)", "```\n``` x\n\\(a\\)"],
    ["unclosed fence is code to the end", "```py\n\\(a\\)\n\n\\(b\\)", "```py\n\\(a\\)\n\n\\(b\\)"],
    ["a backtick after the run: inline code, no fence", "``` a`b ``` \\(b\\)", "``` a`b ``` $b$"],
    ["code span holding backticks", "``a ` \\(a\\)`` \\(b\\)", "``a ` \\(a\\)`` $b$"],
  ])("%s", (_n, input, expected) => {
    expect(normaliseMathDelimiters(input)).toBe(expected);
  });
});

describe("stripDataUrls", () => {
  const b64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk";
  it("removes an image with a data address and adds the note", () => {
    expect(stripDataUrls(`Here:\n\n![chart](data:image/png;base64,${b64})\n\n\n\nEnd`)).toBe(
      `Here:\n\n!\n\nEnd\n\n${DATA_REMOVED_NOTE}`,
    );
  });
  it("removes a bare address", () => {
    expect(stripDataUrls(`x data:image/png;base64,${b64}. y`)).toBe(`x . y\n\n${DATA_REMOVED_NOTE}`);
  });
  it("leaves text without data addresses untouched", () => {
    const t = "  keep [this](https://x) data: short  ";
    expect(stripDataUrls(t)).toBe(t);
  });
});

describe("upload addresses", () => {
  it.each([
    ["bare path", `get /v1/chat/uploads/${UUID}`, `get [Download](/v1/chat/uploads/${UUID})`],
    [
      "signed with host and query",
      `https://box.local/v1/chat/uploads/signed/${UUID}?sig=a&exp=1 done`,
      `[Download](https://box.local/v1/chat/uploads/signed/${UUID}?sig=a&exp=1) done`,
    ],
    ["markdown link target", `[f](https://b/v1/chat/uploads/${UUID})`, `[f](https://b/v1/chat/uploads/${UUID})`],
    ["after a letter", `x/v1/chat/uploads/${UUID}`, `x/v1/chat/uploads/${UUID}`],
  ])("%s", (_n, input, expected) => {
    expect(linkUploadUrls(input)).toBe(expected);
  });
  it("reads the id", () => {
    expect(uploadIdFromUrl(`https://b/v1/chat/uploads/signed/${UUID}?x`)).toBe(UUID.toLowerCase());
    expect(uploadIdFromUrl(`/v1/chat/uploads/${UUID}x`)).toBeNull();
  });
});

describe("addresses", () => {
  it.each([
    ["https://x.org", "https://x.org"],
    ["/chat", "/chat"],
    ["mailto:a@b", "mailto:a@b"],
    ["JavaScript:alert(1)", ""],
    ["data:text/html,x", ""],
    ["file:///etc/passwd", ""],
    ["tavro-cite:javascript%3Aalert(1)", "tavro-cite:javascript%3Aalert(1)"],
  ])("urlTransform(%s)", (input, out) => {
    expect(urlTransform(input)).toBe(out);
  });
  it.each([
    ["https://x.org/a", "https://x.org/a"],
    ["javascript:alert(1)", null],
    ["  JAVASCRIPT:alert(1)", null],
    ["data:text/html,hi", null],
    ["//evil.example/x", null],
  ])("safeHttpUrl(%s)", (input, out) => {
    expect(safeHttpUrl(input)).toBe(out);
  });
});

describe("linear time on hostile input", () => {
  const cases: [string, (s: string) => string, (n: number) => string][] = [
    ["linkUploadUrls", linkUploadUrls, (n) => "-https://x".repeat(n / 10) + "/v1/chat/uploads/"],
    ["linkUploadUrls ids", linkUploadUrls, (n) => ("x/v1/chat/uploads/" + UUID).repeat(n / 54)],
    ["stripDataUrls [", stripDataUrls, (n) => "[".repeat(n) + "data:"],
    ["stripDataUrls ](data:", stripDataUrls, (n) => "](data:".repeat(n / 7)],
    ["normalise \\[", normaliseMathDelimiters, (n) => "\\[".repeat(n / 2)],
    ["normalise \\(", normaliseMathDelimiters, (n) => "a\\(".repeat(n / 3)],
    ["normalise backtick runs", normaliseMathDelimiters, (n) => "\\(`` ` ".repeat(n / 7)],
    ["citations", (s) => linkCitations(s, [{ url: "https://a.b", title: "t" }]), (n) => "`[1]\n".repeat(n / 5)],
  ];
  // The best of five runs: other work on the machine only ever adds time.
  const time = (fn: (s: string) => string, input: string) => {
    let best = Infinity;
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      fn(input);
      best = Math.min(best, performance.now() - t0);
    }
    return best;
  };
  it.each(cases)("%s", (_n, fn, make) => {
    const small = time(fn, make(25_000));
    const large = time(fn, make(100_000));
    // Four times the input: a linear scan takes about four times as long, a quadratic one
    // sixteen times, and many seconds at 100 KB. Below a second it is noise on a busy machine.
    expect(large < 1000 || large / Math.max(small, 1) < 10).toBe(true);
  });
});
