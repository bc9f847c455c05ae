// The chat side of the fake bridge: threads, messages, models, uploads and a stream driver
// that pushes channel events into the page the way the native readers do.
// Register with `new FakeBridge({ ...chat.handlers(), ...overrides })`, then `chat.attach(page)`.

let uuidCounter = 0;
export const uuid = () => {
  uuidCounter += 1;
  const hex = uuidCounter.toString(16).padStart(12, "0");
  return `00000000-0000-4000-8000-${hex}`;
};

const now = () => new Date().toISOString();

export const thread = (id, name = null, over = {}) => ({
  id,
  user_id: "u-1",
  organization_id: null,
  name,
  summary: null,
  tags: [],
  metadata: {},
  space_id: null,
  summary_updated_at: null,
  created_at: "2026-12-01T10:00:00Z",
  updated_at: "2026-12-01T10:00:00Z",
  pinned: false,
  ...over,
});

export const message = (id, role, content, index, over = {}) => ({
  id,
  thread_id: "t",
  index,
  role,
  content,
  reasoning_content: null,
  model_id: null,
  is_streaming: false,
  streaming_status: null,
  feedback: null,
  attachment_ids: [],
  tool_activity: [],
  created_at: "2026-12-01T10:00:00Z",
  ...over,
});

/** A started stream: its arguments and a way to send its events. */
class FakeStream {
  constructor(fake, kind, id, channel, args) {
    this.fake = fake;
    this.kind = kind;
    this.id = id;
    this.channel = channel;
    this.args = args;
  }
  /** Sends events to the page; the box keeps what a chat stream says, as the real one does. */
  send(...events) {
    if (this.kind === "chat") for (const ev of events) this.fake.record(this.args.threadId, ev);
    return this.fake.emit(this.channel, events);
  }
  /** Streams `text` as "stream" events of `chunk` characters at `rate` events per second. */
  async text(messageId, text, { chunk = 16, rate = 150 } = {}) {
    const gap = 1000 / rate;
    const start = Date.now();
    for (let i = 0, n = 0; i < text.length; i += chunk, n++) {
      const ev =
        this.kind === "chat"
          ? { type: "stream", message_id: messageId, content: text.slice(i, i + chunk) }
          : { type: "stream", content: text.slice(i, i + chunk) };
      await this.send(ev);
      const wait = start + (n + 1) * gap - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    }
  }
}

export class ChatFake {
  constructor({ threads = [], messages = {}, models, capabilities, uploads = [] } = {}) {
    this.threads = threads;
    this.messages = messages;
    this.models = models ?? {
      data: [
        { id: "tavroone/fast", owned_by: "tavro", name: "Fast", input_modalities: ["image", "file"] },
        { id: "tavroone/deep", owned_by: "tavro", input_modalities: [] },
      ],
    };
    this.capabilities = capabilities ?? { training: false, adapters: false, reasoning: true, search: true };
    this.uploads = uploads;
    this.previews = {};
    this.titleAnswer = "Rust ownership basics";
    this.streams = [];
    this.waiters = [];
    this.page = null;
    this.nextThreadId = 1;
    // The box stores each sent message (and each streamed answer) like the real one.
    this.storeUserMessages = true;
    this.userIds = 1;
    // The window's event registrations, by the id the shell hands out (as the real shell does).
    this.listeners = new Map();
    this.nextListenerId = 1;
  }

  /** A box with one saved thread, "t1" named `name`, of one question and its answer. */
  static savedThread(name, question, answer) {
    return new ChatFake({
      threads: [thread("t1", name)],
      messages: { t1: [message("u0", "user", question, 0), message("m1", "assistant", answer, 1)] },
    });
  }

  attach(page) {
    this.page = page;
  }

  emit(channel, events) {
    return this.page.evaluate(([id, evs]) => window.__TAVRO_IPC__.channel(id, evs), [channel, events]);
  }

  /** The next stream the page starts (or one already started and not yet taken). */
  nextStream(timeout = 5000) {
    const ready = this.streams.find((s) => !s.taken);
    if (ready) {
      ready.taken = true;
      return Promise.resolve(ready);
    }
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error("no stream started")), timeout);
      this.waiters.push((s) => {
        clearTimeout(t);
        s.taken = true;
        resolve(s);
      });
    });
  }

  record(threadId, ev) {
    const list = (this.messages[threadId] ??= []);
    if (ev.type === "start" && !list.some((m) => m.id === ev.message_id)) {
      list.push(message(ev.message_id, "assistant", "", list.length, { thread_id: threadId }));
    } else if (ev.type === "stream") {
      const m = list.find((x) => x.id === ev.message_id);
      if (m) m.content += ev.content;
    } else if (ev.type === "reasoning") {
      const m = list.find((x) => x.id === ev.message_id);
      if (m) m.reasoning_content = (m.reasoning_content ?? "") + ev.reasoning_content;
    } else if (ev.type === "tool_start") {
      const m = list.find((x) => x.id === ev.message_id);
      m?.tool_activity.push({
        call_id: ev.tool_call_id,
        name: ev.tool_name,
        duration_seconds: null,
        blocked: null,
        sources: null,
        detail: null,
        content_offset: ev.content_offset ?? m.content.length,
      });
    } else if (ev.type === "tool_end") {
      const t = list.find((x) => x.id === ev.message_id)?.tool_activity.find((x) => x.call_id === ev.tool_call_id);
      if (t)
        Object.assign(t, {
          duration_seconds: ev.duration_seconds ?? null,
          detail: ev.detail ?? null,
          sources: ev.sources ?? null,
        });
    }
  }

  started(kind, args) {
    if (kind === "chat" && this.storeUserMessages) {
      const list = (this.messages[args.threadId] ??= []);
      list.push(
        // An id of its own, as the box gives: never one a rewind cut before.
        message(`box-user-${this.userIds++}`, "user", args.content, list.length, {
          thread_id: args.threadId,
          attachment_ids: args.attachmentIds ?? [],
        }),
      );
    }
    const s = new FakeStream(this, kind, `stream-${this.streams.length + 1}`, args.onEvent.__channel, args);
    this.streams.push(s);
    const w = this.waiters.shift();
    if (w) w(s);
    return s.id;
  }

  handlers() {
    return {
      chat_list_threads: (args) => {
        const q = (args.q ?? "").toLowerCase();
        const data = this.threads.filter((t) => !q || (t.name ?? "").toLowerCase().includes(q));
        return { data, next_cursor: null };
      },
      chat_create_thread: () => {
        const t = thread(`thread-${this.nextThreadId++}`);
        this.threads.unshift(t);
        return t;
      },
      chat_update_thread: (args) => {
        const t = this.threads.find((x) => x.id === args.id);
        if (t && args.name !== undefined) t.name = args.name;
        if (t && args.pinned !== undefined) t.pinned = args.pinned;
        return t ?? thread(args.id);
      },
      chat_delete_thread: () => null,
      chat_list_messages: (args) => ({ data: this.messages[args.threadId] ?? [], next_cursor: null }),
      chat_rewind: (args) => {
        const list = this.messages[args.id] ?? [];
        this.messages[args.id] = list.filter((m) => m.index < args.toIndex);
        return thread(args.id);
      },
      chat_list_models: () => this.models,
      chat_completions: () => ({ choices: [{ message: { content: this.titleAnswer } }] }),
      chat_capabilities: () => this.capabilities,
      chat_uploads_list: () => ({
        data: this.uploads,
        quota: { used_bytes: 0, quota_bytes: 1 << 30, max_upload_bytes: 1 << 26 },
      }),
      chat_uploads_create: (args) => {
        const u = {
          id: uuid(),
          filename: args.filename,
          mime: args.mime,
          size_bytes: args.bytes.length,
          created_at: now(),
          source: "upload",
          extraction_status: "ok",
        };
        this.uploads.push(u);
        return { data: u };
      },
      chat_uploads_preview: (args) => (this.previews[args.id] === undefined ? null : this.previews[args.id]),
      chat_uploads_delete: () => null,
      chat_uploads_delete_permanent: () => null,
      chat_uploads_save: (args) =>
        `/home/ada/Downloads/${this.uploads.find((u) => u.id === args.id)?.filename ?? "download"}`,
      chat_stream_start: (args) => this.started("chat", args),
      incognito_stream_start: (args) => this.started("incognito", args),
      chat_stream_stop: () => null,
      "plugin:window|is_fullscreen": () => false,
      "plugin:event|listen": (args) => {
        const id = this.nextListenerId++;
        this.listeners.set(id, args.event);
        return id;
      },
      "plugin:event|unlisten": (args) => {
        this.listeners.delete(args.eventId);
        return null;
      },
      "plugin:window|destroy": () => null,
    };
  }
}
