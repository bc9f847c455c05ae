// Where tool calls stand in an answer and how they read in plain English.
import type { Source } from "./prepare";

export interface ToolActivity {
  callId: string;
  name: string;
  durationSeconds?: number;
  blocked?: boolean;
  detail?: string;
  contentOffset?: number;
  sources?: Source[];
}

export type MessageSegment = { kind: "text"; text: string } | { kind: "tools"; tools: ToolActivity[] };

export const isRunning = (t: ToolActivity) => t.durationSeconds === undefined && !t.blocked;

export interface SplitName {
  external: boolean;
  connection?: string;
  label: string;
}

/** "connection__tool" names a tool of an MCP connection. */
export function splitToolName(name: string): SplitName {
  const at = name.indexOf("__", 1);
  if (at > 0) return { external: true, connection: name.slice(0, at), label: name.slice(at + 2) };
  return { external: false, label: name };
}

export function segmentMessage(content: string, tools: readonly ToolActivity[] | undefined): MessageSegment[] {
  if (!tools || tools.length === 0) return content ? [{ kind: "text", text: content }] : [];
  if (!tools.some((t) => typeof t.contentOffset === "number")) {
    const segs: MessageSegment[] = [{ kind: "tools", tools: [...tools] }];
    if (content) segs.push({ kind: "text", text: content });
    return segs;
  }
  const sorted = tools
    .map((t, i) => ({ t, i }))
    .sort((a, b) => (a.t.contentOffset ?? 0) - (b.t.contentOffset ?? 0) || a.i - b.i)
    .map((x) => x.t);
  const segs: MessageSegment[] = [];
  let pos = 0;
  let k = 0;
  while (k < sorted.length) {
    const place = Math.min(Math.max(sorted[k].contentOffset ?? 0, 0), content.length);
    if (place > pos) {
      segs.push({ kind: "text", text: content.slice(pos, place) });
      pos = place;
    }
    const group: ToolActivity[] = [];
    while (k < sorted.length && Math.min(Math.max(sorted[k].contentOffset ?? 0, 0), content.length) === place) {
      group.push(sorted[k++]);
    }
    segs.push({ kind: "tools", tools: group });
  }
  if (pos < content.length) segs.push({ kind: "text", text: content.slice(pos) });
  return segs;
}

interface LabelRow {
  done: string;
  doneDetail?: (d: string) => string;
  running: string;
  runningDetail?: (d: string) => string;
}

const LABELS: Record<string, LabelRow> = {
  read_skill: {
    done: "Loaded a skill",
    doneDetail: (d) => `Loaded the ${d} skill`,
    running: "Loading a skill",
    runningDetail: (d) => `Loading the ${d} skill`,
  },
  list_skills: { done: "Listed skills", running: "Listing skills" },
  search_web: {
    done: "Searched the web",
    doneDetail: (d) => `Searched the web for “${d}”`,
    running: "Searching the web",
    runningDetail: (d) => `Searching the web for “${d}”`,
  },
  read_webpages: { done: "Read a web page", running: "Reading a web page" },
  get_date_and_time: { done: "Checked the time", running: "Checking the time" },
  list_attachments: { done: "Listed your files", running: "Listing your files" },
  read_attachment: { done: "Read one of your files", running: "Reading one of your files" },
  export_file: { done: "Created a file", running: "Creating a file" },
};

export function toolLabel(call: ToolActivity, running: boolean): string {
  const split = splitToolName(call.name);
  if (split.external) return running ? `Calling ${split.connection}` : `${split.label} via ${split.connection}`;
  const row = LABELS[call.name];
  const label = row ? (running ? row.running : row.done) : call.name;
  if (!call.detail) return label;
  const template = row && (running ? row.runningDetail : row.doneDetail);
  return template ? template(call.detail) : `${label}: ${call.detail}`;
}

export function groupTools(tools: readonly ToolActivity[]): ToolActivity[][] {
  const groups: ToolActivity[][] = [];
  for (const t of tools) {
    const prev = groups[groups.length - 1];
    if (prev && t.name === "read_webpages" && prev[0].name === t.name && !t.blocked && !prev.some((p) => p.blocked)) {
      prev.push(t);
    } else {
      groups.push([t]);
    }
  }
  return groups;
}

export function groupLabel(group: readonly ToolActivity[], running: boolean): string {
  if (group.length === 1) return toolLabel(group[0], running);
  return running ? `Reading ${group.length} pages` : `Read ${group.length} pages`;
}

export function groupDuration(group: readonly ToolActivity[]): number | undefined {
  let sum = 0;
  for (const t of group) {
    if (typeof t.durationSeconds !== "number") return undefined;
    sum += t.durationSeconds;
  }
  return sum;
}

export function formatDuration(seconds: number): string {
  if (seconds < 1) return `${Math.round(seconds * 1000)}ms`;
  return `${(Math.round(seconds * 10) / 10).toFixed(1)}s`;
}

const PHRASES: Record<string, (n: number) => string> = {
  search_web: (n) => (n === 1 ? "searched the web" : `ran ${n} searches`),
  read_webpages: (n) => (n === 1 ? "read a page" : `read ${n} pages`),
  read_skill: (n) => (n === 1 ? "loaded a skill" : `loaded ${n} skills`),
  list_skills: () => "listed skills",
  get_date_and_time: () => "checked the time",
  list_attachments: () => "listed your files",
  read_attachment: (n) => (n === 1 ? "read one of your files" : `read ${n} of your files`),
  export_file: (n) => (n === 1 ? "created a file" : `created ${n} files`),
};

export function toolSummary(tools: readonly ToolActivity[]): string {
  let blocked = 0;
  const counts = new Map<string, number>();
  for (const t of tools) {
    if (t.blocked) {
      blocked++;
      continue;
    }
    const split = splitToolName(t.name);
    const key = split.external ? `external:${split.connection}` : t.name;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const phrases: string[] = [];
  for (const [key, n] of counts) {
    if (key.startsWith("external:")) {
      const conn = key.slice("external:".length);
      phrases.push(n === 1 ? `called ${conn}` : `called ${conn} ${n} times`);
    } else if (PHRASES[key]) {
      phrases.push(PHRASES[key](n));
    } else {
      phrases.push(n === 1 ? `used ${key}` : `used ${key} ${n} times`);
    }
  }
  if (blocked > 0) phrases.push(blocked === 1 ? "1 call blocked" : `${blocked} calls blocked`);
  const text = phrases.join(", ");
  return text.charAt(0).toUpperCase() + text.slice(1);
}

const SHORT_LABELS: Record<string, string> = {
  search_web: "Searched the web",
  read_skill: "Loaded skill",
  read_attachment: "Read file",
  export_file: "Created file",
};

export const shortLabel = (name: string): string | undefined => SHORT_LABELS[name];

/** The distinct sources of the calls, in order; the first occurrence of an address wins. */
export function collectSources(tools: readonly ToolActivity[] | undefined): Source[] {
  if (!tools) return [];
  const seen = new Set<string>();
  const out: Source[] = [];
  for (const t of tools) {
    for (const s of t.sources ?? []) {
      if (seen.has(s.url)) continue;
      seen.add(s.url);
      out.push(s);
    }
  }
  return out;
}
