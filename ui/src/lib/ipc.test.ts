import { beforeAll, describe, expect, it } from "vitest";

type Msg = { cmd: string; args: Record<string, unknown> } | string;
const sent: Msg[] = [];
let reply: (msg: Msg) => unknown = () => ({ ok: true, value: null });

// The native side installs the host object (here with no-op callbacks) before page scripts run.
const win = {
  __TAVRO_IPC__: { channel: () => {}, event: () => {} } as Record<string, unknown>,
  webkit: {
    messageHandlers: {
      tavro: {
        postMessage: async (msg: Msg) => {
          sent.push(msg);
          const r = reply(msg);
          return typeof r === "string" ? r : JSON.stringify(r);
        },
      },
    },
  },
};

let ipc: typeof import("./ipc");
let call: typeof import("./commands/call");
beforeAll(async () => {
  (globalThis as unknown as { window: unknown }).window = win;
  ipc = await import("./ipc");
  call = await import("./commands/call");
});

const host = () =>
  win.__TAVRO_IPC__ as { channel(id: number, ev: unknown[]): void; event(n: string, p?: unknown): void };

describe("invoke", () => {
  it("resolves with the value and sends channels in wire form", async () => {
    reply = () => ({ ok: true, value: { id: "s-1" } });
    const ch = new ipc.Channel<unknown>();
    const value = await ipc.invoke("chat_stream_start", { threadId: "t", onEvent: ch, extra: undefined, list: [ch] });
    expect(value).toEqual({ id: "s-1" });
    expect(sent.at(-1)).toEqual({
      cmd: "chat_stream_start",
      args: { threadId: "t", onEvent: { __channel: ch.id }, list: [{ __channel: ch.id }] },
    });
    ch.close();
  });

  it("sends a call with a file as the message's JSON text, the bytes as a number list", async () => {
    reply = () => ({ ok: true, value: null });
    const ch = new ipc.Channel<unknown>();
    const every = new Uint8Array(256).map((_, i) => i);
    await ipc.invoke("chat_uploads_create", {
      filename: 'a "b"',
      bytes: every,
      threadId: null,
      skip: undefined,
      on: ch,
    });
    const text = sent.at(-1);
    expect(typeof text).toBe("string");
    expect(JSON.parse(text as string)).toEqual({
      cmd: "chat_uploads_create",
      args: { filename: 'a "b"', bytes: Array.from(every), threadId: null, on: { __channel: ch.id } },
    });
    expect(text).toContain('"bytes":[0,1,2,');
    expect(ipc.byteListText(new Uint8Array())).toBe("[]");
    expect(ipc.byteListText(new Uint8Array([7, 10, 99, 100, 255]))).toBe("[7,10,99,100,255]");
    ch.close();
  });

  it.each([[{ code: "not_found", message: "gone" }], ["Command nope not found"]])(
    "rejects with the error exactly as given: %j",
    async (error) => {
      reply = () => ({ ok: false, error });
      await expect(ipc.invoke("x")).rejects.toEqual(error);
    },
  );

  it("keeps the record's key order from the reply text", async () => {
    reply = () => '{"ok":true,"value":{"name":"Box","host":"h","port":1,"scheme":"http","lan_host":null}}';
    const value = await ipc.invoke<Record<string, unknown>>("box_current");
    expect(Object.keys(value)).toEqual(["name", "host", "port", "scheme", "lan_host"]);
  });

  it.each(["not json", '{"value":1}', "[]"])("rejects a malformed reply: %s", async (text) => {
    reply = () => text;
    await expect(ipc.invoke("box_current")).rejects.toBe("Malformed reply to box_current");
  });

  it("normalising wrappers turn a refusal string into unknown_error", async () => {
    reply = () => ({ ok: false, error: "invalid args `port` for command `box_enrol`: bad" });
    await expect(call.call("box_enrol")).rejects.toEqual({
      code: "unknown_error",
      message: "invalid args `port` for command `box_enrol`: bad",
    });
    await expect(call.callOr("auth_ensure_fresh", null)).resolves.toBeNull();
  });
});

describe("channels and events", () => {
  it("delivers a batch in order to its channel only, and nothing after close", async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const ca = new ipc.Channel<unknown>((m) => a.push(m));
    const cb = new ipc.Channel<unknown>((m) => b.push(m));
    expect(cb.id).not.toBe(ca.id);
    host().channel(ca.id, [1, 2, 3]);
    host().channel(cb.id, ["x"]);
    host().channel(ca.id, [4]);
    expect(a).toEqual([1, 2, 3, 4]);
    expect(b).toEqual(["x"]);
    ca.close();
    host().channel(ca.id, [5]);
    host().channel(999_999, [6]);
    expect(a).toEqual([1, 2, 3, 4]);
    cb.close();
  });

  it("a throwing handler does not stop the rest of the batch", () => {
    const got: number[] = [];
    const ch = new ipc.Channel<number>((m) => {
      if (m === 2) throw new Error("bad");
      got.push(m);
    });
    host().channel(ch.id, [1, 2, 3]);
    expect(got).toEqual([1, 3]);
    ch.close();
  });

  it("events reach their listeners until unsubscribed", () => {
    const seen: string[] = [];
    const off = ipc.listen("new-chat", () => seen.push("a"));
    ipc.listen("check-for-updates", () => seen.push("other"));
    host().event("new-chat", null);
    off();
    host().event("new-chat", null);
    expect(seen).toEqual(["a"]);
  });
});
