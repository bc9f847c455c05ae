// Random histories of a person, the box and another device of the account, against a model of the
// box (chatModel.ts), checked after every list the page reads while nothing of its own runs:
// - the messages drawn as sent are the box's, in its order, and each of this page's drawn as sent
//   stands for a copy of its words the box holds (or stored and dropped since);
// - a message drawn Not sent has no copy of its words on the box, stored after it was sent, that no
//   message of this page's stands for;
// - the box never holds a text more times than it was written (here or by another device), and a
//   Regenerate removes from it only the answer pressed, its question and what came after them;
// and, once the history has run out, that nothing stays waiting or asked about, and that Send again
// on every message Not sent leaves the box holding no text more times than it was written.
//
// The person sends, sends again, regenerates, stops, opens the other thread and comes back, and
// their session may end mid-run; the box answers, refuses, cuts, stays silent, loses a stream's
// last word after a stop, stores late or never, and lists a thread whole or one page of it.
//
// The test command runs a few hundred histories from a fixed seed; CHAT_MODEL_RUNS, CHAT_MODEL_SEED
// and CHAT_MODEL_STEPS run more, others, or longer ones (a failure prints its seed and path).
import fc from "fast-check";
import { afterEach, beforeEach, describe, it, vi } from "vitest";
import { notSent } from "@/lib/chat/fate";
import type { ChatMessage } from "@/lib/chat/messages";
import { threadOf } from "../conversations";
import { Fault, OTHER, THREAD, World, check, type ModelPage, type Paging, type Reply, type Stored } from "./chatModel";

const TEXTS = ["ok", "hi", "ok hi"];
/** Moves left out of the histories (CHAT_MODEL_OFF), to find what the others alone find. */
const OFF = new Set((process.env.CHAT_MODEL_OFF ?? "").split(","));
const on = <T>(name: string, a: T[]): T[] => (OFF.has(name) ? [] : a);

const reply: fc.Arbitrary<Reply> = fc
  .record({
    start: fc.constantFrom<Reply["start"]>("ok", "ok", "fails"),
    store: fc.constantFrom<Reply["store"]>("now", "late", "never"),
    ends: fc.constantFrom<Reply["ends"]>(
      "answer",
      "answer",
      "refused",
      "refused",
      "cut",
      ...on("cutMid", ["cutMid" as const]),
      ...on("silent", ["silent" as const]),
    ),
    record: fc.constantFrom<Reply["record"]>("start", "end"),
    afterStop: fc.constantFrom<Reply["afterStop"]>("done", "done", ...on("never", ["never" as const])),
  })
  // An answer is given only to a message the box took.
  .map((r) => (r.ends === "answer" || r.ends === "cutMid" ? { ...r, store: "now" } : r));

type Step =
  | { do: "send"; text: string; reply: Reply }
  | { do: "again"; pick: number; reply: Reply; lands: boolean }
  | { do: "regenerate"; pick: number; reply: Reply; rewind: "ok" | "unreadable" | "fails" }
  | { do: "stop" }
  | { do: "reopen" }
  | { do: "open"; thread: string }
  | { do: "sessionEnd" }
  | { do: "device"; rewindTo: number | null; text: string | null; answered: boolean }
  | { do: "box"; pick: number; fail: boolean };

const text = fc.constantFrom(...TEXTS);
const step: fc.Arbitrary<Step> = fc.oneof(
  { weight: 3, arbitrary: fc.record({ do: fc.constant("send" as const), text, reply }) },
  {
    weight: 2,
    arbitrary: fc.record({ do: fc.constant("again" as const), pick: fc.nat(9), reply, lands: fc.boolean() }),
  },
  {
    weight: 1,
    arbitrary: fc.record({
      do: fc.constant("regenerate" as const),
      pick: fc.nat(9),
      reply,
      rewind: fc.constantFrom("ok" as const, "ok" as const, "unreadable" as const, "fails" as const),
    }),
  },
  { weight: 1, arbitrary: fc.constant({ do: "stop" as const }) },
  { weight: 1, arbitrary: fc.constant({ do: "reopen" as const }) },
  {
    weight: 1,
    arbitrary: fc.record({
      do: fc.constant("open" as const),
      thread: fc.constantFrom(THREAD, OFF.has("open") ? THREAD : OTHER),
    }),
  },
  { weight: OFF.has("session") ? 0 : 1, arbitrary: fc.constant({ do: "sessionEnd" as const }) },
  {
    weight: OFF.has("device") ? 0 : 2,
    arbitrary: fc.record({
      do: fc.constant("device" as const),
      rewindTo: fc.option(fc.nat(9)),
      text: fc.option(text),
      answered: fc.boolean(),
    }),
  },
  { weight: 12, arbitrary: fc.record({ do: fc.constant("box" as const), pick: fc.nat(99), fail: fc.boolean() }) },
);

const paging: fc.Arbitrary<Paging> = fc.oneof(
  { weight: 2, arbitrary: fc.constant(null) },
  {
    weight: OFF.has("paging") ? 0 : 1,
    arbitrary: fc.record({
      from: fc.constantFrom("newest" as const, "oldest" as const),
      size: fc.integer({ min: 6, max: 8 }),
    }),
  },
);

/** Lets the page's awaited steps run on to their next wait. */
const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

const shown = (p: ModelPage) =>
  p.view.map(
    (m) =>
      `${m.id}${m.index === undefined ? "*" : ""}${m.isStreaming ? "~" : ""}: ${m.role === "user" ? "" : "> "}${m.content}${notSent(m) ? " (not sent)" : ""}${m.fate ? ` [${m.fate.is}]` : ""}`,
  );
const listed = (box: readonly Stored[]) => JSON.stringify(box.map((x) => `${x.id} ${x.content} (${x.origin})`));

/** The box never holds a text more times than it was written. */
function noCopyTooMany(w: World) {
  for (const [thread, box] of Object.entries(w.boxes))
    for (const t of TEXTS)
      check(
        box.count(t) <= w.writes(thread, t),
        () => `${thread} holds "${t}" ${box.count(t)} times, written ${w.writes(thread, t)}`,
      );
}

/** After a list the page read while nothing of its own ran (nor has since): the view against that list. */
function viewTellsTheBox(p: ModelPage) {
  const thread = threadOf(p.key);
  const c = thread === null ? undefined : p.latest.current.conversations[thread];
  const list = p.lists.get(c?.read ?? 0);
  const told = c?.view && c.listed && list?.held && list.thread === thread;
  if (!told || !list.quiet || !p.idle || p.busyAt >= list.asked || c.behind !== undefined) return;
  const box = list.held!;
  const all = list.all!;
  const whole = all.length === box.length;
  // Where the list is a page of more, what lies outside it tells nothing of this page's messages:
  // only the box's messages drawn are checked against it.
  // What the view showed below a page of the newest stays drawn before it: the page tells nothing
  // of it.
  const from = whole ? 0 : (box[0]?.index ?? 0);
  const onPage = (m: ChatMessage) => m.index === undefined || m.index >= from || box.some((y) => y.id === m.id);
  const drawn = p.drawnAsSent().filter((m) => (whole || m.index !== undefined) && onPage(m));
  check(
    JSON.stringify(drawn.map((m) => m.id)) === JSON.stringify(box.map((m) => m.id)),
    () => `drawn: ${JSON.stringify(shown(p))}\nthe list: ${listed(box)}`,
  );
  // A message of this page's drawn as sent stands for a copy the box held, or one it stored and
  // dropped since (no client can tell an earlier copy another device wrote from its own): no more
  // of them than such copies, text by text. A copy that a list asked before this one held and this
  // one lacks is dropped as far as any client can tell: the box may have read this list first, or
  // been rewound between the two.
  const w = p.world;
  const kept = new Set(Object.values(p.latest.current.conversations).flatMap((x) => (x.view ?? []).map((m) => m.id)));
  const gone = [...w.written].filter(([id, x]) => x.page === p && x.thread === thread && !kept.has(id));
  const toldBefore = (x: Stored) =>
    [...p.lists.values()].some(
      (l) => l.read < list.read && l.answered! <= list.answered! && l.held?.some((y) => y.id === x.id),
    );
  for (const t of TEXTS) {
    const standing = gone.filter(([, x]) => x.content === t).length;
    const copies = w.boxes[thread!].everStored.filter((x) => x.content === t && x.origin !== "before");
    const held = copies.filter((x) => all.some((y) => y.id === x.id)).length;
    const dropped = copies.filter((x) => (x.at <= list.at! || toldBefore(x)) && !all.some((y) => y.id === x.id)).length;
    check(
      standing <= held + dropped,
      () =>
        `${standing} messages "${t}" of this page's are drawn as sent for ${held} copies the list holds and ` +
        `${dropped} the box dropped: ${JSON.stringify(shown(p))}\nthe list: ${listed(box)}`,
    );
  }
  // A copy of its words the list shows, stored after it was sent, must stand for a message of a
  // page's (one gone from its view, which took a copy): as many such messages as copies. No client
  // can tell which of two messages of the same words a copy was written for.
  const locals = new Set(p.view.map((m) => m.id));
  // A message that stands before a page of the newest (nothing the view showed before it is on the
  // page) cannot tell its copy there from one stored in the gap below the page: no client can.
  const belowPage = (m: ChatMessage) => {
    if (from === 0) return false;
    const before = p.view.slice(0, p.view.indexOf(m)).filter((x) => x.index !== undefined);
    return !before.some((x) => box.some((y) => y.id === x.id));
  };
  for (const m of p.view.filter((x) => notSent(x) && !belowPage(x))) {
    const got = w.written.get(m.id)?.got;
    if (got === undefined) continue;
    const copies = box.filter((x) => x.role === "user" && x.content === m.content && x.at > got);
    const standing = [...w.written].filter(
      ([id, x]) => x.thread === thread && x.content === m.content && !locals.has(id),
    );
    check(
      copies.length <= standing.length,
      () =>
        `"${m.content}" is drawn Not sent while the box holds ${copies.length} copies of it stored after it was sent, ` +
        `${standing.length} of them standing for a message of a page's: ${JSON.stringify(shown(p))}\n` +
        `the list: ${listed(box)}`,
    );
  }
}

/** A history, whose failure tells what was drawn and held after each of its steps. */
async function history(fresh: boolean, pages: Paging, steps: Step[]) {
  const trace: string[] = [];
  try {
    await run(fresh, pages, steps, trace);
  } catch (e) {
    if (e instanceof Fault) e.message += `\n${trace.join("\n")}`;
    throw e;
  }
}

/** A history: in a thread of two questions answered, or in a new chat (`fresh`). */
async function run(fresh: boolean, pages: Paging, steps: Step[], trace: string[]) {
  const w = new World(fresh, pages);
  const page = () => w.page;
  await settle();
  while (w.tasks.length > 0) {
    w.runNext();
    await settle();
  }
  const after = async () => {
    await settle();
    const p = page();
    p.notice();
    if (!p.idle) p.busyAt = w.step;
    trace.push(`  drawn: ${JSON.stringify(shown(p))}\n  t1: ${listed(w.boxes[THREAD].list)}`);
    noCopyTooMany(w);
    viewTellsTheBox(p);
  };
  for (const s of steps) {
    w.step++;
    trace.push(`${w.step} ${JSON.stringify(s)}`);
    const p = page();
    switch (s.do) {
      case "send":
        p.send(s.text, s.reply);
        break;
      case "again":
        p.sendAgain(s.pick, s.reply, s.lands);
        break;
      case "regenerate":
        p.regenerate(s.pick, s.reply, s.rewind);
        break;
      case "stop":
        p.stop();
        break;
      case "reopen":
        p.reopen();
        break;
      case "open":
        p.open(s.thread);
        break;
      case "sessionEnd":
        w.endSession();
        break;
      case "device":
        w.device(s.rewindTo, s.text, s.answered);
        break;
      case "box":
        w.runTask(s.pick, s.fail);
        break;
    }
    await after();
  }
  // The history has run out: the box answers everything, and the page settles.
  const drain = async () => {
    for (let n = 0; w.tasks.length > 0; n++) {
      check(n < 500, () => `the page never settles: ${JSON.stringify(w.tasks.map((t) => t.kind))}`);
      w.step++;
      w.runNext();
      await after();
    }
  };
  await drain();
  const settled = () => {
    const p = page();
    const views = Object.values(p.latest.current.conversations).flatMap((c) => c.view ?? []);
    check(
      !views.some((m) => m.fate?.is === "waiting" || m.fate?.is === "asking") && p.idle,
      () => `left waiting or asked about, or a run never ends: ${JSON.stringify(shown(p))}`,
    );
  };
  settled();
  // The person goes back to t1, and what the box stored late is read, as opening it again reads it.
  const home = async () => {
    w.step++;
    if (page().key !== THREAD && w.boxes[THREAD].made) page().open(THREAD);
    else page().reopen();
    await after();
    await drain();
  };
  await home();
  // Send again on each message Not sent, the box taking it: no text more times than it was written.
  const answered: Reply = { start: "ok", store: "now", ends: "answer", record: "start", afterStop: "done" };
  // Where the thread's first page cannot show whether the box holds a message, Send again's check
  // cannot tell: it says so and sends nothing.
  const untold = () =>
    page().latest.current.conversations[page().key]?.error?.startsWith("Could not send that message") === true;
  for (let n = 0, skip = 0; page().view.filter(notSent).length > skip; n++) {
    check(n < 20, () => `Send again never ends: ${JSON.stringify(shown(page()))}`);
    w.step++;
    const before = page().view.filter(notSent).length;
    page().sendAgain(skip, answered, true);
    await after();
    await drain();
    if (page().view.filter(notSent).length === before && untold()) skip++;
  }
  await home();
  settled();
  viewTellsTheBox(page());
}

const RUNS = Number(process.env.CHAT_MODEL_RUNS ?? 500);
const STEPS = Number(process.env.CHAT_MODEL_STEPS ?? 60);
const SEED = Number(process.env.CHAT_MODEL_SEED ?? 20261217);

const answer: Reply = { start: "ok", store: "now", ends: "answer", record: "start", afterStop: "done" };
const box = (pick = 0, fail = false): Step => ({ do: "box", pick, fail });

/** Histories the model found, each a fault once: named by what the person did. */
const FOUND: [name: string, fresh: boolean, pages: Paging, steps: Step[]][] = [
  [
    "Regenerate, then another thread opened before the rewind is answered, a list asked before it still on its way",
    false,
    null,
    [
      { do: "reopen" },
      box(0),
      { do: "regenerate", pick: 0, reply: { ...answer, start: "fails", store: "never" }, rewind: "ok" },
      { do: "open", thread: OTHER },
      box(2),
      box(2),
      box(1),
      box(0),
    ],
  ],
  [
    "Stop, and the stream's last word never comes",
    false,
    null,
    [{ do: "send", text: "ok", reply: { ...answer, afterStop: "never" } }, { do: "stop" }],
  ],
  [
    "Regenerate of an answer whose question another device cut while it streamed",
    false,
    null,
    [
      { do: "send", text: "ok", reply: { ...answer, record: "end" } },
      box(0),
      box(0),
      { do: "device", rewindTo: 2, text: null, answered: false },
      box(21),
      box(0),
      box(0),
      box(0),
      box(9),
      { do: "regenerate", pick: 3, reply: answer, rewind: "ok" },
    ],
  ],
  [
    "A message cut past a page of the oldest messages, sent again",
    false,
    { from: "oldest", size: 6 },
    [
      { do: "send", text: "ok", reply: answer },
      box(0),
      { do: "stop" },
      { do: "send", text: "ok", reply: { ...answer, ends: "cut" } },
    ],
  ],
];

describe("the chat against a model of the box", () => {
  let now = 1_700_000_000_000;
  beforeEach(() => {
    // Each message written here has an id of its own, however fast the history runs.
    vi.spyOn(Date, "now").mockImplementation(() => ++now);
  });
  afterEach(() => vi.restoreAllMocks());

  it.each(FOUND)("%s", (_name, fresh, pages, steps) => history(fresh, pages, steps));

  it(
    "the view says what the box holds, and Send again never makes the box hold a text twice",
    async () => {
      await fc.assert(
        fc.asyncProperty(
          fc.boolean(),
          paging,
          fc.array(step, { maxLength: STEPS, size: "max" }),
          (fresh, pages, steps) => history(fresh, pages, steps),
        ),
        { numRuns: RUNS, seed: SEED, endOnFailure: false },
      );
    },
    RUNS * 200,
  );
});
