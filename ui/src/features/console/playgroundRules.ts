// The pure rules of the playground: the request body, the samples that show it, the error
// text and reading a completion answer.
import { friendlyErrorMessage, errorMessage } from "@/lib/errors";

export interface PlaygroundForm {
  model: string;
  system: string;
  user: string;
  temperature: string;
  maxTokens: string;
  thinking: boolean;
  streaming: boolean;
}

export interface PlaygroundMessage {
  role: string;
  content: string;
}

export interface PlaygroundRequest {
  model: string;
  messages: PlaygroundMessage[];
  temperature?: number;
  max_tokens?: number;
  chat_template_kwargs: { enable_thinking: boolean };
  stream?: true;
}

export const PLACEHOLDER_ENDPOINT = "https://YOUR_BOX/v1/chat/completions";

/** The request body, keys in a fixed order. */
export function buildPlaygroundRequest(f: PlaygroundForm): PlaygroundRequest {
  const messages: PlaygroundMessage[] = [];
  if (f.system.trim() !== "") messages.push({ role: "system", content: f.system });
  messages.push({ role: "user", content: f.user });
  const body: PlaygroundRequest = { model: f.model, messages } as PlaygroundRequest;
  if (f.temperature.trim() !== "") body.temperature = Number(f.temperature);
  if (f.maxTokens.trim() !== "") body.max_tokens = Number(f.maxTokens);
  body.chat_template_kwargs = { enable_thinking: f.thinking };
  if (f.streaming) body.stream = true;
  return body;
}

const indent = (n: number, text: string) => " ".repeat(n) + text;
const pretty = (v: unknown) => JSON.stringify(v, null, 2);
/** Quotes text for a POSIX shell: nothing inside single quotes is special but the quote itself. */
export const shellQuote = (text: string) => `'${text.replace(/'/g, `'\\''`)}'`;

export function curlSample(url: string, body: PlaygroundRequest): string {
  return [
    `curl ${url} \\`,
    indent(2, `-H "Authorization: Bearer $TAVRO_API_KEY" \\`),
    indent(2, `-H "Content-Type: application/json" \\`),
    indent(2, `-d ${shellQuote(pretty(body))}`),
  ].join("\n");
}

export function fetchSample(url: string, body: PlaygroundRequest): string {
  return [
    `await fetch(${JSON.stringify(url)}, {`,
    indent(2, `method: "POST",`),
    indent(2, `headers: {`),
    indent(4, '"Authorization": `Bearer ${process.env.TAVRO_API_KEY}`,'),
    indent(4, `"Content-Type": "application/json"`),
    indent(2, `},`),
    indent(2, `body: JSON.stringify(${pretty(body)})`),
    `})`,
  ].join("\n");
}

const stripSuffix = (url: string, suffix: string) => url.replace(new RegExp(`${suffix}/?$`), "");
const pyJson = (v: unknown) =>
  JSON.stringify(v)
    .replace(/\btrue\b/g, "True")
    .replace(/\bfalse\b/g, "False");

export function openAiSdkSample(url: string, body: PlaygroundRequest): string {
  const lines = [
    "from openai import OpenAI",
    "import os",
    "",
    "client = OpenAI(",
    indent(4, `api_key=os.environ["TAVRO_API_KEY"],`),
    indent(4, `base_url=${JSON.stringify(stripSuffix(url, "/chat/completions"))},`),
    ")",
    "",
    "completion = client.chat.completions.create(",
    indent(4, `model=${JSON.stringify(body.model)},`),
    indent(4, "messages=["),
    ...body.messages.map((m) =>
      indent(8, `{"role": ${JSON.stringify(m.role)}, "content": ${JSON.stringify(m.content)}},`),
    ),
    indent(4, "],"),
  ];
  if (body.temperature !== undefined) lines.push(indent(4, `temperature=${body.temperature},`));
  if (body.max_tokens !== undefined) lines.push(indent(4, `max_tokens=${body.max_tokens},`));
  if (body.stream) lines.push(indent(4, "stream=True,"));
  lines.push(indent(4, `extra_body={"chat_template_kwargs": ${pyJson(body.chat_template_kwargs)}},`), ")");
  if (body.stream)
    lines.push("", "for chunk in completion:", indent(4, `print(chunk.choices[0].delta.content or "", end="")`));
  else lines.push("", "print(completion.choices[0].message.content)");
  return lines.join("\n");
}

export function anthropicSdkSample(url: string, body: PlaygroundRequest): string {
  const base = stripSuffix(stripSuffix(url, "/chat/completions"), "/v1");
  let system: string | null = null;
  const messages: PlaygroundMessage[] = [];
  for (const m of body.messages) {
    if (m.role === "system") {
      if (m.content.trim() !== "") system = m.content;
      continue;
    }
    messages.push({ role: m.role === "assistant" ? "assistant" : "user", content: m.content });
  }
  const lines = [
    "import anthropic",
    "import os",
    "",
    "client = anthropic.Anthropic(",
    indent(4, `api_key=os.environ["TAVRO_API_KEY"],`),
    indent(4, `base_url=${JSON.stringify(base)},`),
    ")",
    "",
    body.stream ? "with client.messages.stream(" : "message = client.messages.create(",
    indent(4, `model=${JSON.stringify(body.model)},`),
    indent(4, `max_tokens=${body.max_tokens ?? 1024},`),
  ];
  if (body.temperature !== undefined) lines.push(indent(4, `extra_body={"temperature": ${body.temperature}},`));
  if (system !== null) lines.push(indent(4, `system=${JSON.stringify(system)},`));
  lines.push(
    indent(4, "messages=["),
    ...messages.map((m) => indent(8, `{"role": ${JSON.stringify(m.role)}, "content": ${JSON.stringify(m.content)}},`)),
    indent(4, "],"),
  );
  if (body.stream)
    lines.push(
      ") as stream:",
      indent(4, "for text in stream.text_stream:"),
      indent(8, `print(text, end="", flush=True)`),
    );
  else lines.push(")", "", "print(message.content[0].text)");
  return lines.join("\n");
}

export function playgroundErrorText(error: unknown): string {
  const text = friendlyErrorMessage(errorMessage(error), "").trim();
  if (!text) return "Could not send that request.";
  const named = /the model `([^`]*)` does not exist/i.exec(text);
  if (named) return `${named[1]} is not loaded on your Tavro One. Pick another model.`;
  const lower = text.toLowerCase();
  if (lower.includes("does not exist") && lower.includes("model"))
    return "That model is not loaded on your Tavro One. Pick another model.";
  if (text.length > 160 || text.includes("{")) return "Request failed. Check the model and try again.";
  return text;
}

export interface CompletionAnswer {
  content: string;
  reasoning: string;
  finishReason: string | null;
}

export function readCompletionAnswer(answer: unknown): CompletionAnswer {
  const out: CompletionAnswer = { content: "", reasoning: "", finishReason: null };
  const choices = (answer as { choices?: unknown } | null)?.choices;
  if (!Array.isArray(choices) || choices.length === 0) return out;
  const first = choices[0] as Record<string, unknown> | null;
  if (!first || typeof first !== "object") return out;
  const msg = first.message as Record<string, unknown> | undefined;
  if (msg && typeof msg === "object") {
    if (typeof msg.content === "string") out.content = msg.content;
    if (typeof msg.reasoning_content === "string" && msg.reasoning_content !== "")
      out.reasoning = msg.reasoning_content;
    else if (typeof msg.reasoningContent === "string") out.reasoning = msg.reasoningContent;
  }
  if (typeof first.finish_reason === "string") out.finishReason = first.finish_reason;
  return out;
}

/** The dashboard's greeting name: the name unless it is the e-mail, else the e-mail's local part. */
export function greetingName(user: { name?: string | null; email?: string | null } | null): string {
  const name = (user?.name ?? "").trim();
  const email = user?.email ?? "";
  if (name && name !== email) return name;
  const local = email.split("@")[0];
  return local || "there";
}

export function quickStartSample(base: string, model: string): string {
  return [
    `curl ${base}/chat/completions \\`,
    indent(2, `-H "Authorization: Bearer $TAVRO_API_KEY" \\`),
    indent(2, `-H "Content-Type: application/json" \\`),
    indent(2, `-d '{"model":${JSON.stringify(model)},"messages":[{"role":"user","content":"Hello"}]}'`),
  ].join("\n");
}
