// The box's model list as the composer, dashboard and playground read it, and byte sizes.

export interface ModelOption {
  id: string;
  owned_by?: string;
  name?: string;
  inputs?: string[];
}

export function parseModelList(answer: unknown): ModelOption[] {
  if (!answer || typeof answer !== "object") return [];
  const data = (answer as { data?: unknown }).data;
  if (!Array.isArray(data)) return [];
  const out: ModelOption[] = [];
  for (const e of data) {
    if (!e || typeof e !== "object") continue;
    const r = e as Record<string, unknown>;
    if (typeof r.id !== "string" || r.id === "") continue;
    const m: ModelOption = { id: r.id };
    if (typeof r.owned_by === "string") m.owned_by = r.owned_by;
    if (typeof r.name === "string" && r.name.trim() !== "") m.name = r.name;
    if (Array.isArray(r.input_modalities))
      m.inputs = r.input_modalities.filter((x): x is string => typeof x === "string");
    out.push(m);
  }
  return out;
}

export function isOwnModel(m: ModelOption): boolean {
  return m.id.toLowerCase().startsWith("tavroone/") || !m.owned_by || m.owned_by === "tavro";
}

const collator = new Intl.Collator("en", { sensitivity: "base" });
export const compareModelIds = (a: ModelOption, b: ModelOption) => collator.compare(a.id, b.id);

const BADGES: [string, string][] = [
  ["image", "Images"],
  ["file", "PDFs"],
  ["audio", "Audio"],
  ["video", "Video"],
];

export function modalityBadges(m: ModelOption): string[] {
  if (!m.inputs) return [];
  const out = BADGES.filter(([k]) => m.inputs!.includes(k)).map(([, label]) => label);
  return out.length > 0 ? out : ["Text only"];
}

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 ** 2) return `${(n / 1024).toFixed(1)} KB`;
  if (n < 1024 ** 3) return `${(n / 1024 ** 2).toFixed(1)} MB`;
  return `${(n / 1024 ** 3).toFixed(2)} GB`;
}
