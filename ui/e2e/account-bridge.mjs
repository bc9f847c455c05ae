// The account side of the fake bridge: keys, usage, profile, MCP servers and requests, skills,
// uploads and the protected store. `new AccountFake(state).handlers()` gives the commands;
// every handler can be replaced through the FakeBridge overrides.
import { cmdError } from "./harness.mjs";

const day = (offset) => {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  d.setDate(d.getDate() - offset);
  return d.toISOString().slice(0, 10);
};

export const apiKey = (id, name, over = {}) => ({
  id,
  name,
  prefix: `tvr_${id.slice(0, 4)}`,
  is_active: true,
  created_at: "2026-11-02T09:00:00Z",
  expires_at: null,
  last_used_at: null,
  ...over,
});

export const usage = (days = 7, active = [0, 1, 3]) => {
  const daily = active.map((k, i) => ({
    date: day(k),
    requests: 10 * (i + 1),
    input_tokens: 1200 * (i + 1),
    output_tokens: 800 * (i + 1),
    tokens: 2000 * (i + 1),
  }));
  const sum = (f) => daily.reduce((a, r) => a + r[f], 0);
  return {
    total_requests: sum("requests"),
    total_tokens: sum("tokens"),
    input_tokens: sum("input_tokens"),
    output_tokens: sum("output_tokens"),
    daily,
    models: daily.length
      ? [
          { model: "tavroone/large", requests: 40, input_tokens: 5000, output_tokens: 3000, tokens: 8000 },
          { model: "openai/gpt-mini", requests: 20, input_tokens: 2200, output_tokens: 1800, tokens: 4000 },
        ]
      : [],
    days,
  };
};

/** A file in the person's uploads, of the box's shape. */
export const upload = (id, filename, over = {}) => ({
  id,
  filename,
  mime: "text/plain",
  size_bytes: 2048,
  created_at: "2026-12-01T10:00:00Z",
  source: "upload",
  extraction_status: "ok",
  ...over,
});

export const mcpServer = (name, over = {}) => ({
  id: `srv-${name}`,
  name,
  url: `https://${name}.example/mcp`,
  auth_mode: "person",
  has_my_token: false,
  user_variables: [],
  enabled: true,
  enabled_for_me: false,
  last_error: null,
  tools: [],
  ...over,
});

export const skill = (name, over = {}) => ({
  id: `sk-${name}`,
  name,
  description: `Helps with ${name}`,
  content: "# Steps\n1. Do it",
  tags: ["writing"],
  enabled: true,
  resource_count: 0,
  resources: [],
  version: 1,
  ...over,
});

export class AccountFake {
  constructor({
    keys = [],
    me,
    servers = [],
    outbound = true,
    requests = [],
    skills = [],
    catalogue,
    uploads,
    store,
  } = {}) {
    this.keys = keys;
    this.me = me ?? {
      id: "u-1",
      email: "ada@example.com",
      name: "Ada Lovelace",
      is_platform_admin: false,
      is_tavro_admin: true,
      is_verified: true,
    };
    this.servers = servers;
    this.outbound = outbound;
    this.requests = requests;
    this.skills = skills;
    this.catalogue = catalogue;
    this.uploads = uploads ?? {
      data: [],
      quota: { used_bytes: 0, quota_bytes: 0, max_upload_bytes: 0 },
    };
    /** The protected store: one value, and whether it "persists". */
    this.store = store ?? { value: null, persisted: true };
    this.keySeq = 0;
    /** The names saved into Downloads so far, each once. */
    this.downloads = [];
  }

  handlers() {
    const self = this;
    return {
      account_get_me: () => self.me,
      account_list_api_keys: () => self.keys,
      account_create_api_key: ({ name, expiresAt }) => {
        const id = `key${++self.keySeq}xyz`;
        const k = apiKey(id, name, { expires_at: expiresAt ?? null });
        self.keys = [...self.keys, k];
        return { ...k, full_api_key: `tvr_secret_${id}` };
      },
      account_revoke_api_key: ({ keyId }) => {
        self.keys = self.keys.map((k) => (k.id === keyId ? { ...k, is_active: false } : k));
        return null;
      },
      account_get_usage: ({ days }) => usage(days),
      copy_api_key_30s: () => null,
      auth_logout_all: () => null,
      chat_uploads_list: () => self.uploads,
      chat_uploads_delete: ({ id }) => {
        self.uploads = { ...self.uploads, data: self.uploads.data.filter((u) => u.id !== id) };
        return null;
      },
      // As the native side saves: never over a file already there, but under "name (1).ext" and on.
      chat_uploads_save: ({ id }) => {
        const name = self.uploads.data.find((u) => u.id === id)?.filename ?? "download";
        const dot = name.lastIndexOf(".") > 0 ? name.lastIndexOf(".") : name.length;
        let saved = name;
        for (let n = 1; self.downloads.includes(saved); n++) saved = `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
        self.downloads.push(saved);
        return `/home/ada/Downloads/${saved}`;
      },
      mcp_list_own_servers: () => ({ data: self.servers, outbound_enabled: self.outbound }),
      mcp_list_requests: () => self.requests,
      mcp_set_enabled: ({ name, enabled }) => self.patchServer(name, { enabled_for_me: enabled }),
      mcp_test_own_server: () => ({ ok: true, tool_list: [], error: null, credential: "personal" }),
      mcp_set_my_token: ({ name, token, values }) =>
        self.patchServer(name, { has_my_token: values !== undefined || (token !== null && token !== undefined) }),
      mcp_create_request: ({ name, url }) => {
        const r = { id: `req-${name}`, name, url, status: "pending" };
        self.requests = [...self.requests, r];
        return r;
      },
      protected_store_get: ({ key }) => {
        if (key !== "tavro.mcp.pending-personal-tokens") return cmdError("bad_request", "unknown key");
        return { value: self.store.value, persisted: self.store.persisted };
      },
      protected_store_set: ({ key, value }) => {
        if (key !== "tavro.mcp.pending-personal-tokens") return cmdError("bad_request", "unknown key");
        self.store.value = value;
        return { persisted: self.store.persisted };
      },
      skills_list: () =>
        self.catalogue ?? [
          ...self.skills.map((s) => ({ name: s.name, description: s.description, tags: s.tags })),
          { name: "summarise", description: "Short summaries of long texts", tags: ["reading"] },
        ],
      skills_list_own: () => self.skills,
      skills_get_own: ({ name }) => self.skills.find((s) => s.name === name) ?? cmdError("not_found", "No such skill"),
      skills_create_own: (args) => {
        const s = skill(args.name, { ...args });
        self.skills = [...self.skills, s];
        return s;
      },
      skills_update_own: ({ name, ...patch }) => {
        self.skills = self.skills.map((s) => (s.name === name ? { ...s, ...patch } : s));
        return self.skills.find((s) => s.name === name);
      },
      skills_delete_own: ({ name }) => {
        self.skills = self.skills.filter((s) => s.name !== name);
        return null;
      },
      skills_upload_own_resource: ({ name, filename, bytes }) => {
        const r = { id: `res-${filename}`, filename, size_bytes: bytes.length };
        self.skills = self.skills.map((s) =>
          s.name === name ? { ...s, resources: [...s.resources, r], resource_count: s.resource_count + 1 } : s,
        );
        return r;
      },
      skills_delete_own_resource: ({ name, resourceId }) => {
        self.skills = self.skills.map((s) =>
          s.name === name
            ? { ...s, resources: s.resources.filter((r) => r.id !== resourceId), resource_count: s.resource_count - 1 }
            : s,
        );
        return null;
      },
    };
  }

  patchServer(name, patch) {
    this.servers = this.servers.map((s) => (s.name === name ? { ...s, ...patch } : s));
    return this.servers.find((s) => s.name === name) ?? cmdError("not_found", "No such server");
  }
}
