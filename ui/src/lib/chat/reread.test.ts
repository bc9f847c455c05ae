import { describe, expect, it } from "vitest";
import { isLocalUser, notSent } from "./fate";
import type { ChatMessage, Fate } from "./messages";
import { mergeRereadMessages, seenBy } from "./reread";
import { answer, user } from "./testing";

/**
 * A local user message the box was asked to take: `answer` its answer, `endedAt` when its run ended
 * without one; `place`, a regenerated question.
 */
const sent = (
  id: string,
  content: string,
  { answer, endedAt, place, after }: { answer?: string; endedAt?: number; place?: number; after?: number } = {},
): ChatMessage => {
  const fate: Fate =
    answer !== undefined
      ? { is: "answered", sentAt: 0, answer }
      : endedAt !== undefined
        ? { is: "asking", endedAt }
        : { is: "sending", sentAt: 0 };
  return {
    ...user(id, content),
    fate: { ...fate, ...(place !== undefined && { place }), ...(after !== undefined && { after }) } as Fate,
  };
};
/** One that a list asked after its run ended did not hold: not sent. */
const absent = (id: string, content: string): ChatMessage => ({ ...user(id, content), fate: { is: "absent" } });
const live = (m: ChatMessage): ChatMessage => ({ ...m, isStreaming: true });
const text = (l: ChatMessage[]) => l.map((m) => `${m.id}:${m.content}${notSent(m) ? " (not sent)" : ""}`);
/** A history of "ok" and its answer, as the box holds it. */
const history = [user("u0", "ok", 0), answer("a0", "Sure", 1)];
/**
 * Each row: the view, the box's list (read number 5), the messages whose run was under way when it
 * was asked (true: those of this page's shown, and one of a message not shown), the view after.
 */
type Row = [string, ChatMessage[], ChatMessage[], boolean | string[], string[]];
const merged = (_: string, shown: ChatMessage[], fresh: ChatMessage[], underWay: Row[3], expected: string[]) => {
  const live =
    underWay === true
      ? ["elsewhere", ...shown.filter(isLocalUser).map((m) => m.id)]
      : underWay === false
        ? []
        : underWay;
  expect(text(mergeRereadMessages(shown, fresh, { read: 5, live }))).toEqual(expected);
};

describe("mergeRereadMessages", () => {
  /** "ok" not sent; "hi" sent and answered; "ok" sent again before the list after that answer was read. */
  const okHiOk = (): ChatMessage[] => [
    ...history,
    absent("user-5", "ok"),
    sent("user-6", "hi", { answer: "a9" }),
    answer("a9", "Fine"),
    sent("user-7", "ok"),
  ];

  // Each row: the view, the box's list (read number 5), whether a run was under way when the list
  // was asked, the view after.
  it.each<Row>([
    [
      "messages of this page's the list does not hold keep their order: one first in the view goes to the end, and a later one after it",
      [absent("user-1", "hi"), sent("user-5", "ok", { answer: "a5" }), answer("a5", "Sure"), sent("user-6", "ok")],
      [user("b6", "ok", 0), answer("a5", "Sure", 1)],
      ["user-6"],
      ["b6:ok", "a5:Sure", "user-1:hi (not sent)", "user-6:ok"],
    ],
    [
      "a local user message gives way to the box's copy, an ended answer takes the box's",
      [sent("user-1", "hi", { answer: "a1" }), answer("a1", "Hel")],
      [user("u1", "hi", 0), answer("a1", "Hello", 1)],
      false,
      ["u1:hi", "a1:Hello"],
    ],
    [
      "a stopped answer the box did not store stays after its question",
      [user("u1", "q", 0), answer("a1", "one", 1), sent("user-9", "again"), answer("stopped", "partial text")],
      [user("u1", "q", 0), answer("a1", "one", 1), user("u2", "again", 2)],
      false,
      ["u1:q", "a1:one", "u2:again", "stopped:partial text"],
    ],
    [
      "an answer of a run under way keeps the words its stream brought, the box's copy lagging",
      [user("u1", "q", 0), answer("a1", "one two three")],
      [user("u1", "q", 0), answer("a1", "one", 1)],
      true,
      ["u1:q", "a1:one two three"],
    ],
    [
      "an answer still streaming keeps its words whenever the list was asked",
      [user("u1", "q", 0), live(answer("a1", "one two"))],
      [user("u1", "q", 0), answer("a1", "one", 1)],
      false,
      ["u1:q", "a1:one two"],
    ],
    [
      "what the box dropped does not come back, blank streamed answers neither",
      [user("u1", "q", 0), answer("old", "Old answer", 1), answer("blank", "  ")],
      [user("u1", "q", 0)],
      false,
      ["u1:q"],
    ],
    [
      "a message the list does not hold yet goes after what the list holds",
      [sent("user-5", "new one", { answer: "a9" }), live(answer("a9", "fresh"))],
      [user("u1", "q", 0), answer("a1", "one", 1)],
      true,
      ["u1:q", "a1:one", "user-5:new one", "a9:fresh"],
    ],
    [
      "a message is the box's copy after where it was sent, not an earlier one of its text",
      [...history, sent("user-5", "ok")],
      [...history, user("u2", "ok", 2), answer("a9", "Fine", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok", "a9:Fine"],
    ],
    [
      "a message whose answer started is the question before that answer, whatever came first",
      [sent("user-5", "ok", { answer: "a9" }), answer("a9", "Fine")],
      [...history, user("u2", "ok", 2), answer("a9", "Fine", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok", "a9:Fine"],
    ],
    [
      "repeated texts, each sent, each take their own copy in order",
      [...history, sent("user-5", "continue"), sent("user-6", "continue")],
      [...history, user("u2", "continue", 2), user("u3", "continue", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:continue", "u3:continue"],
    ],
    [
      "a refused repeat sent after an answer not read back yet is not the box's copy of the first",
      [...history, sent("user-5", "ok", { answer: "a9" }), answer("a9", "Fine"), sent("user-6", "ok", { endedAt: 4 })],
      [...history, user("u2", "ok", 2), answer("a9", "Fine", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok", "a9:Fine", "user-6:ok (not sent)"],
    ],
    [
      "a message whose run ended without an answer, held by the box, shows once, as sent",
      [...history, sent("user-5", "ok", { endedAt: 4 })],
      [...history, user("u2", "ok", 2)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok"],
    ],
    [
      "one the box does not hold, read after its run ended, is not sent",
      [...history, sent("user-5", "ok", { endedAt: 4 })],
      history,
      false,
      ["u0:ok", "a0:Sure", "user-5:ok (not sent)"],
    ],
    [
      "one read before its run ended is not decided yet",
      [...history, sent("user-5", "ok", { endedAt: 6 })],
      history,
      false,
      ["u0:ok", "a0:Sure", "user-5:ok"],
    ],
    [
      "one shown as not sent when it could not be told is the box's copy once a list holds it",
      [...history, { ...user("user-5", "ok"), fate: { is: "unknown", endedAt: 6 } }],
      [...history, user("u2", "ok", 2)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok"],
    ],
    [
      "a message not sent does not take the copy of an answered one of its text sent after it",
      [...history, absent("user-5", "ok"), sent("user-6", "ok", { answer: "a9" }), answer("a9", "Fine")],
      [...history, user("u2", "ok", 2), answer("a9", "Fine", 3)],
      false,
      ["u0:ok", "a0:Sure", "user-5:ok (not sent)", "u2:ok", "a9:Fine"],
    ],
    [
      "a message not sent does not take the copy of a later send of its text whose answer has not started",
      [...history, absent("user-5", "ok"), sent("user-6", "ok")],
      [...history, user("u2", "ok", 2)],
      false,
      ["u0:ok", "a0:Sure", "user-5:ok (not sent)", "u2:ok"],
    ],
    [
      "nor of one whose answer streams, the list not holding that answer yet",
      [...history, absent("user-5", "ok"), sent("user-6", "ok", { answer: "a9" }), live(answer("a9", "Fi"))],
      [...history, user("u2", "ok", 2)],
      true,
      ["u0:ok", "a0:Sure", "user-5:ok (not sent)", "u2:ok", "a9:Fi"],
    ],
    [
      "a message not sent and a later send of its text, both stored, take a copy each",
      [...history, absent("user-5", "ok"), sent("user-6", "ok")],
      [...history, user("u2", "ok", 2), user("u3", "ok", 3)],
      false,
      ["u0:ok", "a0:Sure", "u2:ok", "u3:ok"],
    ],
    [
      "a message not sent takes a copy stored before a later send's answered question: that send's copy comes after the answer",
      okHiOk(),
      [...history, user("late", "ok", 2), user("u3", "hi", 3), answer("a9", "Fine", 4)],
      false,
      ["u0:ok", "a0:Sure", "late:ok", "u3:hi", "a9:Fine", "user-7:ok"],
    ],
    [
      "…and the later send takes the copy after that answer",
      okHiOk(),
      [...history, user("late", "ok", 2), user("u3", "hi", 3), answer("a9", "Fine", 4), user("u5", "ok", 5)],
      false,
      ["u0:ok", "a0:Sure", "late:ok", "u3:hi", "a9:Fine", "u5:ok"],
    ],
    [
      "a message never asked of the box, or known not taken, stays, even beside one of its text",
      [user("u1", "hi", 0), { ...user("user-2", "hi"), fate: { is: "unsent" } }, user("user-3", "hi")],
      [user("u1", "hi", 0)],
      false,
      ["u1:hi", "user-2:hi (not sent)", "user-3:hi"],
    ],
  ])("%s", merged);

  it("a message found not sent is the box's copy when a later list holds one it stored late, shown once", () => {
    const notYet = mergeRereadMessages([...history, sent("user-5", "alpha one", { endedAt: 4 })], history, {
      read: 5,
      live: [],
    });
    expect(text(notYet)).toEqual(["u0:ok", "a0:Sure", "user-5:alpha one (not sent)"]);
    const late = [...history, user("u2", "alpha one", 2)];
    expect(text(mergeRereadMessages(notYet, late, { read: 6, live: [] }))).toEqual([
      "u0:ok",
      "a0:Sure",
      "u2:alpha one",
    ]);
  });
});
describe("the box says where it was rewound, where a regenerated question stands and which question an answer answers", () => {
  /** "hello" and "more" answered, as the box held them when "ok" was sent and refused. */
  const fourThenOk = [
    user("h", "hello", 0),
    answer("ha", "Hi", 1),
    user("m", "more", 2),
    answer("ma", "More", 3),
    absent("user-5", "ok"),
  ];
  it.each<Row>([
    [
      "a rewind the view did not see (another device's): the late copy after where list and view still agree is its",
      fourThenOk,
      [user("late", "ok", 0)],
      false,
      ["late:ok"],
    ],
    [
      "…a rewind of this page's whose answer could not be read, the same",
      fourThenOk,
      [user("h", "hello", 0), answer("ha", "Hi", 1), user("late", "ok", 2)],
      false,
      ["h:hello", "ha:Hi", "late:ok"],
    ],
    [
      "a copy of its words another device wrote where the view held others (the thread rewound there) is its",
      [...history, user("u2", "continue", 2), answer("a2", "More", 3), sent("user-5", "ok", { endedAt: 4 })],
      [...history, user("p2", "ok", 2), answer("p3", "From the phone", 3)],
      false,
      ["u0:ok", "a0:Sure", "p2:ok", "p3:From the phone"],
    ],
    [
      "a regenerated question is the box's message at its rewind's point, after what it kept; one of its words being asked about is not",
      [...history, sent("user-5", "continue", { endedAt: 4 }), sent("user-6", "continue", { place: 2 })],
      [...history, user("g", "continue", 2)],
      true,
      ["u0:ok", "a0:Sure", "user-5:continue (not sent)", "g:continue"],
    ],
    [
      "an answered question is the first of its words before its answer, not a late copy stored between",
      [...history, sent("user-5", "ok", { endedAt: 4 }), sent("user-6", "hello", { answer: "a9" }), answer("a9", "Hi")],
      [...history, user("u2", "hello", 2), user("late", "ok", 3), answer("a9", "Hi", 4)],
      false,
      ["u0:ok", "a0:Sure", "u2:hello", "late:ok", "a9:Hi"],
    ],
    [
      "an answer stopped here whose record the box made after the next send bounds nothing: each question takes its own copy",
      [
        ...history,
        sent("user-5", "ok", { answer: "a7" }),
        answer("a7", "Stopped"),
        sent("user-6", "ok", { endedAt: 4 }),
      ],
      [...history, user("b5", "ok", 2), user("b6", "ok", 3), answer("a7", "Stopped", 4)],
      false,
      ["u0:ok", "a0:Sure", "b5:ok", "b6:ok", "a7:Stopped"],
    ],
    [
      "a send after an answered question is not a late copy of its words stored before that question",
      [
        ...history,
        absent("user-5", "ok"),
        sent("user-6", "hi", { answer: "a9" }),
        answer("a9", "Hello"),
        sent("user-7", "ok", { endedAt: 4 }),
      ],
      [...history, user("late", "ok", 2), user("u3", "hi", 3), answer("a9", "Hello", 4)],
      false,
      ["u0:ok", "a0:Sure", "late:ok", "u3:hi", "a9:Hello", "user-7:ok (not sent)"],
    ],
    [
      "an answered question a list asked after its run lacks was dropped by the box: it goes, its answer stays",
      [...history, sent("user-5", "hi", { answer: "a9" }), answer("a9", "Hello")],
      [user("p0", "From the phone", 0)],
      false,
      ["p0:From the phone", "a9:Hello"],
    ],
    [
      "…while another run is under way too (its own had ended when the list was asked)",
      [...history, sent("user-5", "hi", { answer: "a9" }), answer("a9", "Hello"), sent("user-6", "ok")],
      [user("p0", "From the phone", 0)],
      ["user-6"],
      ["p0:From the phone", "a9:Hello", "user-6:ok"],
    ],
    [
      "an answered question whose answer the list lacks (cut elsewhere) bounds nothing: a later send takes its own copy before the copy of its words",
      [sent("user-5", "hi", { answer: "a9" }), answer("a9", "Hello"), sent("user-6", "ok", { endedAt: 4 })],
      [user("b7", "ok", 0), user("b8", "hi", 1)],
      false,
      ["b7:ok", "b8:hi", "a9:Hello"],
    ],
    [
      "a regenerated question whose place a rewind elsewhere took claims its words before a message of them being asked about",
      [...history, sent("user-5", "continue", { endedAt: 4 }), sent("user-6", "continue", { place: 2 })],
      [user("g", "continue", 0)],
      true,
      ["g:continue", "user-5:continue (not sent)"],
    ],
    [
      "a message not sent that Send again checks takes the late copy of its words before one whose run ended without an answer",
      [
        ...history,
        { ...user("user-1", "ok"), fate: { is: "waiting", for: "check", was: { is: "absent" } } },
        sent("user-2", "ok", { endedAt: 5 }),
      ],
      [...history, user("late", "ok", 2)],
      ["user-1"],
      ["u0:ok", "a0:Sure", "late:ok", "user-2:ok"],
    ],
    [
      "a regenerated question refused before its answer takes its place before a stopped send of its words still on its way (which would leave it not sent, and Send again store it twice)",
      [...history, sent("user-5", "ok"), sent("user-6", "ok", { endedAt: 4, place: 2 })],
      [...history, user("c", "ok", 2)],
      false,
      ["u0:ok", "a0:Sure", "user-5:ok", "c:ok"],
    ],
    [
      "an answered question takes its copy before its answer only: the words after it are a later send's (the box recorded the answer after another device cut its question)",
      [sent("user-1", "ok", { answer: "a9" }), answer("a9", "Sure"), sent("user-2", "ok", { endedAt: 4 })],
      [user("d0", "hi", 0), answer("a9", "Sure", 1), user("c2", "ok", 2)],
      false,
      ["d0:hi", "a9:Sure", "c2:ok"],
    ],
    [
      "a message not sent is never placed between a question of the box's and its answer",
      [sent("user-1", "ok", { endedAt: 4 }), absent("user-2", "ok"), sent("user-3", "ok", { answer: "a3" })],
      [user("c1", "ok", 0), user("c3", "ok", 1), answer("a3", "Sure", 2)],
      false,
      ["c1:ok", "c3:ok", "a3:Sure", "user-2:ok (not sent)"],
    ],
    [
      "…while a run is under way, the list may be older than its copy: it stays",
      [...history, sent("user-5", "hi", { answer: "a9" }), live(answer("a9", "Hel"))],
      history,
      true,
      ["u0:ok", "a0:Sure", "user-5:hi", "a9:Hel"],
    ],
  ])("%s", merged);
});

describe("a regenerated question's place is its rewind's point, wherever the view stood", () => {
  // A thread of twelve, the view showing the newest six (6 to 11); Regenerate of the page's first
  // answer (7) rewound the box to 6, keeping nothing the view showed.
  const older = [user("u0", "ok", 0), answer("a0", "Sure", 1), user("u2", "hi", 2), answer("a2", "Fine", 3)];
  const rest = [user("u4", "ok", 4), answer("a4", "Sure", 5)];

  it.each<[string, ChatMessage, ChatMessage[], boolean, string[]]>([
    [
      "refused by the box, it is not sent: never the thread's earlier message of its words",
      sent("user-9", "ok", { endedAt: 4, place: 6 }),
      [...older, ...rest],
      false,
      ["u0:ok", "a0:Sure", "u2:hi", "a2:Fine", "u4:ok", "a4:Sure", "user-9:ok (not sent)"],
    ],
    [
      "stored, its copy is the box's message at that point, on a page of the newest that shows it",
      sent("user-9", "ok", { answer: "a9", place: 6 }),
      [user("u2", "hi", 2), answer("a2", "Fine", 3), ...rest, user("c6", "ok", 6), answer("a9", "Again", 7)],
      true,
      ["u2:hi", "a2:Fine", "u4:ok", "a4:Sure", "c6:ok", "a9:Again"],
    ],
    [
      "…unless the list shows the box rewound below that point since (another device's rewind): then it goes by its words",
      sent("user-9", "hi", { endedAt: 4, place: 2 }),
      [user("c0", "hi", 0)],
      false,
      ["c0:hi"],
    ],
  ])("%s", (_, question, fresh, more, expected) => {
    const out = mergeRereadMessages([question], fresh, { read: 5, live: [], seen: seenBy(fresh, more) });
    expect(text(out)).toEqual(expected);
  });

  it("a message in doubt kept through that rewind takes no copy below its point: an older message of its words is not its", () => {
    const shown = [sent("user-8", "ok", { endedAt: 4, after: 5 }), sent("user-9", "hi", { endedAt: 4, place: 6 })];
    expect(text(mergeRereadMessages(shown, [...older, ...rest], { read: 5, live: [] }))).toEqual([
      "u0:ok",
      "a0:Sure",
      "u2:hi",
      "a2:Fine",
      "u4:ok",
      "a4:Sure",
      "user-8:ok (not sent)",
      "user-9:hi (not sent)",
    ]);
  });

  it("a list asked before the question was sent that shows the box rewound below its point tells nothing of it: never an older message of its words", () => {
    const question: ChatMessage = { ...user("user-9", "ok"), fate: { is: "sending", sentAt: 6, place: 6, after: 5 } };
    const out = mergeRereadMessages([question], older, { read: 5, live: [] });
    expect(text(out)).toEqual(["u0:ok", "a0:Sure", "u2:hi", "a2:Fine", "user-9:ok"]);
    expect(out[4].fate).toEqual(question.fate);
  });

  it("an answer the box holds whose linked question it dropped was linked to a copy that was not its question's: it answers the message right before it", () => {
    // "ok" took another device's "ok" (d2) as its copy; that device then rewound the thread to 0,
    // and the box holds the question's own copy (c3) before the answer.
    const shown = [
      { ...user("d2", "ok", 0), localId: "user-1" },
      { ...answer("a4", "Sure", 2), question: "d2" },
    ];
    const out = mergeRereadMessages(shown, [user("c3", "ok", 0), answer("a4", "Sure", 1)], { read: 5, live: [] });
    expect(out[1].question).toBeUndefined();
  });

  it("an answered question bounds only the sends asked after its answer started: one whose request reached the box late is stored after an earlier send's", () => {
    const shown: ChatMessage[] = [
      { ...user("user-1", "ok hi"), fate: { is: "answered", sentAt: 1, answer: "a6", answeredAt: 5 } },
      answer("a6", "Fine"),
      { ...user("user-3", "ok"), fate: { is: "asking", endedAt: 4, sentAt: 3 } },
    ];
    const fresh = [user("c4", "ok", 0), user("c5", "ok hi", 1), answer("a6", "Fine", 2)];
    expect(text(mergeRereadMessages(shown, fresh, { read: 5, live: [] }))).toEqual(["c4:ok", "c5:ok hi", "a6:Fine"]);
  });

  it("an answer streamed here takes its place on the box from a list asked while its run was under way, keeping its words", () => {
    const shown = [user("c6", "ok", 6), { ...answer("a9", "Again, in full"), question: "c6" }];
    const fresh = [user("c6", "ok", 6), answer("a9", "Again", 7)];
    expect(mergeRereadMessages(shown, fresh, { read: 5, live: ["user-9"] })[1]).toMatchObject({
      id: "a9",
      index: 7,
      content: "Again, in full",
    });
  });

  it("…and an answer streamed here then knows that copy as its question, through every list after", () => {
    const shown = [sent("user-9", "ok", { answer: "a9", place: 6 }), { ...answer("a9", "Again"), question: "user-9" }];
    const fresh = [...older, ...rest, user("c6", "ok", 6), answer("a9", "Again", 7)];
    const once = mergeRereadMessages(shown, fresh, { read: 5, live: [] });
    const twice = mergeRereadMessages(once, fresh, { read: 6, live: [] });
    expect(twice.slice(-2)).toMatchObject([
      { id: "c6", localId: "user-9" },
      { id: "a9", question: "c6" },
    ]);
  });
});

describe("a list that is one page of more tells nothing of what lies outside it", () => {
  /** The box's messages 0 to 3, as the view shows them. */
  const shownBox = [user("u0", "ok", 0), answer("a0", "Sure", 1), user("u1", "hi", 2), answer("a1", "Fine", 3)];
  const merge = (shown: ChatMessage[], fresh: ChatMessage[]) =>
    mergeRereadMessages(shown, fresh, { read: 5, live: [], seen: seenBy(fresh, true) });
  const page = (shown: ChatMessage[], fresh: ChatMessage[]) => text(merge(shown, fresh));

  it("a message whose floor lies below a page of the newest claims nothing there, and stays before the page, after what the view showed below it", () => {
    // Another device wrote six more; the page holds the newest four, one of them "ok" (the device's).
    const fresh = [user("d6", "ok", 6), answer("d7", "Sure", 7), user("d8", "hi", 8), answer("d9", "Fine", 9)];
    const shown = [...shownBox, sent("user-5", "ok", { endedAt: 4 })];
    expect(page(shown, fresh)).toEqual([
      "u0:ok",
      "a0:Sure",
      "u1:hi",
      "a1:Fine",
      "user-5:ok",
      "d6:ok",
      "d7:Sure",
      "d8:hi",
      "d9:Fine",
    ]);
    // Its fate is kept: no list has told it yet.
    expect(merge(shown, fresh)[4].fate).toEqual({ is: "asking", endedAt: 4 });
  });

  it("what the page holds after a message whose copy may lie below it is never drawn as a message of its own: those of this page's stand before the page, in their order", () => {
    // Sent "ok" three times, each answered (the first two streamed here, not read back yet); another
    // device wrote "ok" between; the page of the newest starts at 5, above the first copy.
    const shown = [
      ...shownBox,
      sent("user-5", "ok", { answer: "a5" }),
      answer("a5", "Sure"),
      sent("user-6", "ok", { answer: "a9" }),
      answer("a9", "Sure"),
      sent("user-7", "ok", { endedAt: 4 }),
    ];
    const fresh = [
      answer("a5", "Sure", 5),
      user("d6", "ok", 6),
      answer("d7", "Sure", 7),
      user("c8", "ok", 8),
      answer("a9", "Sure", 9),
      user("c10", "ok", 10),
    ];
    expect(page(shown, fresh)).toEqual([
      "u0:ok",
      "a0:Sure",
      "u1:hi",
      "a1:Fine",
      "user-5:ok",
      "user-6:ok",
      "user-7:ok",
      "a5:Sure",
      "d6:ok",
      "d7:Sure",
      "c8:ok",
      "a9:Sure",
      "c10:ok",
    ]);
  });

  it.each([
    [
      "a message the page of the newest shows the floor of claims there as in a whole list",
      [user("u1", "hi", 2), answer("a1", "Fine", 3), user("late", "ok", 4)],
      ["u0:ok", "a0:Sure", "u1:hi", "a1:Fine", "late:ok"],
    ],
    [
      "a page of the newest that follows on from what the view showed hides nothing: the message after it claims its copy there",
      [user("c4", "ok", 4), answer("d5", "Sure", 5), user("d6", "hi", 6)],
      ["u0:ok", "a0:Sure", "u1:hi", "a1:Fine", "c4:ok", "d5:Sure", "d6:hi"],
    ],
  ])("%s", (_, fresh, expected) => {
    expect(page([...shownBox, sent("user-5", "ok", { endedAt: 4 })], fresh)).toEqual(expected);
  });

  it("a message a page of the oldest does not show keeps its fate: its copy may lie past the page", () => {
    const [, , , , kept] = merge([...shownBox, sent("user-5", "ok", { endedAt: 4 })], shownBox);
    expect(kept).toMatchObject({ id: "user-5", fate: { is: "asking", endedAt: 4 } });
  });
});
