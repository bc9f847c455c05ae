// The skill command calls: the catalogue, the user's own skills and their resource files.
import { queryOptions } from "@tanstack/react-query";
import { call } from "./call";

export interface SkillSummaryView {
  name: string;
  description: string;
  tags: string[];
}

export interface SkillResourceView {
  id: string;
  filename: string;
  size_bytes: number;
}

export interface SkillOwnedView {
  id: string;
  name: string;
  description: string;
  content: string;
  tags: string[];
  enabled: boolean;
  resource_count: number;
  resources: SkillResourceView[];
}

export interface SkillFields {
  description: string;
  content: string;
  tags: string[];
  enabled: boolean;
}

export const skillsList = () => call<SkillSummaryView[]>("skills_list");
export const skillsListOwn = () => call<SkillOwnedView[]>("skills_list_own");
export const skillsGetOwn = (name: string) => call<SkillOwnedView>("skills_get_own", { name });
export const skillsCreateOwn = (name: string, fields: SkillFields) =>
  call<SkillOwnedView>("skills_create_own", { name, ...fields });
export const skillsUpdateOwn = (name: string, patch: Partial<SkillFields>) =>
  call<SkillOwnedView>("skills_update_own", { name, ...patch });
export const skillsDeleteOwn = (name: string) => call<null>("skills_delete_own", { name });
export async function skillsUploadOwnResource(name: string, file: File): Promise<SkillResourceView> {
  const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
  return call<SkillResourceView>("skills_upload_own_resource", {
    name,
    filename: file.name,
    mime: file.type || "application/octet-stream",
    bytes,
  });
}
export const skillsDeleteOwnResource = (name: string, resourceId: string) =>
  call<null>("skills_delete_own_resource", { name, resourceId });

export const SKILLS_KEY = ["skills"] as const;
export const ownSkillsQuery = queryOptions({ queryKey: ["skills", "own"], queryFn: skillsListOwn });
export const allSkillsQuery = queryOptions({ queryKey: ["skills", "all"], queryFn: skillsList });
export const ownSkillQuery = (name: string) =>
  queryOptions({ queryKey: ["skills", "own", name], queryFn: () => skillsGetOwn(name) });
