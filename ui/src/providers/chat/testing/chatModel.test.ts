// Random histories of a person, the box and another device of the account, against a model of the
// box (chatModel.ts), judged by what the box holds. After every list the page reads while nothing
// of its own runs:
// - the messages drawn as sent are the box's, in its order, and each of this page's drawn as sent
//   stands for a copy of its words the box holds (or stored and dropped since);
// - a message drawn Not sent has no copy of its words on the box, stored after it was sent, that no
//   message of this page's stands for;
// - the box never holds a text more times than it was written (here or by another device), and a
//   Regenerate removes from it only the answer pressed, its question and what came after them;
// - a Regenerate is refused only where the list the view merged last does not hold the answer with
//   the user message it answers right before it, shown by the view.
// Once the history has run out and the thread has settled: nothing stays waiting or asked about;
// no message is drawn Not sent or in doubt while the box holds its copy; and Send again on every
// message Not sent neither makes the box hold a text more times than it was written, nor refuses.
// Each of those gives way only to what the box did that no client can see, named by class
// (`Unseeable`, chatModel.ts), and counted: the test prints how many histories each class excused
// something in.
//
// The person sends, sends again, regenerates, stops, opens the other thread and comes back, and
// their session may end mid-run; the box answers, refuses, cuts, stays silent, loses a stream's
// last word after a stop, is slow to get a request, stores late or never, and lists a thread whole
// or a page at a time (a long thread's pages of 20 to 50, of its newest or oldest, read on with the
// cursor each gives); another device rewinds the thread to any index and writes.
//
// CHAT_MODEL_RUNS, CHAT_MODEL_SEED and CHAT_MODEL_STEPS run more, others, or longer histories (a
// failure prints its seed, path and counterexample); CHAT_MODEL_REPLAY replays a counterexample
// with its trace; CHAT_MODEL_OFF leaves moves out.
import fc from "fast-check";
import { afterEach, beforeEach, describe, it, vi } from "vitest";
import { inDoubt, notSent } from "@/lib/chat/fate";
import type { ChatMessage } from "@/lib/chat/messages";
import { threadOf } from "../conversations";
import {
  Fault,
  OTHER,
  TEXTS,
  THREAD,
  World,
  check,
  type ModelPage,
  type Paging,
  type Reply,
  type Start,
  type Stored,
} from "./chatModel";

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
    slow: fc.constantFrom<Reply["slow"]>(false, false, false, ...on("slow", ["request" as const, "id" as const])),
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
  | { do: "box"; pick: number; fail: boolean }
  | { do: "slowStart" };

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
      // To any index, or a few messages back from the end.
      rewindTo: fc.option(fc.oneof(fc.nat(150), fc.integer({ min: -9, max: -1 }))),
      text: fc.option(text),
      answered: fc.boolean(),
    }),
  },
  // The box gets, at last, a request it was slow to get.
  { weight: 1, arbitrary: fc.constant({ do: "slowStart" as const }) },
  // The box does any of the things it has to do; as often, the newest (what was asked last is
  // answered first, while a slow one waits).
  {
    weight: 12,
    arbitrary: fc.record({
      do: fc.constant("box" as const),
      pick: fc.oneof(fc.nat(99), fc.constant(-1)),
      fail: fc.boolean(),
    }),
  },
);

/** How the box pages a short thread: whole, or pages of 6 to 8. */
const shortPages: fc.Arbitrary<Paging> = fc.oneof(
  { weight: 2, arbitrary: fc.constant(null) },
  {
    weight: OFF.has("paging") ? 0 : 1,
    arbitrary: fc.record({
      from: fc.constantFrom("newest" as const, "oldest" as const),
      size: fc.integer({ min: 6, max: 8 }),
    }),
  },
);

/**
 * Where a history starts, each as often: a new chat; a thread of two questions answered; a long one
 * of 30 to 120 messages, listed a page of 20 to 50 at a time. A thread's first list may still be on
 * its way as the person starts.
 */
const start: fc.Arbitrary<Start> = fc.oneof(
  { weight: 1, arbitrary: fc.record<Start>({ prior: fc.constant(null), paging: shortPages }) },
  { weight: 1, arbitrary: fc.record<Start>({ prior: fc.constant(4), paging: shortPages, slow: fc.boolean() }) },
  {
    weight: OFF.has("long") ? 0 : 1,
    arbitrary: fc.record({
      prior: fc.integer({ min: 30, max: 120 }),
      paging: fc.record({
        from: fc.constantFrom("newest" as const, "oldest" as const),
        size: fc.integer({ min: 20, max: 50 }),
      }) as fc.Arbitrary<Paging>,
      slow: fc.boolean(),
    }),
  },
);

/** Lets the page's awaited steps run on to their next wait. */
const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

/** The thread's messages from before the history, by id: a trace draws a run of them as one range. */
const prior = new Set<string>();
const brief = (items: { id: string; text: string }[]): string[] => {
  const out: string[] = [];
  for (let i = 0; i < items.length; i++) {
    let j = i;
    // Only a run of them in the box's order, none left out.
    const next = (k: number) => `b${Number(items[k].id.slice(1)) + 1}`;
    while (j + 1 < items.length && prior.has(items[i].id) && prior.has(items[j + 1].id) && items[j + 1].id === next(j))
      j++;
    out.push(j > i + 1 ? `${items[i].id}..${items[j].id} (from before)` : items[i].text);
    if (j > i + 1) i = j;
  }
  return out;
};
const shown = (p: ModelPage) =>
  brief(
    p.view.map((m) => ({
      id: m.id,
      text: `${m.id}${m.index === undefined ? "*" : ""}${m.isStreaming ? "~" : ""}: ${m.role === "user" ? "" : "> "}${m.content}${notSent(m) ? " (not sent)" : ""}${m.fate ? ` [${m.fate.is}]` : ""}`,
    })),
  );
const listed = (box: readonly Stored[]) =>
  JSON.stringify(brief(box.map((x) => ({ id: x.id, text: `${x.id} ${x.content} (${x.origin})` }))));

/**
 * The box never holds a text more times than it was written, but for copies no client could tell
 * were there: stored after Send again's check read its list, or taken by it for another message's.
 */
function noCopyTooMany(w: World) {
  for (const [thread, box] of Object.entries(w.boxes))
    for (const t of TEXTS) {
      const n = box.count(t);
      const written = w.writes(thread, t);
      if (n <= written) continue;
      const copies = box.list.filter((x) => x.role === "user" && x.content === t);
      const late = copies.filter((x) => w.storedAfterCheck(x));
      const twins = copies.filter((x) => !late.includes(x) && w.twinAtCheck(x));
      check(
        n <= written + late.length + twins.length &&
          (late.length === 0 || w.excuse("stored after the check")) &&
          (twins.length === 0 || w.excuse("same words elsewhere")),
        () => `${thread} holds "${t}" ${n} times, written ${written}`,
      );
    }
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
  // What the view showed below a page of the newest stays drawn before it, and copies of this
  // page's messages read on further pages are drawn where they stand: the page tells nothing of them.
  const from = whole ? 0 : (box[0]?.index ?? 0);
  const to = whole || from > 0 ? Infinity : (box[box.length - 1]?.index ?? Infinity);
  const onPage = (m: ChatMessage) =>
    m.index === undefined || (m.index >= from && m.index <= to) || box.some((y) => y.id === m.id);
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
    // A copy on a further page the read went on to stands where the box held it then.
    const read = (x: Stored) => [all, ...list.later.map((l) => l.all!)].some((a) => a.some((y) => y.id === x.id));
    const held = copies.filter(read).length;
    const dropped = copies.filter((x) => (x.at <= list.at! || toldBefore(x)) && !read(x)).length;
    // A message of its words the box held from before the history may stand for one of them where
    // no client can tell it from a copy: another hand's rewind cut the place the view knew (and
    // such a message stands where the copy could be), or the view never saw it on a list before
    // (one a read found on a further page, which the first page no longer shows).
    const further = (x: Stored) =>
      [...p.lists.values()].some((l) => l.later.some((pg) => pg.held?.some((y) => y.id === x.id)));
    const stale = () =>
      w.boxes[thread!].everStored.filter(
        (x) =>
          x.content === t &&
          x.origin === "before" &&
          (p.view.some((m) => m.id === x.id) ||
            (toldBefore(x) && !all.some((y) => y.id === x.id)) ||
            (further(x) && !box.some((y) => y.id === x.id))),
      );
    // Unseen: past everything the lists the view held when they were written showed.
    const mine = gone.filter(([, x]) => x.content === t).map(([, x]) => x);
    const since = Math.min(...mine.map((x) => x.seenAt));
    const top = Math.min(...mine.map((x) => x.seenTop));
    const unseen = () =>
      w.boxes[thread!].rewoundUnseen(p, since, list.at!)
        ? w.excuse("unseen rewind")
        : stale().some((x) => !toldBefore(x) && x.index > top) && w.excuse("unseen messages");
    check(
      standing <= held + dropped || (standing <= held + dropped + stale().length && unseen()),
      () =>
        `${standing} messages "${t}" of this page's are drawn as sent for ${held} copies the list holds and ` +
        `${dropped} the box dropped: ${JSON.stringify(shown(p))}\nthe list: ${listed(box)}`,
    );
  }
  // A copy of its words the list shows, stored after it was sent, must stand for a message of a
  // page's (one gone from its view, which took a copy): as many such messages as copies. No client
  // can tell which of two messages of the same words a copy was written for.
  const locals = new Set(p.view.map((m) => m.id));
  // Where the box holds messages between the last of its own the view shows before a message and the
  // page's first, which the view never showed, a copy on the page may be one stored there by another
  // hand: no client can tell.
  const unseenBelow = (m: ChatMessage) => {
    const shownBefore = p.view
      .slice(0, p.view.indexOf(m))
      .flatMap((x) => all.filter((y) => y.id === x.id).map((y) => y.index));
    const last = Math.max(-1, ...shownBefore);
    return all.some((y) => y.index > last && y.index < from) && w.excuse("unseen messages");
  };
  for (const m of p.view.filter((x) => notSent(x))) {
    const got = w.written.get(m.id)?.got;
    if (got === undefined) continue;
    const copies = box.filter((x) => x.role === "user" && x.content === m.content && x.at > got);
    const standing = [...w.written].filter(
      ([id, x]) => x.thread === thread && x.content === m.content && !locals.has(id),
    );
    check(
      copies.length <= standing.length ||
        unseenBelow(m) ||
        (w.boxes[thread!].rewoundUnseen(p, w.written.get(m.id)!.seenAt, list.at!) && w.excuse("unseen rewind")),
      () =>
        `"${m.content}" is drawn Not sent while the box holds ${copies.length} copies of it stored after it was sent, ` +
        `${standing.length} of them standing for a message of a page's: ${JSON.stringify(shown(p))}\n` +
        `the list: ${listed(box)}`,
    );
  }
}

/** A history, whose failure tells what was drawn and held after each of its steps; its world. */
async function history(start: Start, steps: Step[]): Promise<World> {
  const trace: string[] = [];
  try {
    return await run(start, steps, trace);
  } catch (e) {
    if (e instanceof Fault) e.message += `\n${trace.join("\n")}`;
    throw e;
  }
}

async function run(start: Start, steps: Step[], trace: string[]): Promise<World> {
  const w = new World(start);
  prior.clear();
  for (const m of w.boxes[THREAD].list) prior.add(m.id);
  let [lastDrawn, lastHeld] = ["", ""];
  const page = () => w.page;
  await settle();
  while (w.tasks.length > 0 && !start.slow) {
    w.runNext();
    await settle();
  }
  const after = async () => {
    await settle();
    const p = page();
    p.notice();
    if (!p.idle) p.busyAt = w.step;
    // What changed since the step before.
    const drawn = `  drawn: ${JSON.stringify(shown(p))}`;
    const held = `  t1: ${listed(w.boxes[THREAD].list)}`;
    if (drawn !== lastDrawn) trace.push(drawn);
    if (held !== lastHeld) trace.push(held);
    [lastDrawn, lastHeld] = [drawn, held];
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
      case "slowStart":
        w.startSlow();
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
  noCopyUnclaimed(page());
  // Send again on each message Not sent, the box taking it: no text more times than it was written,
  // and none refused where a client could tell whether the box holds it.
  const answered: Reply = { start: "ok", store: "now", ends: "answer", record: "start", afterStop: "done" };
  const refusal = () => page().latest.current.conversations[page().key]?.error ?? "";
  for (let n = 0, skip = 0; page().view.filter(notSent).length > skip; n++) {
    check(n < 20, () => `Send again never ends: ${JSON.stringify(shown(page()))}`);
    w.step++;
    const before = page().view.filter(notSent).length;
    const m = page().view.filter(notSent)[skip];
    page().sendAgain(skip, answered, true);
    await after();
    await drain();
    if (page().view.filter(notSent).length === before && refusal().startsWith("Could not send that message")) {
      check(
        sendAgainUntold(page(), m),
        () => `Send again of "${m.content}" refused: ${refusal()}\n  drawn: ${JSON.stringify(shown(page()))}`,
      );
      skip++;
    }
  }
  await home();
  settled();
  viewTellsTheBox(page());
  noCopyUnclaimed(page());
  return w;
}

/**
 * Once the thread has settled, no message is drawn Not sent or in doubt while the box holds its copy,
 * unless what the box did hides that from any client.
 */
function noCopyUnclaimed(p: ModelPage) {
  const thread = threadOf(p.key);
  if (thread === null) return;
  const box = p.world.boxes[thread];
  for (const m of p.view.filter((x) => notSent(x) || inDoubt(x)))
    for (const c of box.list.filter((x) => x.origin === m.id && x.role === "user"))
      check(
        unclaimable(p, m, c),
        () =>
          `"${m.content}" (${m.id}) is drawn ${notSent(m) ? "Not sent" : "in doubt"} while the box holds its copy ${c.id}:` +
          ` ${JSON.stringify(shown(p))}\n  ${thread}: ${listed(box.list)}`,
      );
}

/** What the box did that keeps any client from telling that `c` is the copy of message `m`. */
function unclaimable(p: ModelPage, m: ChatMessage, c: Stored): boolean {
  const w = p.world;
  const thread = threadOf(p.key)!;
  if (w.storedAfterCheck(c)) return w.excuse("stored after the check");
  const seenAt = w.written.get(m.id)?.seenAt ?? 0;
  if (w.boxes[thread].rewoundUnseen(p, seenAt, c.at)) return w.excuse("unseen rewind");
  if (w.twinAsked(thread, c)) return w.excuse("same words elsewhere");
  if (w.beyondPages(thread)) return w.excuse("beyond the pages read");
  return false;
}

/**
 * What the box did that keeps any client from telling whether it holds message `m`, which Send again
 * refused (the box answers every read by then): a rewind by another hand cut the place its copy
 * would follow, and a message of its words may stand there; or the thread is longer than the pages
 * a read reads.
 */
function sendAgainUntold(p: ModelPage, m: ChatMessage): boolean {
  const w = p.world;
  const seenAt = w.written.get(m.id)?.seenAt ?? 0;
  const thread = threadOf(p.key)!;
  if (w.boxes[thread].rewoundUnseen(p, seenAt, Infinity)) return w.excuse("unseen rewind");
  return w.beyondPages(thread) && w.excuse("beyond the pages read");
}

// 10,000 histories of up to 60 steps take about 20 s: more than three times the histories that
// once found the rarest fault the model has met (a message stored twice after Send again, which
// about one history in 100,000 shows), and from this seed they meet such a history.
const RUNS = Number(process.env.CHAT_MODEL_RUNS ?? 10_000);
const STEPS = Number(process.env.CHAT_MODEL_STEPS ?? 60);
const SEED = Number(process.env.CHAT_MODEL_SEED ?? 115);
const REPLAY = process.env.CHAT_MODEL_REPLAY;

const answer: Reply = { start: "ok", store: "now", ends: "answer", record: "start", afterStop: "done" };
const box = (pick = 0, fail = false): Step => ({ do: "box", pick, fail });
const device = (text: string | null, answered = true, rewindTo: number | null = null): Step => ({
  do: "device",
  rewindTo,
  text,
  answered,
});

/** Histories the model found, each a fault once: named by what the person did. */
const FOUND: [name: string, start: Start, steps: Step[]][] = [
  [
    "Regenerate, then another thread opened before the rewind is answered, a list asked before it still on its way",
    { prior: 4, paging: null },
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
    { prior: 4, paging: null },
    [{ do: "send", text: "ok", reply: { ...answer, afterStop: "never" } }, { do: "stop" }],
  ],
  [
    "Regenerate of an answer whose question another device cut while it streamed",
    { prior: 4, paging: null },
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
    { prior: 4, paging: { from: "oldest", size: 6 } },
    [
      { do: "send", text: "ok", reply: answer },
      box(0),
      { do: "stop" },
      { do: "send", text: "ok", reply: { ...answer, ends: "cut" } },
    ],
  ],
  [
    "An answer whose question a list merged between the box storing it and the answer's start showed, regenerated",
    { prior: 4, paging: null },
    [
      { do: "send", text: "ok", reply: answer },
      box(0),
      box(0),
      { do: "open", thread: THREAD },
      box(1),
      box(-1),
      ...Array.from({ length: 6 }, () => box(0)),
      box(1),
      { do: "regenerate", pick: 2, reply: answer, rewind: "ok" },
    ],
  ],
  [
    "Regenerate of the first answer on a page of the newest, the box's messages shown below it ending two short of it",
    { prior: 4, paging: { from: "newest", size: 6 } },
    [
      device("ok", false),
      { do: "reopen" },
      box(0),
      box(0),
      device("hi"),
      device("ok hi"),
      device("ok"),
      device("hi", false),
      { do: "reopen" },
      box(0),
      box(0),
      { do: "regenerate", pick: 2, reply: answer, rewind: "ok" },
    ],
  ],
  [
    "Regenerate of the first answer on a page of the newest, its question refused",
    { prior: 14, paging: { from: "newest", size: 6 } },
    [{ do: "regenerate", pick: 0, reply: { ...answer, store: "never", ends: "refused" }, rewind: "ok" }],
  ],
  [
    "A message refused while another device wrote enough that a page of the newest starts at its copy",
    { prior: 4, paging: { from: "newest", size: 6 } },
    [
      { do: "send", text: "ok", reply: { ...answer, ends: "refused" } },
      box(0),
      box(0),
      device("hi"),
      device("ok hi"),
      device("hi", false),
    ],
  ],
  [
    "A message typed while a long thread's first list loads, then stopped",
    { prior: 42, paging: { from: "newest", size: 20 }, slow: true },
    [{ do: "send", text: "ok hi", reply: answer }, { do: "stop" }],
  ],
  [
    "A new chat's first message stopped before its stream's id came, sent again, then its first start reaches the box",
    { prior: null, paging: null },
    [
      { do: "send", text: "ok", reply: answer },
      box(0),
      box(0),
      { do: "stop" },
      box(2),
      box(2),
      box(2),
      { do: "again", pick: 0, reply: answer, lands: true },
      box(2),
      box(3),
    ],
  ],
  [
    "A message in doubt kept through a Regenerate of the first answer on a long thread's page of the newest",
    { prior: 30, paging: { from: "newest", size: 20 } },
    [
      { do: "send", text: "ok", reply: { ...answer, store: "never", ends: "refused" } },
      box(0),
      box(0),
      box(0),
      { do: "regenerate", pick: 0, reply: answer, rewind: "ok" },
    ],
  ],
  [
    "A message refused in a long thread listed a page of the oldest at a time, the person away and back",
    { prior: 30, paging: { from: "oldest", size: 20 } },
    [
      { do: "send", text: "ok", reply: { ...answer, store: "never", ends: "refused" } },
      { do: "open", thread: OTHER },
    ],
  ],
  [
    "Regenerate, once its stream has ended, of an answer a list asked while it streamed holds",
    { prior: null, paging: null },
    [
      { do: "send", text: "ok", reply: answer },
      ...Array.from({ length: 6 }, () => box(0)),
      { do: "open", thread: THREAD },
      ...Array.from({ length: 5 }, () => box(0)),
      { do: "regenerate", pick: 0, reply: answer, rewind: "ok" },
    ],
  ],
  [
    "Regenerate while another device's rewind below its question is on its way to the view, the question refused",
    { prior: 4, paging: null },
    [
      { do: "reopen" },
      device(null, false, 1),
      box(0),
      { do: "regenerate", pick: 1, reply: { ...answer, ends: "refused" }, rewind: "ok" },
      box(0),
      box(0),
    ],
  ],
  [
    "A message sent in a long thread listed a page of the oldest at a time, after a read went on past the first page, never taken",
    { prior: 30, paging: { from: "oldest", size: 20 } },
    [
      { do: "send", text: "ok", reply: answer },
      { do: "reopen" },
      box(-1),
      box(-1),
      box(8),
      box(17),
      box(0),
      { do: "stop" },
      { do: "send", text: "hi", reply: { ...answer, store: "never", ends: "silent" } },
    ],
  ],
  [
    "Regenerate of a regenerated question's answer, a list asked before that question was sent merged after it",
    { prior: 30, paging: { from: "newest", size: 20 } },
    [
      device("ok", false, 5),
      { do: "reopen" },
      box(0),
      { do: "regenerate", pick: 0, reply: answer, rewind: "ok" },
      device(null, false, -5),
      box(-1),
      box(0),
      box(-1),
      box(-1),
      box(-1),
      box(56),
      box(0),
      box(-1),
      box(45),
      box(-1),
      { do: "regenerate", pick: 0, reply: answer, rewind: "ok" },
    ],
  ],
  [
    "Regenerate, once its stream has ended, of an answer a list merged before its stream's start holds",
    { prior: null, paging: { from: "newest", size: 6 } },
    [
      { do: "open", thread: OTHER },
      box(-1),
      box(-1),
      { do: "send", text: "ok", reply: answer },
      box(0),
      box(-1),
      box(0),
      box(33),
      { do: "open", thread: OTHER },
      box(44),
      box(-1),
      box(-1),
      { do: "regenerate", pick: 0, reply: answer, rewind: "ok" },
    ],
  ],
  [
    "A message cut right after a regenerated question's answer, the thread rewound by another device below its page",
    { prior: 30, paging: { from: "newest", size: 20 } },
    [
      device("ok", false, 2),
      { do: "reopen" },
      box(-1),
      box(-1),
      { do: "regenerate", pick: 0, reply: answer, rewind: "ok" },
      box(0),
      box(0),
      box(-1),
      box(0),
      box(-1),
      box(3),
      { do: "send", text: "ok", reply: { ...answer, ends: "cut" } },
    ],
  ],
  [
    "A send whose request reaches the box late, then a Regenerate stopped: the regenerated question, stored first, is not taken for after the slow one",
    { prior: null, paging: null },
    [
      {
        do: "send",
        text: "ok hi",
        reply: { start: "ok", store: "now", ends: "answer", record: "start", afterStop: "done", slow: "id" },
      },
      { do: "box", pick: -1, fail: false },
      { do: "device", rewindTo: null, text: "ok", answered: true },
      { do: "box", pick: -1, fail: false },
      { do: "stop" },
      {
        do: "send",
        text: "ok",
        reply: { start: "ok", store: "now", ends: "answer", record: "start", afterStop: "done", slow: false },
      },
      { do: "box", pick: -1, fail: false },
      { do: "box", pick: 0, fail: false },
      { do: "box", pick: 0, fail: false },
      { do: "box", pick: 0, fail: false },
      {
        do: "regenerate",
        pick: 0,
        reply: { start: "ok", store: "now", ends: "answer", record: "start", afterStop: "done", slow: false },
        rewind: "ok",
      },
      { do: "box", pick: -1, fail: false },
      { do: "box", pick: 0, fail: false },
      { do: "stop" },
      { do: "box", pick: 21, fail: false },
      { do: "box", pick: 13, fail: false },
      { do: "box", pick: 0, fail: false },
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

  it.each(FOUND)("%s", async (_name, from, steps) => void (await history(from, steps)));

  // A counterexample printed by a failure, replayed with its trace: CHAT_MODEL_REPLAY='[start, steps]'.
  it.runIf(REPLAY)("the history replayed", async () => {
    const [from, steps] = JSON.parse(REPLAY!) as [Start, Step[]];
    await history(from, steps);
  });

  it(
    "the page draws and acts by what the box holds, and never makes it hold a text more times than it was written",
    async () => {
      // How many histories of each length each class no client can tell excused something in.
      const tally = new Map<string, number>();
      const count = (k: string) => tally.set(k, (tally.get(k) ?? 0) + 1);
      await fc.assert(
        fc.asyncProperty(start, fc.array(step, { maxLength: STEPS, size: "max" }), async (from, steps) => {
          const w = await history(from, steps);
          const length = (from.prior ?? 0) >= 30 ? "long" : "short";
          count(length);
          for (const c of w.unseeable) count(`${length}: ${c}`);
        }),
        { numRuns: RUNS, seed: SEED, endOnFailure: false },
      );
      const rates = [...tally].filter(([k]) => k.includes(":")).sort();
      const rate = ([k, n]: [string, number]) => {
        const of = tally.get(k.split(":")[0])!;
        return `${k}: ${n} of ${of} histories (${((100 * n) / of).toFixed(2)}%)`;
      };
      console.info(`histories: ${JSON.stringify(Object.fromEntries(tally))}\n${rates.map(rate).join("\n")}`);
    },
    RUNS * 200,
  );
});
