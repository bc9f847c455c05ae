import { describe, expect, it } from "vitest";
import {
  connectionProblemText,
  looksLikeTokenProblem,
  mcpErrorText,
  normaliseServerUrl,
  parseMcpJson,
  registeredNameFromError,
  resolvePastedSecret,
  sameServerUrl,
  serverNameFromKey,
  splitServerHeaders,
} from "./mcpRules";
import { readPendingMap } from "./pendingStore";

describe("connectionProblemText", () => {
  it.each([
    ["Host example.com is not allowed", "none", "Host example.com is not allowed"],
    ["Bad gateway from 401 upstream.", "personal", "Bad gateway from 401 upstream."],
    [
      "oauth required",
      "personal",
      "This server needs an interactive sign-in, which your Tavro One cannot do yet. A pasted token will not work.",
    ],
    ["HTTP 401", "personal", "The server rejected one of the values you entered. Check them and try again."],
    [
      "invalid_token",
      "shared",
      "The server rejected the shared organisation credential. Ask an administrator to update it.",
    ],
    ["unauthorised", "none", "Enter the required values for this connection, then test it."],
    ["status 403", "none", "The server accepted the token but refused the request."],
    ["404 page", "none", "That address returned nothing. An administrator may need to correct the URL."],
    ["request timed out", "none", "The server did not respond in time."],
    ["getaddrinfo ENOTFOUND x", "none", "The server could not be reached."],
    ["ECONNREFUSED", "none", "The server refused the connection."],
    ["self-signed cert", "none", "The server's security certificate could not be verified."],
    [
      "token could not be decrypted",
      "none",
      "A stored token could not be read on your Tavro One. An administrator needs to look at this.",
    ],
    ["upstream said 503", "none", "The server returned an error and may be temporarily unavailable."],
    ["code 5031", "none", "This connection is not working. An administrator can see the details."],
    ['{"error":"boom"}', "none", "This connection is not working. An administrator can see the details."],
  ] as const)("%s (%s)", (error, kind, text) => expect(connectionProblemText(error, kind)).toBe(text));

  it("the personal 401 text is no token problem; the one without a credential is", () => {
    expect(looksLikeTokenProblem(connectionProblemText("401", "personal"))).toBe(false);
    expect(looksLikeTokenProblem(connectionProblemText("401", "none"))).toBe(true);
  });
});

describe("mcpErrorText", () => {
  it.each([
    [
      { code: "bad_request", message: '{"error":{"message":"Required"}}' },
      "Those values could not be saved. Try again once the box is updated.",
    ],
    [{ code: "bad_request", message: '{"message":"Name taken"}' }, "Name taken"],
    [{ code: "bad_request", message: "{not json" }, "{not json"],
    [{ code: "upstream_error", message: "Internal Server Error" }, "Fallback"],
    [{ code: "x", message: "" }, "Fallback"],
  ])("%j", (error, text) => expect(mcpErrorText(error, "Fallback")).toBe(text));
});

describe("server addresses", () => {
  it.each([
    ["https://MCP.Example.com/api/", "https://mcp.example.com/api"],
    ["https://user:pw@mcp.example.com:443/#frag", "https://mcp.example.com/"],
    ["http://[::1]:8080/x?y=1", "http://::1:8080/x?y=1"],
    ["not a url", null],
  ])("%s normalises to %s", (url, key) => expect(normaliseServerUrl(url)).toBe(key));

  it("compares normalised texts, and written texts when either does not parse", () => {
    expect(sameServerUrl("https://A.example/mcp/", "https://a.example/mcp#x")).toBe(true);
    expect(sameServerUrl("https://a.example:443/mcp", "https://a.example/mcp")).toBe(true);
    expect(sameServerUrl("https://a.example/mcp", "https://a.example/other")).toBe(false);
    expect(sameServerUrl("odd", "odd")).toBe(true);
  });
});

describe("parseMcpJson", () => {
  it.each([
    ["{", "Not valid JSON."],
    ["null", "Expected an object."],
    ["[1]", "Expected an object."],
    ['{"servers":{}}', "Expected mcpServers, or a single server with a url."],
    [
      '{"mcpServers":{"a":{"command":"npx"}}}',
      "That JSON is only local stdio servers, which this appliance cannot run.",
    ],
    ['{"mcpServers":{}}', "No servers in that JSON."],
    [
      '{"mcpServers":{"ok":{"url":"https://a.example"},"files":{"url":"ftp://f.example"}}}',
      "“files” has no http(s) URL.",
    ],
    ['{"mcpServers":{"!!!":{"url":"https://a.example"}}}', "“!!!” is not a valid server name."],
  ])("%s fails with %s", (text, error) => expect(parseMcpJson(text)).toEqual({ ok: false, error }));

  it("reads a single server, names from keys, a mixed paste and the OAuth flag", () => {
    expect(parseMcpJson('{"url":"https://a.example/mcp"}')).toMatchObject({ ok: true, servers: [{ name: "server" }] });
    const r = parseMcpJson(
      JSON.stringify({
        mcpServers: {
          local: { command: "npx", args: [] },
          "My Server!": { url: " https://a.example/mcp ", auth: {} },
          Team_Docs: { type: "http", url: "http://b.example" },
        },
      }),
    );
    expect(r.ok && r.servers.map((s) => [s.name, s.url, s.oauth, s.skippedLocal])).toEqual([
      ["my-server", "https://a.example/mcp", true, true],
      ["team-docs", "http://b.example", false, false],
    ]);
    expect(serverNameFromKey("--")).toBe("");
  });

  it("splits the bearer token from the other headers", () => {
    expect(splitServerHeaders({ Authorization: "Bearer  abc ", "X-Team": "  blue ", Empty: " ", N: 3 })).toEqual({
      token: "abc",
      extra: { "X-Team": "blue" },
    });
    expect(splitServerHeaders({ authorization: "Basic xyz" })).toEqual({
      token: "",
      extra: { authorization: "Basic xyz" },
    });
    expect(splitServerHeaders("nope")).toEqual({ token: "", extra: {} });
  });

  it("drops every header of an entry with the placeholder", () => {
    const r = parseMcpJson(
      '{"mcpServers":{"a":{"url":"https://a.example","headers":{"Authorization":"Bearer $API_KEY","X-Team":"blue"}}}}',
    );
    expect(r.ok && resolvePastedSecret(r.servers[0])).toEqual({ token: "", extraHeaders: {}, placeholderOnly: true });
    expect(registeredNameFromError("URL already registered as 'docs' here")).toBe("docs");
    expect(registeredNameFromError("nope")).toBeNull();
  });
});

describe("pending store entries", () => {
  it("reads both entry forms and skips the rest", () => {
    expect(
      readPendingMap(
        JSON.stringify({
          "https://a.example/": { token: "t", extra_headers: { X: "1", Y: 2 } },
          "https://b.example/": "plain",
          "https://c.example/": "  ",
          "https://d.example/": { extra_headers: [] },
          "https://e.example/": 7,
        }),
      ),
    ).toEqual({
      "https://a.example/": { token: "t", extra_headers: { X: "1" } },
      "https://b.example/": { token: "plain", extra_headers: {} },
      "https://d.example/": { token: "", extra_headers: {} },
    });
    expect(readPendingMap("not json")).toEqual({});
    expect(readPendingMap(null)).toEqual({});
  });
});
