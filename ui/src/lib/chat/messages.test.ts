import { describe, expect, it } from "vitest";
import {
  NOT_LISTED,
  NO_QUESTION,
  UNSHOWN,
  applyMessageEvent,
  cleanTitle,
  fallbackTitle,
  messageFromView,
  questionOf,
  type ChatMessage,
} from "./messages";
import { user } from "./testing";
import type { MessageView } from "../commands/chat";

const a = (id: string, content = id, index?: number): ChatMessage => ({
  id,
  role: "assistant",
  content,
  isStreaming: false,
  index,
});

describe("titles", () => {
  const answer = (content: unknown) => ({ choices: [{ message: { content } }] });
  it.each([
    ['  "Rust  ownership\n basics" ', "Rust ownership basics"],
    ["Untitled", ""],
    ["'untitled'", ""],
    ['""', ""],
    ["`Quoted`", "Quoted"],
    ["x".repeat(70), "x".repeat(60) + "…"],
  ])("cleanTitle(%j)", (content, title) => {
    expect(cleanTitle(answer(content))).toBe(title);
  });
  it("gives the empty title for other answers", () => {
    expect(cleanTitle(answer(42))).toBe("");
    expect(cleanTitle(null)).toBe("");
  });
  it.each([
    ["  a\n\tb  ", "a b"],
    ["", ""],
    ["word ".repeat(20), "word word word word word word word word word wor…"],
  ])("fallbackTitle(%j)", (text, title) => {
    expect(fallbackTitle(text)).toBe(title);
  });
});

describe("stream events", () => {
  const run = (events: Record<string, unknown>[], start: ChatMessage[] = [], reasoning = true) =>
    events.reduce((l, ev) => applyMessageEvent(l, ev as never, { reasoning }), start);

  it("builds an answer with reasoning and tools", () => {
    const l = run([
      { type: "start", message_id: "m" },
      { type: "start", message_id: "m" },
      { type: "reasoning", message_id: "m", reasoning_content: "hmm" },
      { type: "stream", message_id: "m", content: "Hi" },
      { type: "tool_start", message_id: "m", tool_call_id: "c1", tool_name: "search_web" },
      {
        type: "tool_end",
        message_id: "m",
        tool_call_id: "c1",
        duration_seconds: 1.5,
        detail: "q",
        sources: [{ url: "u", title: "t", index: null }],
      },
      { type: "tool_end", message_id: "m", tool_call_id: "nope", duration_seconds: 9 },
      { type: "tool_blocked", message_id: "m", tool_name: "x" },
      { type: "stream", message_id: "m", content: "!" },
    ]);
    expect(l).toHaveLength(1);
    expect(l[0]).toMatchObject({ content: "Hi!", reasoningContent: "hmm", isStreaming: true });
    expect(l[0].tools).toEqual([
      {
        callId: "c1",
        name: "search_web",
        contentOffset: 2,
        durationSeconds: 1.5,
        detail: "q",
        sources: [{ url: "u", title: "t" }],
      },
      { callId: "blocked-x-1", name: "x", blocked: true, contentOffset: 2 },
    ]);
  });

  it("ends one message by id and every streaming message without one", () => {
    const s = (id: string): ChatMessage => ({ ...a(id), isStreaming: true });
    expect(run([{ type: "end", message_id: "x" }], [s("x"), s("y")]).map((m) => m.isStreaming)).toEqual([false, true]);
    expect(run([{ type: "done" }], [s("x"), s("y")]).map((m) => m.isStreaming)).toEqual([false, false]);
  });

  it("leaves other messages' identity alone", () => {
    const first = a("old");
    const l = run(
      [
        { type: "start", message_id: "m" },
        { type: "stream", message_id: "m", content: "x" },
      ],
      [first],
    );
    expect(l[0]).toBe(first);
  });

  it("ignores reasoning where it is not shown", () => {
    const l = run(
      [
        { type: "start", message_id: "m" },
        { type: "reasoning", message_id: "m", reasoning_content: "r" },
      ],
      [],
      false,
    );
    expect(l[0].reasoningContent).toBeUndefined();
  });
});

it("maps a box message field by field", () => {
  const v: MessageView = {
    id: "m1",
    thread_id: "t",
    index: 3,
    role: "assistant",
    content: "c",
    reasoning_content: null,
    is_streaming: false,
    attachment_ids: [],
    created_at: "2026-01-01T00:00:00Z",
    tool_activity: [
      {
        call_id: "c",
        name: "search_web",
        duration_seconds: null,
        blocked: null,
        sources: [{ url: "u", title: "t", index: 2 }],
        detail: null,
        content_offset: 4,
      },
    ],
  };
  expect(messageFromView(v)).toEqual({
    id: "m1",
    role: "assistant",
    content: "c",
    isStreaming: false,
    createdAt: "2026-01-01T00:00:00Z",
    index: 3,
    tools: [{ callId: "c", name: "search_web", contentOffset: 4, sources: [{ url: "u", title: "t", index: 2 }] }],
  });
});

describe("the question a Regenerate repeats", () => {
  const q = user("q", "hi", 2);
  const box = [user("u0", "ok", 0), a("a0", "Sure", 1)];
  it.each<[string, ChatMessage[], string, ReturnType<typeof questionOf>]>([
    [
      "the box's question right before its answer",
      [...box, q, a("a1", "Fine", 3)],
      "a1",
      { toIndex: 2, content: "hi" },
    ],
    [
      "an answer streamed here, its question's copy taken, as the box lists it",
      [...box, q, { ...a("a1", "Fine", 3), question: "q" }],
      "a1",
      { toIndex: 2, content: "hi" },
    ],
    [
      "…not while another message stands between the two (another device wrote it before the answer's record)",
      [...box, q, user("d", "hi", 3), { ...a("a1", "Fine", 4), question: "q" }],
      "a1",
      NO_QUESTION,
    ],
    [
      "…nor before the box's list holds the answer: what stands before it there is not known",
      [...box, q, { ...a("a1", "Fine"), question: "q" }],
      "a1",
      NOT_LISTED,
    ],
    [
      "an answer whose question the box dropped, never an earlier question",
      [...box, { ...a("a1", "Fine", 2), question: "user-5" }],
      "a1",
      NO_QUESTION,
    ],
    [
      "the first answer of a page of the newest whose question the view does not show (it shows the box's messages up to index 4, the answer is 7): never the message drawn before it, a rewind to which would delete 4 to 6",
      [...box, user("u4", "ok", 4), a("a7", "Fine", 7)],
      "a7",
      UNSHOWN,
    ],
    [
      "…but where the view shows the message right below the page, the question is that one",
      [...box, user("u6", "ok", 6), { ...a("a7", "Fine", 7), question: "u6" }],
      "a7",
      { toIndex: 6, content: "ok" },
    ],
    ["an answer first in its thread has no question", [a("a0", "Sure", 0)], "a0", NO_QUESTION],
    [
      "an answer after a message not sent",
      [...box, { ...user("user-5", "hi"), fate: { is: "absent" } }, a("a1", "Fine", 2)],
      "a1",
      NO_QUESTION,
    ],
  ])("%s", (_, list, id, expected) => expect(questionOf(list, id)).toEqual(expected));
});
