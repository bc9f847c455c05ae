// The page's only road to the native side: a WebKit script-message handler with reply
// ("tavro"), per-call channels and named events delivered through window.__TAVRO_IPC__.
//
// Wire protocol (fixed with the native shell):
//   page -> native: window.webkit.messageHandlers.tavro.postMessage({cmd, args})
//                   resolves to the JSON text of {ok: true, value} or {ok: false, error}
//                   (text, so that records keep their key order; JSON.parse keeps it)
//   a channel argument is {"__channel": N}; the native side calls
//   window.__TAVRO_IPC__.channel(N, [event, ...]) in order, and
//   window.__TAVRO_IPC__.event(name, payload) for native events.

export type IpcReply = { ok: true; value: unknown } | { ok: false; error: unknown };

interface ScriptMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<string>;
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
  // The native side creates the object at document start (possibly empty); we add our callbacks.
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

/**
 * Invokes a native command (or a granted shell operation such as "plugin:app|version").
 * Resolves with the command's value; rejects with the error exactly as the native side gave it
 * (a {code, message} object or a refusal string).
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  installHost();
  const bridge = typeof window !== "undefined" ? window.webkit?.messageHandlers?.tavro : undefined;
  if (!bridge) throw `IPC bridge unavailable: cannot call ${cmd}`;
  const text = await bridge.postMessage({ cmd, args: wireArgs(args) as Record<string, unknown> });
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
