// The page's only road to the native side: a WebKit script-message handler with reply
// ("tavro"), per-call channels and named events delivered through window.__TAVRO_IPC__.
//
// Wire protocol (fixed with the native shell):
//   page -> native: window.webkit.messageHandlers.tavro.postMessage({cmd, args})
//                   resolves to the JSON text of {ok: true, value} or {ok: false, error}
//                   (text, so that records keep their key order; JSON.parse keeps it)
//                   A call with a file (a Uint8Array argument) posts the message's JSON text
//                   instead, the file written as its list of byte values ([104,105]).
//   Underneath, the shell's document-start script wraps that postMessage: it posts
//   {id, key, message} (the id unique to the document; the key known only to that script, in
//   the top frame: the native side refuses a message from any frame inside the page). An
//   answer ready at once is WebKit's own reply; a later one comes as
//   window.__TAVRO_IPC__.reply(id, text) (a fixed, non-enumerable property), WebKit's reply
//   then being settled with an error the wrapper ignores. Either way the call's promise
//   resolves. So this module must keep the object the shell installed.
//   a channel argument is {"__channel": N}; the native side calls
//   window.__TAVRO_IPC__.channel(N, [event, ...]) in order, and
//   window.__TAVRO_IPC__.event(name, payload) for native events.

export type IpcReply = { ok: true; value: unknown } | { ok: false; error: unknown };

interface ScriptMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> } | string): Promise<string>;
}

interface IpcHost {
  channel?: (id: number, events: unknown[]) => void;
  event?: (name: string, payload?: unknown) => void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tavro?: ScriptMessageHandler } };
    __TAVRO_IPC__?: IpcHost;
  }
}

const channels = new Map<number, Channel<unknown>>();
const eventHandlers = new Map<string, Set<(payload: unknown) => void>>();
let nextChannelId = 1;
let installed = false;

function installHost(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  // The native side creates the object at document start (with its reply function); we add our
  // callbacks to it.
  const host: IpcHost = window.__TAVRO_IPC__ ?? {};
  window.__TAVRO_IPC__ = host;
  host.channel = (id, events) => {
    const ch = channels.get(id);
    if (!ch || !Array.isArray(events)) return;
    for (const ev of events) ch.deliver(ev);
  };
  host.event = (name, payload) => {
    const set = eventHandlers.get(name);
    if (!set) return;
    for (const h of [...set]) {
      try {
        h(payload);
      } catch (e) {
        console.error(`handler of event ${name} failed`, e);
      }
    }
  };
}

/** A per-call stream of messages from the native side, passed as a command argument. */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  private closed = false;

  constructor(onmessage?: (message: T) => void) {
    installHost();
    this.id = nextChannelId++;
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, this as Channel<unknown>);
  }

  /** Called by the host for each message, in the order the native side sent them. */
  deliver(message: unknown): void {
    if (this.closed) return;
    try {
      this.onmessage(message as T);
    } catch (e) {
      console.error("channel handler failed", e);
    }
  }

  close(): void {
    this.closed = true;
    channels.delete(this.id);
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

// postMessage copies the value structurally (toJSON is not consulted), so channels are
// replaced by their wire form before sending.
function wireArgs(value: unknown): unknown {
  if (value instanceof Channel) return value.toJSON();
  if (value instanceof Uint8Array) return value;
  if (Array.isArray(value)) return value.map(wireArgs);
  if (value && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) {
      if (v !== undefined) out[k] = wireArgs(v);
    }
    return out;
  }
  return value;
}

// "0," to "255," as bytes, four per value, and the length of each value's digits.
const DIGITS = new Uint8Array(256 * 4);
const DIGIT_COUNT = new Uint8Array(256);
for (let v = 0; v < 256; v++) {
  const text = String(v);
  for (let k = 0; k < text.length; k++) DIGITS[v * 4 + k] = text.charCodeAt(k);
  DIGITS[v * 4 + text.length] = 0x2c;
  DIGIT_COUNT[v] = text.length;
}

/**
 * The JSON text of a list of byte values ("[104,105]"), written by hand into one buffer.
 * A file as an Array of numbers costs WebKit tens of seconds to carry to the native side
 * for 20 MiB, and JSON.stringify of such an Array seconds; this takes a fraction of one.
 */
export function byteListText(bytes: Uint8Array): string {
  const out = new Uint8Array(bytes.length * 4 + 2);
  let o = 0;
  out[o++] = 0x5b;
  for (let i = 0; i < bytes.length; i++) {
    const at = bytes[i] * 4;
    const n = DIGIT_COUNT[bytes[i]];
    for (let k = 0; k <= n; k++) out[o + k] = DIGITS[at + k];
    o += n + 1;
  }
  if (bytes.length > 0) o--; // the last comma
  out[o++] = 0x5d;
  return new TextDecoder().decode(out.subarray(0, o));
}

// The message as JSON text when an argument is a file, else the message itself.
function wireMessage(
  cmd: string,
  args: Record<string, unknown>,
): { cmd: string; args: Record<string, unknown> } | string {
  const entries = Object.entries(args);
  if (!entries.some(([, v]) => v instanceof Uint8Array)) return { cmd, args };
  const parts: string[] = [];
  for (const [k, v] of entries) {
    const text = v instanceof Uint8Array ? byteListText(v) : JSON.stringify(v);
    if (text !== undefined) parts.push(`${JSON.stringify(k)}:${text}`);
  }
  return `{"cmd":${JSON.stringify(cmd)},"args":{${parts.join(",")}}}`;
}

/**
 * Invokes a native command (or a granted shell operation such as "plugin:app|version").
 * Resolves with the command's value; rejects with the error exactly as the native side gave it
 * (a {code, message} object or a refusal string).
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  installHost();
  const bridge = typeof window !== "undefined" ? window.webkit?.messageHandlers?.tavro : undefined;
  if (!bridge) throw `IPC bridge unavailable: cannot call ${cmd}`;
  const text = await bridge.postMessage(wireMessage(cmd, wireArgs(args) as Record<string, unknown>));
  let reply: IpcReply | undefined;
  try {
    reply = typeof text === "string" ? (JSON.parse(text) as IpcReply) : undefined;
  } catch {
    reply = undefined;
  }
  if (reply && typeof reply === "object" && reply.ok === true) return reply.value as T;
  if (reply && typeof reply === "object" && reply.ok === false) throw reply.error;
  throw `Malformed reply to ${cmd}`;
}

/** Subscribes to a native event ("new-chat", "check-for-updates"); returns the unsubscribe. */
export function listen<T = unknown>(name: string, handler: (payload: T) => void): () => void {
  installHost();
  let set = eventHandlers.get(name);
  if (!set) {
    set = new Set();
    eventHandlers.set(name, set);
  }
  const h = handler as (payload: unknown) => void;
  set.add(h);
  return () => {
    set!.delete(h);
  };
}
