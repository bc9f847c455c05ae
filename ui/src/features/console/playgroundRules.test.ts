import { describe, expect, it } from "vitest";
import {
  anthropicSdkSample,
  buildPlaygroundRequest,
  curlSample,
  fetchSample,
  greetingName,
  openAiSdkSample,
  playgroundErrorText,
  readCompletionAnswer,
  type PlaygroundForm,
} from "./playgroundRules";

const URL = "https://box.example/v1/chat/completions";
const form = (over: Partial<PlaygroundForm> = {}): PlaygroundForm => ({
  model: "tavroone/small",
  system: "",
  user: "Hi",
  temperature: "0.7",
  maxTokens: "1024",
  thinking: false,
  streaming: true,
  ...over,
});

describe("buildPlaygroundRequest", () => {
  it("keeps its keys in order and leaves out empty numbers and the stream flag when off", () => {
    expect(JSON.stringify(buildPlaygroundRequest(form({ system: " Be brief " })))).toBe(
      '{"model":"tavroone/small","messages":[{"role":"system","content":" Be brief "},{"role":"user","content":"Hi"}],' +
        '"temperature":0.7,"max_tokens":1024,"chat_template_kwargs":{"enable_thinking":false},"stream":true}',
    );
    expect(
      buildPlaygroundRequest(form({ system: "  ", temperature: "", maxTokens: "", thinking: true, streaming: false })),
    ).toEqual({
      model: "tavroone/small",
      messages: [{ role: "user", content: "Hi" }],
      chat_template_kwargs: { enable_thinking: true },
    });
  });
});

describe("samples", () => {
  it("quotes the cURL body so a single quote cannot end it", () => {
    const s = curlSample(URL, buildPlaygroundRequest(form({ user: "it's" })));
    expect(s.split("\n").slice(0, 3)).toEqual([
      `curl ${URL} \\`,
      `  -H "Authorization: Bearer $TAVRO_API_KEY" \\`,
      `  -H "Content-Type: application/json" \\`,
    ]);
    expect(s).toContain(`"content": "it'\\''s"`);
    expect(s.endsWith("}'")).toBe(true);
  });

  it("writes the Python sample with True and without an emptied temperature", () => {
    const s = openAiSdkSample(URL, buildPlaygroundRequest(form({ thinking: true, temperature: "" })));
    expect(s).toContain('    base_url="https://box.example/v1",');
    expect(s).not.toContain("temperature=");
    expect(s).toContain('    extra_body={"chat_template_kwargs": {"enable_thinking":True}},');
    expect(s).toContain('for chunk in completion:\n    print(chunk.choices[0].delta.content or "", end="")');
    const plain = openAiSdkSample(URL, buildPlaygroundRequest(form({ streaming: false })));
    expect(plain.endsWith(")\n\nprint(completion.choices[0].message.content)")).toBe(true);
    expect(plain).toContain("    temperature=0.7,\n    max_tokens=1024,\n");
  });

  it("moves the system prompt out in the Anthropic sample and writes 1024 without max tokens", () => {
    const s = anthropicSdkSample(
      URL,
      buildPlaygroundRequest(form({ system: "Be kind", maxTokens: "", streaming: false })),
    );
    expect(s).toContain('    base_url="https://box.example",');
    expect(s).toContain('message = client.messages.create(\n    model="tavroone/small",\n    max_tokens=1024,\n');
    expect(s).toContain(
      '    extra_body={"temperature": 0.7},\n    system="Be kind",\n    messages=[\n        {"role": "user", "content": "Hi"},\n    ],',
    );
    expect(anthropicSdkSample(URL, buildPlaygroundRequest(form()))).toContain(
      ") as stream:\n    for text in stream.text_stream:",
    );
  });

  it("writes the fetch sample with the body inline", () => {
    const s = fetchSample(URL, buildPlaygroundRequest(form()));
    expect(s.startsWith(`await fetch("${URL}", {\n  method: "POST",`)).toBe(true);
    expect(s).toContain('    "Authorization": `Bearer ${process.env.TAVRO_API_KEY}`,');
    expect(s.endsWith("})\n})")).toBe(true);
  });
});

describe("playgroundErrorText and answers", () => {
  it.each([
    [{ code: "x", message: "" }, "Could not send that request."],
    [
      { code: "x", message: "The model `big-1` does not exist" },
      "big-1 is not loaded on your Tavro One. Pick another model.",
    ],
    [
      { code: "x", message: "Model foo does not exist" },
      "That model is not loaded on your Tavro One. Pick another model.",
    ],
    [{ code: "x", message: 'HTTP 400: {"error":"bad"}' }, "Request failed. Check the model and try again."],
    [{ code: "x", message: "a".repeat(161) }, "Request failed. Check the model and try again."],
    [{ code: "x", message: "Internal Server Error" }, "Could not send that request."],
    [{ code: "x", message: "Slow down" }, "Slow down"],
  ])("%j", (e, text) => expect(playgroundErrorText(e)).toBe(text));

  it("reads the first choice", () => {
    expect(readCompletionAnswer({ choices: [] })).toEqual({ content: "", reasoning: "", finishReason: null });
    expect(
      readCompletionAnswer({
        choices: [{ message: { content: "", reasoningContent: "hm" }, finish_reason: "length" }],
      }),
    ).toEqual({ content: "", reasoning: "hm", finishReason: "length" });
  });

  it.each([
    [{ name: "Ada", email: "ada@x.org" }, "Ada"],
    [{ name: "ada@x.org", email: "ada@x.org" }, "ada"],
    [{ name: "  ", email: "" }, "there"],
  ])("greets %j as %s", (user, name) => expect(greetingName(user)).toBe(name));
});
