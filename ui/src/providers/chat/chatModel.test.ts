// Random histories of a person, the box and another device of the account, against a model of the
// box (chatModel.ts), checked after every list the page reads while nothing of its own runs:
// - the messages drawn as sent are the box's, in its order, and each of this page's drawn as sent
//   stands for a copy of its words the box holds (or stored and dropped since);
// - a message drawn Not sent has no copy of its words on the box, stored after it was sent, that no
//   message of this page's stands for;
// - the box never holds a text more times than it was written (here or by another device);
// and, once the history has run out, that nothing stays waiting or asked about, and that Send again
// on every message Not sent leaves the box holding no text more times than it was written.
//
// The test command runs a few hundred histories from a fixed seed; CHAT_MODEL_RUNS, CHAT_MODEL_SEED
// and CHAT_MODEL_STEPS run more, others, or longer ones (a failure prints its seed and path).
import fc from "fast-check";
import { afterEach, beforeEach, describe, it, vi } from "vitest";
import { notSent } from "@/lib/chat/fate";
import { Box, ModelPage, THREAD, type Reply, type Stored } from "./chatModel";

const TEXTS = ["ok", "hi", "ok hi"];

const reply: fc.Arbitrary<Reply> = fc
  .record({
    start: fc.constantFrom<Reply["start"]>("ok", "ok", "fails"),
    store: fc.constantFrom<Reply["store"]>("now", "late", "never"),
    ends: fc.constantFrom<Reply["ends"]>("answer", "answer", "refused", "refused", "cut"),
    record: fc.constantFrom<Reply["record"]>("start", "end"),
  })
  // An answer is given only to a message the box took.
  .map((r) => (r.ends === "answer" ? { ...r, store: "now" } : r));

type Step =
  | { do: "send"; text: string; reply: Reply }
  | { do: "again"; pick: number; reply: Reply; lands: boolean }
  | { do: "regenerate"; pick: number; reply: Reply; rewind: "ok" | "unreadable" | "fails" }
  | { do: "stop" }
  | { do: "reopen" }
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
    weight: 2,
    arbitrary: fc.record({
      do: fc.constant("device" as const),
      rewindTo: fc.option(fc.nat(9)),
      text: fc.option(text),
      answered: fc.boolean(),
    }),
  },
  { weight: 12, arbitrary: fc.record({ do: fc.constant("box" as const), pick: fc.nat(99), fail: fc.boolean() }) },
);

/** Lets the page's awaited steps run on to their next wait. */
const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

/** What a history found wrong; thrown, so fast-check shrinks it. */
class Fault extends Error {}
const check = (ok: boolean, what: () => string) => {
  if (!ok) throw new Fault(what());
};

const shown = (p: ModelPage) =>
  p.view.map(
    (m) =>
      `${m.id}${m.index === undefined ? "*" : ""}${m.isStreaming ? "~" : ""}: ${m.role === "user" ? "" : "> "}${m.content}${notSent(m) ? " (not sent)" : ""}${m.fate ? ` [${m.fate.is}]` : ""}`,
  );
/** The box never holds a text more times than it was written. */
function noCopyTooMany(p: ModelPage) {
  for (const t of TEXTS)
    check(p.box.count(t) <= p.writes(t), () => `the box holds "${t}" ${p.box.count(t)} times, written ${p.writes(t)}`);
}

/** After a list the page read while nothing of its own ran (nor has since): the view against that list. */
function viewTellsTheBox(p: ModelPage) {
  const read = p.latest.current.conversations[THREAD]?.read ?? 0;
  const listed = p.lists.get(read);
  if (!listed?.held || !listed.quiet || !p.idle || p.busyAt >= listed.asked) return;
  if (p.latest.current.conversations[THREAD]?.behind !== undefined) return;
  const box = listed.held;
  check(
    JSON.stringify(p.drawnAsSent().map((m) => m.id)) === JSON.stringify(box.map((m) => m.id)),
    () => `drawn: ${JSON.stringify(shown(p))}\nthe list: ${JSON.stringify(box.map((m) => `${m.id} ${m.content}`))}`,
  );
  // A message of this page's drawn as sent stands for a copy the list holds, or one the box stored
  // and dropped since (no client can tell an earlier copy another device wrote from its own):
  // no more of them than such copies, text by text. A copy that a list asked before this one held
  // and this one lacks is dropped as far as any client can tell: the box may have read this list
  // first, or been rewound between the two.
  const gone = [...p.written].filter(([id]) => !p.view.some((m) => m.id === id));
  const toldBefore = (x: Stored) =>
    [...p.lists.values()].some(
      (l) => l.read < listed.read && l.answered! <= listed.answered! && l.held?.some((y) => y.id === x.id),
    );
  for (const t of TEXTS) {
    const drawn = gone.filter(([, w]) => w.content === t).length;
    const copies = p.box.everStored.filter((x) => x.content === t && x.origin !== "before");
    const held = copies.filter((x) => box.some((y) => y.id === x.id)).length;
    const dropped = copies.filter(
      (x) => (x.at <= listed.at! || toldBefore(x)) && !box.some((y) => y.id === x.id),
    ).length;
    check(
      drawn <= held + dropped,
      () =>
        `${drawn} messages "${t}" of this page's are drawn as sent for ${held} copies the list holds and ` +
        `${dropped} the box dropped: ${JSON.stringify(shown(p))}\n` +
        `the list: ${JSON.stringify(box.map((x) => `${x.id} ${x.content} (${x.origin})`))}`,
    );
  }
  // A copy of its words the box stored after it was sent must stand for a message of this page's
  // (one gone from the view, which took a copy): as many such messages as copies. No client can
  // tell which of two messages of the same words a copy was written for.
  const locals = new Set(p.view.map((m) => m.id));
  for (const m of p.view.filter(notSent)) {
    const got = p.written.get(m.id)?.got;
    if (got === undefined) continue;
    const copies = box.filter((x) => x.role === "user" && x.content === m.content && x.at > got);
    const standing = [...p.written].filter(([id, w]) => w.content === m.content && !locals.has(id));
    check(
      copies.length <= standing.length,
      () =>
        `"${m.content}" is drawn Not sent while the box holds ${copies.length} copies of it stored after it was sent, ` +
        `${standing.length} of them standing for a message of this page's: ${JSON.stringify(shown(p))}\n` +
        `the list: ${JSON.stringify(box.map((x) => `${x.id} ${x.content} (${x.origin})`))}`,
    );
  }
}

/** A history: in a thread of two questions answered, or in a new chat (`fresh`). */
async function history(fresh: boolean, steps: Step[]) {
  const p = new ModelPage(
    new Box(
      fresh
        ? null
        : [
            ["user", "ok"],
            ["assistant", "About ok"],
            ["user", "hi"],
            ["assistant", "About hi"],
          ],
    ),
  );
  p.reopen();
  await settle();
  while (p.tasks.length > 0) {
    p.runNext();
    await settle();
  }
  const after = async () => {
    await settle();
    p.notice();
    if (!p.idle) p.busyAt = p.step;
    noCopyTooMany(p);
    viewTellsTheBox(p);
  };
  for (const s of steps) {
    p.step++;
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
      case "device":
        p.device(s.rewindTo, s.text, s.answered);
        break;
      case "box":
        p.runTask(s.pick, s.fail);
        break;
    }
    await after();
  }
  // The history has run out: the box answers everything, and the page settles.
  const drain = async () => {
    for (let n = 0; p.tasks.length > 0; n++) {
      check(n < 500, () => `the page never settles: ${JSON.stringify(p.tasks.map((t) => t.kind))}`);
      p.step++;
      p.runNext();
      await after();
    }
  };
  await drain();
  check(
    !p.view.some((m) => m.fate?.is === "waiting" || m.fate?.is === "asking") && p.idle,
    () => `left waiting or asked about: ${JSON.stringify(shown(p))}`,
  );
  // What the box stored late is read, as opening the thread again reads it.
  p.step++;
  p.reopen();
  await after();
  await drain();
  // Send again on each message Not sent, the box taking it: no text more times than it was written.
  const answered: Reply = { start: "ok", store: "now", ends: "answer", record: "start" };
  for (let n = 0; p.view.some(notSent); n++) {
    check(n < 20, () => `Send again never ends: ${JSON.stringify(shown(p))}`);
    p.step++;
    p.sendAgain(0, answered, true);
    await after();
    await drain();
  }
  p.step++;
  p.reopen();
  await after();
  await drain();
  viewTellsTheBox(p);
}

const RUNS = Number(process.env.CHAT_MODEL_RUNS ?? 500);
const STEPS = Number(process.env.CHAT_MODEL_STEPS ?? 60);
const SEED = Number(process.env.CHAT_MODEL_SEED ?? 20261217);

describe("the chat against a model of the box", () => {
  let now = 1_700_000_000_000;
  beforeEach(() => {
    // Each message written here has an id of its own, however fast the history runs.
    vi.spyOn(Date, "now").mockImplementation(() => ++now);
  });
  afterEach(() => vi.restoreAllMocks());

  it(
    "the view says what the box holds, and Send again never makes the box hold a text twice",
    async () => {
      await fc.assert(
        fc.asyncProperty(fc.boolean(), fc.array(step, { maxLength: STEPS, size: "max" }), (fresh, steps) =>
          history(fresh, steps),
        ),
        { numRuns: RUNS, seed: SEED, endOnFailure: false },
      );
    },
    RUNS * 200,
  );
});
