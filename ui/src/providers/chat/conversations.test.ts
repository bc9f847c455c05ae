import { describe, expect, it } from "vitest";
import { markAnswered, notSent } from "@/lib/chat/fate";
import type { ChatMessage } from "@/lib/chat/messages";
import { answer, user } from "@/lib/chat/testing";
import { applyBatch, newRun } from "./streamBatch";
import {
  baselineKnown,
  chatReducer,
  initialChatState,
  shownError,
  shownOpenError,
  streamsAnywhere,
  streamsIn,
  tellsOf,
  unsentNewChats,
  unsettled,
  viewOf,
  type ChatAction,
  type ChatState,
  type Conversation,
} from "./conversations";

const conv = (c: Partial<Conversation> = {}): Conversation => ({
  view: [],
  listed: true,
  read: 0,
  reads: [],
  cuts: [],
  dropped: [],
  ...c,
});
const state = (s: Partial<ChatState> = {}): ChatState => ({ ...initialChatState, ...s });
/** Thread t1 open, its run 2 streaming. */
const streaming = state({
  active: "t1",
  drawn: "t1",
  conversations: { t1: conv({ run: { gen: 2, streaming: true } }) },
  gen: 2,
});
/** Thread t2 open while t1's run 2 streams. */
const elsewhere = {
  ...streaming,
  active: "t2",
  drawn: "t2",
  conversations: { ...streaming.conversations, t2: conv() },
};

/** Read number `n` of thread `key`, asked while no run of it was under way. */
const read = (key: string, n: number, fresh: ChatMessage[]): ChatAction => ({
  type: "read",
  key,
  read: n,
  fresh,
  live: [],
});
const asked = (key = "t1"): ChatAction => ({ type: "readAsked", key });
const run = (s: ChatState, ...actions: ChatAction[]) => actions.reduce(chatReducer, s);
/**
 * The view's texts: "*" marks a message not read back from the box, "?" one whose fate is being
 * asked, "…" one whose send waits.
 */
const texts = (s: ChatState, key: string) =>
  viewOf(s, key).map(
    (m) =>
      `${m.content}${m.index === undefined ? "*" : ""}${notSent(m) ? " (not sent)" : ""}` +
      `${m.fate?.is === "asking" ? "?" : ""}${m.fate?.is === "waiting" ? "…" : ""}`,
  );

describe("chatReducer: runs and errors", () => {
  const cases: [string, ChatState, ChatAction, (s: ChatState) => unknown, unknown][] = [
    [
      "a send streams at once and clears its conversation's error",
      state({ active: "t1", conversations: { t1: conv({ error: "x" }), t2: conv({ error: "y" }) } }),
      { type: "send", key: "t1", local: user("user-1", "hi") },
      (s) => [s.conversations.t1.run, s.conversations.t1.error, s.conversations.t2.error, s.gen],
      [{ gen: 1, streaming: true }, undefined, "y", 1],
    ],
    [
      "a regenerate is a new run that does not stream yet, then streams once started",
      state({ active: "t1", gen: 3 }),
      { type: "regenerate", key: "t1" },
      (s) => [chatReducer(s, { type: "started", gen: 4 }).conversations.t1.run, s.conversations.t1.run],
      [
        { gen: 4, streaming: true },
        { gen: 4, streaming: false },
      ],
    ],
    [
      "a failed send ends its own streaming; its error is its conversation's, wherever the person is",
      elsewhere,
      { type: "sendFailed", gen: 2, key: "t1", error: "e" },
      (s) => [s.conversations.t1.run, s.conversations.t1.error, shownError(s)],
      [{ gen: 2, streaming: false }, "e", null],
    ],
    [
      "an older send's failure is kept but leaves the newer answer streaming",
      streaming,
      { type: "sendFailed", gen: 1, key: "t1", error: "e" },
      (s) => [streamsIn(s, "t1"), shownError(s)],
      [true, "e"],
    ],
    ["stop in another conversation ends nothing", elsewhere, { type: "stop", key: "t2" }, (s) => s === elsewhere, true],
    [
      "an error event ends streaming and is its thread's",
      elsewhere,
      { type: "events", views: {}, ended: [2], errors: { t1: "stream error" } },
      (s) => [streamsAnywhere(s), s.conversations.t1.error],
      [false, "stream error"],
    ],
    [
      "opening a thread: the error of the one left was seen, the opened one's waits to be",
      { ...elsewhere, conversations: { t1: conv({ error: "waiting" }), t2: conv({ error: "seen" }) } },
      { type: "open", key: "t1" },
      (s) => [shownError(s), s.conversations.t2?.error],
      ["waiting", undefined],
    ],
    [
      "a created thread takes its new chat's whole record, and the person in it",
      state({
        active: "new:1",
        drawn: "new:1",
        conversations: {
          "new:1": conv({ view: [user("user-1", "hi")], run: { gen: 1, streaming: true }, error: "e" }),
        },
        gen: 1,
      }),
      { type: "created", from: "new:1", threadId: "t9" },
      (s) => [s.active, s.drawn, Object.keys(s.conversations), streamsIn(s, "t9"), shownError(s), texts(s, "t9")],
      ["t9", "t9", ["t9"], true, "e", ["hi*"]],
    ],
    [
      "a created thread takes its record but leaves the person in another new chat",
      state({
        active: "new:2",
        drawn: "new:2",
        conversations: { "new:1": conv({ run: { gen: 1, streaming: true } }), "new:2": conv() },
      }),
      { type: "created", from: "new:1", threadId: "t9" },
      (s) => [s.active, streamsIn(s, "t9"), streamsIn(s, "new:2")],
      ["new:2", true, false],
    ],
  ];
  it.each(cases)("%s", (_, before, action, look, expected) => {
    expect(look(chatReducer(before, action))).toEqual(expected);
  });

  it("returns the same state when nothing changes, so nothing redraws", () => {
    const idle = { ...streaming, conversations: { t1: conv({ run: { gen: 2, streaming: false } }) } };
    const same: ChatAction[] = [
      { type: "stop", key: "t1" },
      { type: "stop", key: "t2" },
      { type: "events", views: {}, ended: [2] },
      { type: "error", key: "t1", error: null },
      { type: "open", key: "t1" },
      { type: "started", gen: 7 },
      { type: "created", from: "new:4", threadId: "t5" },
    ];
    for (const action of same) expect(chatReducer(idle, action)).toBe(idle);
  });
});

describe("chatReducer: the view says what the box said last, in the order asked", () => {
  const history = [user("u0", "ok", 0), answer("a0", "Sure", 1)];
  const withAnswer = [...history, user("u2", "q one", 2), answer("a2", "One", 3)];
  /** `text` sent into t1 as its local message `id`: pressed, then asked of the box. */
  const sends = (text: string, id = "user-1"): ChatAction[] => [
    { type: "send", key: "t1", local: user(id, text) },
    { type: "sending", key: "t1", localId: id },
  ];
  /** "ok" sent into t1 (asked of the box as order number 2), its send then failed with `error` (3 without `between`). */
  const failedSend = (error: string, ...between: ChatAction[]): ChatAction[] => [
    ...sends("ok"),
    ...between,
    { type: "sendFailed", gen: 1, key: "t1", error, localId: "user-1" },
  ];
  /** t1 open with its history read as read 1. */
  const opened = run(state(), { type: "open", key: "t1" }, asked(), read("t1", 1, history));

  it.each<[string, ChatAction[], string[]]>([
    [
      "a list asked before a send and answered after the send's re-read removes nothing",
      [
        asked(), // 2: a slow list
        ...sends("q one"),
        asked(), // 4: the re-read after done
        read("t1", 4, withAnswer),
        read("t1", 2, history),
      ],
      ["ok", "Sure", "q one", "One"],
    ],
    [
      "a list asked before a send and answered first keeps the question after what it holds",
      [asked(), ...sends("ok"), read("t1", 2, history)],
      ["ok", "Sure", "ok*"],
    ],
    [
      "a list asked before a rewind lacks its cut; one asked after is taken whole",
      [
        asked(), // 2
        { type: "rewound", key: "t1", toIndex: 0, local: user("user-1", "ok") }, // 3
        read("t1", 2, history),
      ],
      ["ok*"],
    ],
    [
      "a failed send the box holds, read after the failure, shows once, as sent",
      [...failedSend("Stream interrupted"), asked(), read("t1", 4, [...history, user("u2", "ok", 2)])],
      ["ok", "Sure", "ok"],
    ],
    [
      "a failed send the box does not hold, read after the failure, is not sent",
      [...failedSend("HTTP 500"), asked(), read("t1", 4, history)],
      ["ok", "Sure", "ok* (not sent)"],
    ],
    [
      "a failed send is not decided by a list asked before the failure, nor drawn as sent",
      [...failedSend("HTTP 500", asked()), read("t1", 3, history)],
      ["ok", "Sure", "ok*?"],
    ],
    [
      "a send waits, drawn so, until the box is asked to take it",
      [{ type: "send", key: "t1", local: user("user-1", "ok") }],
      ["ok", "Sure", "ok*…"],
    ],
    [
      "a send stopped (or given up) while it waits was never sent",
      [
        { type: "send", key: "t1", local: user("user-1", "ok") },
        { type: "stop", key: "t1" },
        { type: "sendFailed", gen: 1, key: "t1", error: null, localId: "user-1" },
      ],
      ["ok", "Sure", "ok* (not sent)"],
    ],
    [
      "a failed send the box stores late: not sent at first, the box's copy once a list holds it",
      [
        ...failedSend("HTTP 500"),
        asked(),
        read("t1", 4, history),
        asked(),
        read("t1", 5, [...history, user("u2", "ok", 2)]),
      ],
      ["ok", "Sure", "ok"],
    ],
    [
      "a regenerate keeps the message not sent before its question, and asks the question again after it",
      [
        ...failedSend("HTTP 500"),
        asked(),
        read("t1", 4, history),
        asked(),
        read("t1", 5, withAnswer),
        { type: "rewound", key: "t1", toIndex: 2, local: user("user-2", "q one") },
      ],
      ["ok", "Sure", "ok* (not sent)", "q one*"],
    ],
    [
      "a list asked later but read by the box before one that dropped what it holds (rewound elsewhere) changes nothing",
      [...failedSend("HTTP 500"), asked(), asked(), read("t1", 4, []), read("t1", 5, history)],
      ["ok* (not sent)"],
    ],
    [
      "a list that lacked the view's newest messages and was read before the box stored them hides no list asked after it was merged",
      [
        asked(),
        asked(),
        asked(),
        read("t1", 2, withAnswer),
        read("t1", 3, history),
        read("t1", 4, withAnswer),
        asked(),
        read("t1", 5, withAnswer),
      ],
      ["ok", "Sure", "q one", "One"],
    ],
    [
      "a copy a list lacked after one read later held it is, once back, the message it stood for: no message not sent takes it",
      [
        ...failedSend("HTTP 500"),
        asked(),
        read("t1", 4, history),
        ...sends("ok", "user-2"),
        asked(),
        asked(),
        read("t1", 6, [...history, user("b5", "ok", 2)]),
        read("t1", 7, history),
        asked(),
        read("t1", 8, [...history, user("b5", "ok", 2)]),
      ],
      ["ok", "Sure", "ok* (not sent)", "ok"],
    ],
    [
      "messages a list lacks before those it holds only left a page of the newest: a later list that holds them is read",
      [
        asked(),
        read("t1", 2, withAnswer),
        asked(),
        read("t1", 3, [...withAnswer.slice(2), user("u4", "more", 4)]),
        asked(),
        read("t1", 4, [...withAnswer, user("u4", "more", 4)]),
      ],
      ["ok", "Sure", "q one", "One", "more"],
    ],
    [
      "a regenerate keeps a message whose stopped send has not ended: the box's list tells whether it took it",
      [
        ...sends("bq new"),
        { type: "stop", key: "t1" },
        { type: "rewound", key: "t1", toIndex: 0, local: user("user-2", "ok") },
      ],
      ["bq new*", "ok*"],
    ],
    // "ok" refused after the view reached index 3 (or 4: a question the box stored without an
    // answer); the box stores it late, after a rewind to index 0 (or 2) and its new answer.
    ...[
      { name: "the first answer", before: withAnswer, toIndex: 0, again: "ok" },
      {
        name: "the last answer, a question stored without one after it",
        before: [...withAnswer, user("u4", "x", 4)],
        toIndex: 2,
        again: "q one",
      },
    ].map(({ name, before, toIndex, again }): [string, ChatAction[], string[]] => {
      const after = [...withAnswer.slice(0, toIndex), user("r0", again, toIndex), answer("r1", "Again", toIndex + 1)];
      return [
        `a message not sent kept through a regenerate of ${name} is the copy the box stores after it, once`,
        [
          asked(),
          read("t1", 2, before),
          ...sends("ok"),
          { type: "sendFailed", gen: 1, key: "t1", error: "HTTP 500", localId: "user-1" }, // 4
          asked(),
          read("t1", 5, before),
          { type: "rewound", key: "t1", toIndex, local: user("user-2", again) }, // 6
          asked(),
          read("t1", 7, [...after, user("late", "ok", toIndex + 2)]),
        ],
        [...after, user("late", "ok", toIndex + 2)].map((m) => m.content),
      ];
    }),
    [
      "Send again: the message not sent waits where it stands",
      [...failedSend("HTTP 500"), asked(), read("t1", 4, history), { type: "sendAgain", key: "t1", id: "user-1" }],
      ["ok", "Sure", "ok*…"],
    ],
  ])("%s", (_, actions, expected) => {
    expect(texts(run(opened, ...actions), "t1")).toEqual(expected);
  });

  it("a question answered here that a rewind took from a view behind the box takes the copy the box kept; the regenerated one does not", () => {
    let s = run(opened, asked(), read("t1", 2, withAnswer), ...sends("q one")); // asked of the box as 3
    const answering = [...markAnswered(viewOf(s, "t1"), "user-1", "a9"), answer("a9", "Answ")];
    s = chatReducer(s, { type: "events", views: { t1: answering }, ended: [] });
    // Another device had rewound the thread to its start: the box stored "q one" first, and kept
    // it (and its answer) through this page's rewind to index 2.
    s = run(s, { type: "rewound", key: "t1", toIndex: 2, local: user("user-2", "q one") }, asked());
    s = chatReducer(s, read("t1", 5, [user("p0", "q one", 0), answer("a9", "Answered", 1)]));
    expect(texts(s, "t1")).toEqual(["q one", "Answered", "q one*"]);
  });

  it("…but never one at or after the rewind's point: a stopped answer the box recorded after the rewind does not make another device's copy of its words the question's", () => {
    let s = run(opened, ...sends("q one")); // asked of the box as 2
    const answering = [...markAnswered(viewOf(s, "t1"), "user-1", "a9"), answer("a9", "Answ")];
    s = chatReducer(s, { type: "events", views: { t1: answering }, ended: [] });
    s = run(s, { type: "rewound", key: "t1", toIndex: 0, local: user("user-2", "ok") }, asked());
    s = chatReducer(s, read("t1", 4, [user("b7", "ok", 0), user("b8", "q one", 1), answer("a9", "Answ", 2)]));
    expect(texts(s, "t1")).toEqual(["ok", "q one", "Answ"]);
    expect(viewOf(s, "t1").map((m) => m.localId)).toEqual(["user-2", undefined, undefined]);
  });

  it("a send into a thread whose list has not come waits for it: a refused repeat is not the box's earlier one", () => {
    let s = run(state(), { type: "open", key: "t1" }, asked()); // 1, still on its way
    s = run(s, { type: "send", key: "t1", local: user("user-1", "ok") });
    expect(baselineKnown(s, "t1")).toBe(false);
    s = run(s, read("t1", 1, history));
    expect(baselineKnown(s, "t1")).toBe(true);
    s = run(
      s,
      { type: "sending", key: "t1", localId: "user-1" },
      { type: "sendFailed", gen: 1, key: "t1", error: "HTTP 500", localId: "user-1" }, // 3
    );
    // Whether the box took it is open: a message sent now could not be told from it.
    expect(baselineKnown(s, "t1")).toBe(false);
    s = run(s, asked(), read("t1", 4, history));
    expect(texts(s, "t1")).toEqual(["ok", "Sure", "ok* (not sent)"]);
    expect(baselineKnown(s, "t1")).toBe(true);
  });

  it("a message whose fate reads cannot tell is not sent; a list that holds it later puts the box's copy there", () => {
    let s = run(opened, ...failedSend("HTTP 500"), asked(), { type: "readFailed", key: "t1", read: 4 });
    expect([texts(s, "t1"), unsettled(s, "t1")]).toEqual([["ok", "Sure", "ok*?"], true]);
    s = chatReducer(s, { type: "giveUp", key: "t1", read: 4 });
    expect([texts(s, "t1"), unsettled(s, "t1"), baselineKnown(s, "t1")]).toEqual([
      ["ok", "Sure", "ok* (not sent)"],
      false,
      false,
    ]);
    // Send again asks the box first: it holds the message, which is sent no more.
    s = run(s, asked(), read("t1", 5, [...history, user("u2", "ok", 2)]));
    expect([texts(s, "t1"), baselineKnown(s, "t1")]).toEqual([["ok", "Sure", "ok"], true]);
  });

  it("a list read later than one asked after it, holding more, leaves the view behind until a list asked after it is read", () => {
    const phone = [...history, user("u2", "From the phone", 2)];
    let s = run(opened, asked(), asked(), asked()); // 2, 3, 4
    s = run(s, read("t1", 3, history), read("t1", 2, phone));
    expect([texts(s, "t1"), unsettled(s, "t1")]).toEqual([["ok", "Sure"], true]);
    // One asked before that list came may have been read before it too.
    s = chatReducer(s, read("t1", 4, history));
    expect(unsettled(s, "t1")).toBe(true);
    s = run(s, asked(), read("t1", 5, phone));
    expect([texts(s, "t1"), unsettled(s, "t1")]).toEqual([["ok", "Sure", "From the phone"], false]);
  });

  /** Thread t2 opened after t1, as read `n`, and its list could not be read. */
  const openFails = (n: number): ChatAction => ({
    type: "readFailed",
    key: "t2",
    read: n,
    openError: "Could not reach the box.",
  });
  const unopened = run(opened, { type: "open", key: "t2" }, asked("t2"), openFails(2));
  const errors = (s: ChatState) => [shownOpenError(s), shownError(s)];

  it("a thread whose list could not be read shows that and nothing of the one drawn before, until its list is read", () => {
    const s = run(opened, { type: "open", key: "t2" }, asked("t2")); // 2
    expect(s.drawn).toBe("t1");
    const failed = chatReducer(s, openFails(2));
    expect([failed.drawn, viewOf(failed, failed.drawn), errors(failed)]).toEqual([
      "t2",
      [],
      ["Could not reach the box.", null],
    ]);
    expect(baselineKnown(failed, "t2")).toBe(false);
    const read3 = run(failed, asked("t2"), read("t2", 3, [user("v0", "Where to?", 0)]));
    expect([texts(read3, "t2"), errors(read3)]).toEqual([["Where to?"], [null, null]]);
  });

  // The work of a thread that could not be opened fails in each way: its error shows beside the
  // open's, which goes with the next good read; the work's stays until the person has seen it.
  it.each<[string, ChatAction[], string]>([
    ["a refused send", [{ type: "sendFailed", gen: 1, key: "t2", error: "HTTP 500", localId: "user-1" }], "HTTP 500"],
    ["an answer's error", [{ type: "events", views: {}, ended: [1], errors: { t2: "stream error" } }], "stream error"],
    [
      "a wait that ran out",
      [{ type: "sendFailed", gen: 1, key: "t2", error: "did not load in time", localId: "user-1" }],
      "did not load in time",
    ],
  ])("the open's failure and the work's are each shown until their own end: %s", (_, fails, error) => {
    let s = run(unopened, { type: "send", key: "t2", local: user("user-1", "bq new") }, ...fails);
    expect(errors(s)).toEqual(["Could not reach the box.", error]);
    s = run(s, asked("t2"), read("t2", 4, [user("v0", "Where to?", 0)]));
    expect(errors(s)).toEqual([null, error]);
    expect(errors(chatReducer(s, { type: "open", key: "t1" }))).toEqual([null, null]);
  });

  it("a read's failure counts only while no read asked after it has been merged", () => {
    // The open (2) failed; Try again (3) is slow; a send's read (4) comes first and is merged.
    let s = run(unopened, asked("t2"), asked("t2"), read("t2", 4, [user("v0", "Where to?", 0)]));
    s = chatReducer(s, openFails(3));
    expect([texts(s, "t2"), errors(s)]).toEqual([["Where to?"], [null, null]]);
    // One whose later read is still on its way counts.
    s = run(s, asked("t2"), asked("t2"), openFails(5));
    expect(errors(s)).toEqual(["Could not reach the box.", null]);
  });

  it("keeps a rewind only while a list asked before it is on its way", () => {
    const rewind: ChatAction = { type: "rewound", key: "t1", toIndex: 0, local: user("user-1", "ok") };
    expect(run(opened, rewind).conversations.t1.cuts).toEqual([]);
    const s = run(opened, asked(), rewind);
    expect(s.conversations.t1.cuts).toHaveLength(1);
    expect(chatReducer(s, read("t1", 2, history)).conversations.t1.cuts).toEqual([]);
  });
});

describe("chatReducer: a message's fate, step by step", () => {
  const history = [user("u0", "ok", 0), answer("a0", "Sure", 1)];
  const opened = run(state(), { type: "open", key: "t1" }, asked(), read("t1", 1, history));
  const press: ChatAction = { type: "send", key: "t1", local: user("user-1", "ok") };
  const sending: ChatAction = { type: "sending", key: "t1", localId: "user-1" };
  /** The run of the message `user-1` ended without an answer, as the next order number. */
  const ended = (gen = 1): ChatAction => ({ type: "sendFailed", gen, key: "t1", error: null, localId: "user-1" });
  /** The box's list, asked now, lacks it (`fresh`: what it holds, the history by default). */
  const lacked = (s: ChatState, fresh = history) => run(s, asked(), read("t1", s.seq + 1, fresh));
  const again: ChatAction = { type: "sendAgain", key: "t1", id: "user-1" };
  const fate = (s: ChatState) => viewOf(s, s.active).find((m) => m.id === "user-1")?.fate;

  const asking = run(opened, press, sending, ended()); // asked of the box as 2, ended as 3
  const absent = lacked(asking);
  const unknown = run(
    asking,
    asked(),
    { type: "readFailed", key: "t1", read: 4 },
    { type: "giveUp", key: "t1", read: 4 },
  );
  /** Its answer starts: the stream's first event, as its batch is applied. */
  const answerStarts = (s: ChatState) => {
    const r = newRun(s.conversations.t1.run!.gen, "t1");
    r.localId = "user-1";
    const start = { type: "start", run: r, ev: { type: "start", message_id: "a9" } };
    const out = applyBatch(
      (k) => viewOf(s, k),
      [start],
      (k) => s.conversations[k]?.run?.gen,
      new Map(),
    );
    return chatReducer(s, { type: "events", views: out.views, ended: out.ended });
  };
  it.each<[string, ChatState, (s: ChatState) => ChatState, unknown]>([
    ["pressed, it waits (for nothing: what the box holds is known)", opened, (s) => run(s, press), { is: "waiting" }],
    [
      "pressed before its thread's list came, it waits for that list",
      run(state(), { type: "open", key: "t1" }, asked()),
      (s) => run(s, press),
      { is: "waiting", for: "list" },
    ],
    [
      "pressed in a new chat, it waits for its thread",
      state(),
      (s) => run(s, { type: "send", key: s.active, local: user("user-1", "ok") }),
      { is: "waiting", for: "thread" },
    ],
    [
      "asked of the box, it is sent after what the view holds",
      opened,
      (s) => run(s, press, sending),
      { is: "sending", sentAt: 2 },
    ],
    ["stopped while it waits, it was never sent", opened, (s) => run(s, press, ended()), { is: "unsent" }],
    [
      "its answer started (the stream's first event): the box took it",
      opened,
      (s) => answerStarts(run(s, press, sending)),
      { is: "answered", sentAt: 2, answer: "a9", answeredAt: 2 },
    ],
    [
      "its run ended without an answer: the box is asked",
      opened,
      () => asking,
      { is: "asking", endedAt: 3, sentAt: 2 },
    ],
    [
      "a list asked before the end tells nothing",
      asking,
      (s) => run(s, read("t1", 1, history)),
      { is: "asking", endedAt: 3, sentAt: 2 },
    ],
    ["a list asked after the end lacks it: not sent", asking, lacked, { is: "absent", sentAt: 2 }],
    ["no read could tell: not sent, its fate unknown", asking, () => unknown, { is: "unknown", endedAt: 3, sentAt: 2 }],
    [
      "reads asked before its run ended failing tell nothing",
      asking,
      (s) => run(s, { type: "giveUp", key: "t1", read: 3 }),
      { is: "asking", endedAt: 3, sentAt: 2 },
    ],
    [
      "a regenerated question keeps its place (its rewind's point) when its run ends without an answer",
      opened,
      (s) => run(s, { type: "rewound", key: "t1", toIndex: 0, local: user("user-1", "again") }, ended()),
      { is: "asking", endedAt: 3, sentAt: 2, place: 0 },
    ],
    [
      "…and loses it once a list asked after that lacks it (a later message may stand there)",
      opened,
      (s) => lacked(run(s, { type: "rewound", key: "t1", toIndex: 0, local: user("user-1", "again") }, ended()), []),
      { is: "absent", sentAt: 2 },
    ],
    [
      "kept through a rewind of this page's, it is no regenerated question any more",
      opened,
      (s) =>
        run(s, { type: "rewound", key: "t1", toIndex: 0, local: user("user-1", "again") }, ended(), {
          type: "rewound",
          key: "t1",
          toIndex: 0,
          local: user("user-2", "ok"),
        }),
      { is: "asking", endedAt: 3, sentAt: 2 },
    ],
    ["a list that lacks one unknown makes it absent", unknown, lacked, { is: "absent", sentAt: 2 }],
    [
      "Send again: it waits for its check of the box, keeping what it was",
      absent,
      (s) => run(s, again),
      { is: "waiting", for: "check", was: { is: "absent", sentAt: 2 } },
    ],
    ["Send again stopped: what it was", absent, (s) => run(s, again, ended(2)), { is: "absent", sentAt: 2 }],
    [
      "Send again's check lacks one unknown: absent, still waiting",
      unknown,
      (s) => lacked(run(s, again)),
      { is: "waiting", for: "check", was: { is: "absent", sentAt: 2 } },
    ],
    ["Send again asked of the box", absent, (s) => run(s, again, sending), { is: "sending", sentAt: 5 }],
  ])("%s", (_, before, step, expected) => {
    expect(fate(step(before))).toEqual(expected);
  });

  it("Send again asked of the box goes after what the view holds now", () => {
    const phone = [...history, user("p2", "From the phone", 2)];
    const s = run(absent, again, asked(), read("t1", 5, phone), sending);
    expect([texts(s, "t1"), fate(s)]).toEqual([["ok", "Sure", "From the phone", "ok*"], { is: "sending", sentAt: 6 }]);
  });
});

/** Thread t1 read as `box` (read 1), "ok" sent (2) and refused (3), and a list of it asked (4). */
const okRefused = (box: ChatMessage[]) => {
  const s = run(state(), { type: "open", key: "t1" }, asked("t1"), read("t1", 1, box));
  return run(
    s,
    { type: "send", key: "t1", local: user("user-1", "ok") },
    { type: "sending", key: "t1", localId: "user-1" },
    { type: "sendFailed", gen: s.gen + 1, key: "t1", error: null, localId: "user-1" },
    asked("t1"),
  );
};

describe("chatReducer: New chat and the views kept", () => {
  const failedNewChat = (s: ChatState, text: string) => {
    const key = s.active;
    return run(
      s,
      { type: "send", key, local: user(`user-${text}`, text) },
      { type: "sendFailed", gen: s.gen + 1, key, error: "Could not reach the box.", localId: `user-${text}` },
    );
  };

  it("New chat is always empty; new chats not sent wait, each reachable, until sent", () => {
    let s = failedNewChat(state(), "first");
    s = failedNewChat(chatReducer(s, { type: "newChat" }), "second");
    for (let i = 0; i < 3; i++) {
      s = chatReducer(s, { type: "newChat" });
      expect(viewOf(s, s.drawn)).toEqual([]);
      expect(shownError(s)).toBe(null);
    }
    expect(unsentNewChats(s).map((k) => texts(s, k))).toEqual([["first* (not sent)"], ["second* (not sent)"]]);
  });

  it("keeps the views that matter and lets the others go; a thread opened again is read anew", () => {
    const t = (id: string) => [user(`${id}q`, "q", 0)];
    let s = run(state(), { type: "open", key: "t1" }, asked("t1"), read("t1", 1, t("t1")));
    // t2 streams, t3 holds a message not sent, t4 was only looked at.
    s = run(s, { type: "open", key: "t2" }, asked("t2"), read("t2", 2, t("t2")));
    s = run(s, { type: "send", key: "t2", local: user("user-2", "go") });
    s = run(s, { type: "open", key: "t3" }, asked("t3"), read("t3", 3, t("t3")));
    s = run(
      s,
      { type: "send", key: "t3", local: user("user-3", "x") },
      { type: "sendFailed", gen: s.gen + 1, key: "t3", error: "e", localId: "user-3" }, // 4
    );
    s = run(s, { type: "open", key: "t4" }, asked("t4"), read("t4", 5, t("t4")));
    s = run(s, { type: "open", key: "t5" });
    expect(Object.keys(s.conversations).sort()).toEqual(["t2", "t3", "t4", "t5"]);
    // t4 stays drawn while t5's list is on its way; once it is read, t4 goes too.
    expect(s.drawn).toBe("t4");
    s = run(s, asked("t5"), read("t5", 6, t("t5")), { type: "open", key: "t1" });
    expect(Object.keys(s.conversations).sort()).toEqual(["t1", "t2", "t3", "t5"]);
    expect([s.drawn, s.conversations.t1.view]).toEqual(["t5", null]);
    // A list of a thread let go meanwhile is not kept; the opened one's is.
    expect(chatReducer(s, read("t4", 7, t("t4"))).conversations.t4).toBe(undefined);
    expect(texts(chatReducer(s, read("t1", 7, t("t1"))), "t1")).toEqual(["q"]);
    // One asked before it was opened again is older than what it will show.
    expect(chatReducer(s, read("t1", 6, t("t1")))).toBe(s);
  });

  it("keeps a thread's view while its regenerate's rewind is under way; a record made anew takes no list asked before", () => {
    const box = [user("u0", "ok", 0), answer("a0", "Sure", 1), user("u1", "hi", 2), answer("a1", "Fine", 3)];
    let s = run(state(), { type: "open", key: "t1" }, asked("t1"), read("t1", 1, box), asked("t1")); // 2
    s = run(s, { type: "rewinding", key: "t1" }, { type: "open", key: "t2" }, asked("t2"), read("t2", 3, []));
    expect(texts(s, "t1")).toEqual(["ok", "Sure", "hi", "Fine"]);
    // The rewind cuts what the view shows, and the list asked before it no longer brings that back.
    s = run(s, { type: "rewound", key: "t1", toIndex: 2, local: user("user-9", "hi") }, read("t1", 2, box));
    expect(texts(s, "t1")).toEqual(["ok", "Sure", "hi*"]);
    // Without a view (let go), the rewind's record takes no list asked before it either.
    const bare = run(state(), asked("t1"), { type: "rewound", key: "t1", toIndex: 2, local: user("user-9", "hi") });
    expect(run(bare, read("t1", 1, box))).toBe(bare);
  });

  it("a page of the newest that lacks what the view showed below it drops none of that, and keeps it drawn", () => {
    const box = [user("u0", "ok", 0), answer("a0", "Sure", 1)];
    const newest = [user("d2", "hi", 2), answer("d3", "Fine", 3)];
    let s = run(state(), { type: "open", key: "t1" }, asked("t1"), read("t1", 1, box), asked("t1"));
    s = chatReducer(s, { type: "read", key: "t1", read: 2, fresh: newest, live: [], more: true });
    expect(s.conversations.t1.dropped).toEqual([]);
    expect(texts(s, "t1")).toEqual(["ok", "Sure", "hi", "Fine"]);
  });

  it("a page of the newest cannot tell of a message that stands only after what the view shows below it", () => {
    const box = [user("u0", "ok", 0), answer("a0", "Sure", 1)];
    const newest = [user("d4", "hi", 4), answer("d5", "Fine", 5)];
    let s = okRefused(box);
    s = chatReducer(s, { type: "read", key: "t1", read: 4, fresh: newest, live: [], more: true });
    expect(texts(s, "t1")).toEqual(["ok", "Sure", "ok*?", "hi", "Fine"]);
    expect(tellsOf(s, "t1", "user-1")).toBe(false);
    // Where the page starts right after what the view shows, it shows every place its copy can be.
    const follows = [user("d2", "hi", 2), answer("d3", "Fine", 3)];
    const t = chatReducer(s, { type: "read", key: "t1", read: 5, fresh: follows, live: [], more: true });
    expect(texts(t, "t1")).toEqual(["ok", "Sure", "ok* (not sent)", "hi", "Fine"]);
    expect(tellsOf(t, "t1", "user-1")).toBe(true);
  });

  it("a message stopped before a long thread's first page came stands after the page, and Send again sends it without a check", () => {
    const newest = [user("d40", "ok", 40), answer("d41", "Sure", 41)];
    let s = run(
      state(),
      { type: "open", key: "t1" },
      asked("t1"), // 1
      { type: "send", key: "t1", local: user("user-1", "ok hi") },
    );
    expect(viewOf(s, "t1")[0].fate).toEqual({ is: "waiting", for: "list" });
    s = run(
      s,
      { type: "sendFailed", gen: s.gen, key: "t1", error: null, localId: "user-1" }, // 2
      { type: "read", key: "t1", read: 1, fresh: newest, live: [], more: true },
    );
    expect(texts(s, "t1")).toEqual(["ok", "Sure", "ok hi* (not sent)"]);
    s = chatReducer(s, { type: "sendAgain", key: "t1", id: "user-1" });
    expect(viewOf(s, "t1")[2].fate).toEqual({ is: "waiting", was: { is: "unsent" } });
  });

  it("a page of the oldest leaves unseen where the thread ends: a send waits for a list that shows it, and its copy stands after it", () => {
    const oldest = [user("u0", "ok", 0), answer("a0", "Sure", 1)];
    let s = run(state(), { type: "open", key: "t1" }, asked("t1"));
    s = chatReducer(s, { type: "read", key: "t1", read: 1, fresh: oldest, live: [], more: true });
    expect(baselineKnown(s, "t1")).toBe(false);
    // Read on to the end (2 to 9), the view drawing the first page.
    const rest = [2, 3, 4, 5, 6, 7, 8, 9].map((n) => (n % 2 ? answer(`a${n}`, "Sure", n) : user(`u${n}`, "ok", n)));
    s = run(s, asked("t1"), {
      type: "read",
      key: "t1",
      read: 2,
      fresh: [...oldest, ...rest],
      live: [],
      first: ["u0", "a0"],
    });
    expect(baselineKnown(s, "t1")).toBe(true);
    s = run(
      s,
      { type: "send", key: "t1", local: user("user-1", "ok") },
      { type: "sending", key: "t1", localId: "user-1" },
    );
    expect(viewOf(s, "t1")[2].fate).toEqual({ is: "sending", sentAt: 3, after: 9 });
  });

  it("a regenerated question's place is right after where the latest list showed the thread end, below the rewind's point", () => {
    const box = [user("u0", "ok", 0), answer("a0", "Sure", 1), user("u1", "hi", 2), answer("a1", "Fine", 3)];
    let s = run(state(), { type: "open", key: "t1" }, asked("t1"), read("t1", 1, box), asked("t1"));
    // Another device rewound the thread to 1 before this Regenerate of "Fine" was carried out.
    s = run(s, read("t1", 2, box.slice(0, 1)), { type: "rewound", key: "t1", toIndex: 2, local: user("user-9", "hi") });
    expect(viewOf(s, "t1")[1].fate).toMatchObject({ place: 1, after: 0 });
  });

  it("a read that read on past the first page draws the first page, what the view showed, and the copies it found", () => {
    const box = [user("u0", "ok", 0), answer("a0", "Sure", 1)];
    let s = okRefused(box);
    // The first page holds 5 and 6; the one read on with the cursor, 2 to 4.
    const pages = [user("c2", "ok", 2), answer("d3", "Sure", 3), user("d4", "hi", 4)];
    const first = [answer("d5", "Fine", 5), user("d6", "hi", 6)];
    s = chatReducer(s, {
      type: "read",
      key: "t1",
      read: 4,
      fresh: [...pages, ...first],
      live: [],
      more: false,
      first: first.map((m) => m.id),
    });
    expect(texts(s, "t1")).toEqual(["ok", "Sure", "ok", "Fine", "hi"]);
  });
});
