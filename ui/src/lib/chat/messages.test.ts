import { describe, expect, it } from "vitest";
import { notSent, type Fate } from "./fate";
import {
  applyMessageEvent,
  cleanTitle,
  fallbackTitle,
  mergeRereadMessages,
  messageFromView,
  type ChatMessage,
} from "./messages";
import type { MessageView } from "../commands/chat";

const u = (id: string, content = id, index?: number): ChatMessage => ({
  id,
  role: "user",
  content,
  isStreaming: false,
  index,
});
const a = (id: string, content = id, index?: number): ChatMessage => ({
  id,
  role: "assistant",
  content,
  isStreaming: false,
  index,
});

describe("mergeRereadMessages", () => {
  const box = (id: string, role: "user" | "assistant", content: string, index: number): ChatMessage => ({
    id,
    role,
    content,
    isStreaming: false,
    index,
  });
  /**
   * A local user message sent after the box's message `after`; `answer` its answer, `endedAt` when
   * its run ended without one.
   */
  const sent = (
    id: string,
    content: string,
    after: number,
    { answer, endedAt }: { answer?: string; endedAt?: number } = {},
  ): ChatMessage => {
    const fate: Fate =
      answer !== undefined
        ? { is: "answered", after, answer }
        : endedAt !== undefined
          ? { is: "asking", after, endedAt }
          : { is: "sending", after };
    return { ...u(id, content), fate };
  };
  /** One sent after `after` that a list asked after its run ended did not hold: not sent. */
  const absent = (id: string, content: string, after: number): ChatMessage => ({
    ...u(id, content),
    fate: { is: "absent", after },
  });
  const live = (m: ChatMessage): ChatMessage => ({ ...m, isStreaming: true });
  const text = (l: ChatMessage[]) => l.map((m) => `${m.id}:${m.content}${notSent(m) ? " (not sent)" : ""}`);
  /** "ok" not sent; "hi" sent and answered; "ok" sent again before the list after that answer was read. */
  const okHiOk = (): ChatMessage[] => [
    ...history,
    absent("user-5", "ok", 1),
    sent("user-6", "hi", 1, { answer: "a9" }),
    a("a9", "Fine"),
    sent("user-7", "ok", 1),
  ];
  /** A history of "ok" and its answer, as the box holds it. */
  const history = [box("u0", "user", "ok", 0), box("a0", "assistant", "Sure", 1)];

  // Each row: the view, the box's list (read number 5), whether a run was under way when the list
  // was asked, the view after.
  it.each<[string, ChatMessage[], ChatMessage[], boolean, string[]]>([
    [
      "a local user message gives way to the box's copy, an ended answer takes the box's",
      [sent("user-1", "hi", -1, { answer: "a1" }), a("a1", "Hel")],
      [box("u1", "user", "hi", 0), box("a1", "assistant", "Hello", 1)],
      false,
      ["u1:hi", "a1:Hello"],
    ],
    [
      "a stopped answer the box did not store stays after its question",
      [box("u1", "user", "q", 0), a("a1", "one", 1), sent("user-9", "again", 1), a("stopped", "partial text")],
      [box("u1", "user", "q", 0), box("a1", "assistant", "one", 1), box("u2", "user", "again", 2)],
      false,
      ["u1:q", "a1:one", "u2:again", "stopped:partial text"],
    ],
    [
      "an answer of a run under way keeps the words its stream brought, the box's copy lagging",
      [box("u1", "user", "q", 0), a("a1", "one two three")],
      [box("u1", "user", "q", 0), box("a1", "assistant", "one", 1)],
      true,
      ["u1:q", "a1:one two three"],
    ],
    [
      "an answer still streaming keeps its words whenever the list was asked",
      [box("u1", "user", "q", 0), live(a("a1", "one two"))],
      [box("u1", "user", "q", 0), box("a1", "assistant", "one", 1)],
      false,
      ["u1:q", "a1:one two"],
    ],
    [
      "what the box dropped does not come back, blank streamed answers neither",
      [box("u1", "user", "q", 0), box("old", "assistant", "Old answer", 1), a("blank", "  ")],
      [box("u1", "user", "q", 0)],
      false,
      ["u1:q"],
    ],
    [
      "a message the list does not hold yet goes after what the list holds",
      [sent("user-5", "new one", -1, { answer: "a9" }), live(a("a9", "fresh"))],
      [box("u1", "user", "q", 0), box("a1", "assistant", "one", 1)],
      true,
      ["u1:q", "a1:one", "user-5:new one", "a9:fresh"],
    ],
    [
      "a message is the box's copy after where it was sent, not an earlier one of its text",
      [...history, sent("user-5", "ok", 1)],
      [...history, box("u2", "user", "ok", 2), box("a9", "assistant", "Fine", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok", "a9:Fine"],
    ],
    [
      "a message whose answer started is the question before that answer, whatever came first",
      [sent("user-5", "ok", -1, { answer: "a9" }), a("a9", "Fine")],
      [...history, box("u2", "user", "ok", 2), box("a9", "assistant", "Fine", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok", "a9:Fine"],
    ],
    [
      "repeated texts, each sent, each take their own copy in order",
      [...history, sent("user-5", "continue", 1), sent("user-6", "continue", 1)],
      [...history, box("u2", "user", "continue", 2), box("u3", "user", "continue", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:continue", "u3:continue"],
    ],
    [
      "a refused repeat sent after an answer not read back yet is not the box's copy of the first",
      [...history, sent("user-5", "ok", 1, { answer: "a9" }), a("a9", "Fine"), sent("user-6", "ok", 1, { endedAt: 4 })],
      [...history, box("u2", "user", "ok", 2), box("a9", "assistant", "Fine", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok", "a9:Fine", "user-6:ok (not sent)"],
    ],
    [
      "a message whose run ended without an answer, held by the box, shows once, as sent",
      [...history, sent("user-5", "ok", 1, { endedAt: 4 })],
      [...history, box("u2", "user", "ok", 2)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok"],
    ],
    [
      "one the box does not hold, read after its run ended, is not sent",
      [...history, sent("user-5", "ok", 1, { endedAt: 4 })],
      history,
      false,
      ["u0:ok", "a0:Sure", "user-5:ok (not sent)"],
    ],
    [
      "one read before its run ended is not decided yet",
      [...history, sent("user-5", "ok", 1, { endedAt: 6 })],
      history,
      false,
      ["u0:ok", "a0:Sure", "user-5:ok"],
    ],
    [
      "one shown as not sent when it could not be told is the box's copy once a list holds it",
      [...history, { ...u("user-5", "ok"), fate: { is: "unknown", after: 1, endedAt: 6 } }],
      [...history, box("u2", "user", "ok", 2)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok"],
    ],
    [
      "a message of its text written elsewhere where the view holds others (the thread rewound there) is not its copy",
      [
        ...history,
        box("u2", "user", "continue", 2),
        box("a2", "assistant", "More", 3),
        sent("user-5", "ok", 3, { endedAt: 4 }),
      ],
      [...history, box("p2", "user", "ok", 2), box("p3", "assistant", "From the phone", 3)],
      false,
      ["u0:ok", "a0:Sure", "user-5:ok (not sent)", "p2:ok", "p3:From the phone"],
    ],
    [
      "a message not sent does not take the copy of an answered one of its text sent after it",
      [...history, absent("user-5", "ok", 1), sent("user-6", "ok", 1, { answer: "a9" }), a("a9", "Fine")],
      [...history, box("u2", "user", "ok", 2), box("a9", "assistant", "Fine", 3)],
      false,
      ["u0:ok", "a0:Sure", "user-5:ok (not sent)", "u2:ok", "a9:Fine"],
    ],
    [
      "a message not sent does not take the copy of a later send of its text whose answer has not started",
      [...history, absent("user-5", "ok", 1), sent("user-6", "ok", 1)],
      [...history, box("u2", "user", "ok", 2)],
      false,
      ["u0:ok", "a0:Sure", "user-5:ok (not sent)", "u2:ok"],
    ],
    [
      "nor of one whose answer streams, the list not holding that answer yet",
      [...history, absent("user-5", "ok", 1), sent("user-6", "ok", 1, { answer: "a9" }), live(a("a9", "Fi"))],
      [...history, box("u2", "user", "ok", 2)],
      true,
      ["u0:ok", "a0:Sure", "user-5:ok (not sent)", "u2:ok", "a9:Fi"],
    ],
    [
      "a message not sent and a later send of its text, both stored, take a copy each",
      [...history, absent("user-5", "ok", 1), sent("user-6", "ok", 1)],
      [...history, box("u2", "user", "ok", 2), box("u3", "user", "ok", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok", "u3:ok"],
    ],
    [
      "a message not sent takes a copy stored before a later send's answered question: that send's copy comes after the answer",
      okHiOk(),
      [...history, box("late", "user", "ok", 2), box("u3", "user", "hi", 3), box("a9", "assistant", "Fine", 4)],
      false,
      ["u0:ok", "a0:Sure", "late:ok", "u3:hi", "a9:Fine", "user-7:ok"],
    ],
    [
      "…and the later send takes the copy after that answer",
      okHiOk(),
      [
        ...history,
        box("late", "user", "ok", 2),
        box("u3", "user", "hi", 3),
        box("a9", "assistant", "Fine", 4),
        box("u5", "user", "ok", 5),
      ],
      false,
      ["u0:ok", "a0:Sure", "late:ok", "u3:hi", "a9:Fine", "u5:ok"],
    ],
    [
      "a message never asked of the box, or known not taken, stays, even beside one of its text",
      [box("u1", "user", "hi", 0), { ...u("user-2", "hi"), fate: { is: "unsent" } }, u("user-3", "hi")],
      [box("u1", "user", "hi", 0)],
      false,
      ["u1:hi", "user-2:hi (not sent)", "user-3:hi"],
    ],
  ])("%s", (_, shown, fresh, underWay, expected) => {
    expect(text(mergeRereadMessages(shown, fresh, 5, underWay))).toEqual(expected);
  });

  it("a message found not sent is the box's copy when a later list holds one it stored late, shown once", () => {
    const notYet = mergeRereadMessages([...history, sent("user-5", "alpha one", 1, { endedAt: 4 })], history, 5, false);
    expect(text(notYet)).toEqual(["u0:ok", "a0:Sure", "user-5:alpha one (not sent)"]);
    const late = [...history, box("u2", "user", "alpha one", 2)];
    expect(text(mergeRereadMessages(notYet, late, 6, false))).toEqual(["u0:ok", "a0:Sure", "u2:alpha one"]);
  });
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
