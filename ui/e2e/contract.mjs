// What the native side accepts from the page, read from ipc-contract.json (written from the
// native command tables; a native test fails when the copy differs). The fake bridge refuses
// what the native side refuses, with the native side's texts, so that a page call with a
// missing, misnamed or mistyped argument fails a browser test.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const contract = JSON.parse(readFileSync(join(here, "ipc-contract.json"), "utf8"));
const granted = new Set(contract.granted);

/** The contract's declaration of a command's arguments, or undefined when there is no such command. */
export const declaredArgs = (cmd) => (Object.hasOwn(contract.commands, cmd) ? contract.commands[cmd] : undefined);

// How the native decoder describes a mismatching value.
function describe(v) {
  if (v === null) return "null";
  if (typeof v === "boolean") return `boolean \`${v}\``;
  if (typeof v === "number") return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${v}\``;
  if (typeof v === "string") return `string ${JSON.stringify(v)}`;
  if (Array.isArray(v)) return "sequence";
  if (typeof v === "object") return "map";
  return "value";
}

class Refusal extends Error {}
const invalidType = (v, expected) => new Refusal(`invalid type: ${describe(v)}, expected ${expected}`);

const RANGES = {
  u8: [0, 255],
  u16: [0, 65535],
  u32: [0, 2 ** 32 - 1],
  u64: [0, Number.MAX_SAFE_INTEGER],
  i32: [-(2 ** 31), 2 ** 31 - 1],
  i64: [Number.MIN_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
};
function int(v, name) {
  if (typeof v !== "number" || !Number.isInteger(v)) throw invalidType(v, name);
  const [lo, hi] = RANGES[name] ?? [Number.MIN_SAFE_INTEGER, Number.MAX_SAFE_INTEGER];
  if (v < lo || v > hi) throw new Refusal(`invalid value: integer \`${v}\`, expected ${name}`);
}
const text = (v) => {
  if (typeof v !== "string") throw invalidType(v, "a string");
};
const bool = (v) => {
  if (typeof v !== "boolean") throw invalidType(v, "a boolean");
};
const texts = (v) => {
  if (!Array.isArray(v)) throw invalidType(v, "a sequence");
  v.forEach(text);
};

// Per kind: the "expected" of a null required value, and the check of a present value.
const KINDS = {
  text: ["a string", text],
  bool: ["a boolean", bool],
  u16: ["u16", (v) => int(v, "u16")],
  i64: ["i64", (v) => int(v, "i64")],
  text_list: ["a sequence", texts],
  bytes: [
    "a sequence",
    (v) => {
      if (!Array.isArray(v)) throw invalidType(v, "a sequence");
      for (const b of v) int(b, "u8");
    },
  ],
  value: [null, () => {}],
  text_records: [
    "a sequence",
    (v, d) => {
      if (!Array.isArray(v)) throw invalidType(v, "a sequence");
      for (const item of v) {
        if (item === null || typeof item !== "object" || Array.isArray(item)) throw invalidType(item, "a struct");
        for (const f of d.fields ?? []) {
          if (!Object.hasOwn(item, f)) throw new Refusal(`missing field \`${f}\``);
          text(item[f]);
        }
      }
    },
  ],
  channel: [
    "a channel reference",
    (v) => {
      const id = v && typeof v === "object" && !Array.isArray(v) ? v.__channel : undefined;
      if (typeof id !== "number" || !Number.isInteger(id)) throw invalidType(v, "a channel reference");
      if (id <= 0) throw new Refusal("invalid value: expected a positive channel id");
    },
  ],
  opt_text: [undefined, text],
  opt_bool: [undefined, bool],
  opt_u16: [undefined, (v) => int(v, "u16")],
  opt_u32: [undefined, (v) => int(v, "u32")],
  opt_u64: [undefined, (v) => int(v, "u64")],
  opt_i64: [undefined, (v) => int(v, "i64")],
  opt_i32: [undefined, (v) => int(v, "i32")],
  opt_text_list: [undefined, texts],
  opt_text_map: [
    undefined,
    (v) => {
      if (v === null || typeof v !== "object" || Array.isArray(v)) throw invalidType(v, "a map");
      Object.values(v).forEach(text);
    },
  ],
};

function checkArg(cmd, args, d) {
  const kind = KINDS[d.kind];
  if (!kind) throw new Error(`ipc-contract.json: unknown kind ${d.kind} for ${cmd}`);
  const [nullExpected, check] = kind;
  const present = args !== null && typeof args === "object" && Object.hasOwn(args, d.key);
  const v = present ? args[d.key] : undefined;
  if (nullExpected === undefined) {
    // Optional: absent and null are "not given".
    if (v !== undefined && v !== null) check(v, d);
    return;
  }
  if (!present) throw new Refusal(`command ${cmd} missing required key ${d.key}`);
  if (v === null) {
    if (nullExpected === null) return; // a JSON value may be null
    throw new Refusal(`invalid type: null, expected ${nullExpected}`);
  }
  check(v, d);
}

/**
 * The native side's refusal of a call, or null when it would run: an unknown command, a shell
 * operation the page is not granted, or the first declared argument that does not decode.
 */
export function refusalOf(cmd, args) {
  if (cmd.startsWith("plugin:") && !granted.has(cmd)) return `Command ${cmd} not allowed by ACL`;
  const decls = declaredArgs(cmd);
  if (!decls) return `Command ${cmd} not found`;
  for (const d of decls) {
    try {
      checkArg(cmd, args, d);
    } catch (e) {
      if (!(e instanceof Refusal)) throw e;
      return `invalid args \`${d.key}\` for command \`${cmd}\`: ${e.message}`;
    }
  }
  return null;
}
