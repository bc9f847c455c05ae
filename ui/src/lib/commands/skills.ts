// The skill command calls: the catalogue, the user's own skills and their resource files.
import { queryOptions } from "@tanstack/react-query";
import type { SessionClient } from "../session";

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

export const skillsList = (s: SessionClient) => s.call<SkillSummaryView[]>("skills_list");
export const skillsListOwn = (s: SessionClient) => s.call<SkillOwnedView[]>("skills_list_own");
export const skillsGetOwn = (s: SessionClient, name: string) => s.call<SkillOwnedView>("skills_get_own", { name });
export const skillsCreateOwn = (s: SessionClient, name: string, fields: SkillFields) =>
  s.call<SkillOwnedView>("skills_create_own", { name, ...fields });
export const skillsUpdateOwn = (s: SessionClient, name: string, patch: Partial<SkillFields>) =>
  s.call<SkillOwnedView>("skills_update_own", { name, ...patch });
export const skillsDeleteOwn = (s: SessionClient, name: string) => s.call<null>("skills_delete_own", { name });
export async function skillsUploadOwnResource(s: SessionClient, name: string, file: File): Promise<SkillResourceView> {
  const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
  return s.call<SkillResourceView>("skills_upload_own_resource", {
    name,
    filename: file.name,
    mime: file.type || "application/octet-stream",
    bytes,
  });
}
export const skillsDeleteOwnResource = (s: SessionClient, name: string, resourceId: string) =>
  s.call<null>("skills_delete_own_resource", { name, resourceId });

export const SKILLS_KEY = ["skills"] as const;
export const ownSkillsQuery = (s: SessionClient) =>
  queryOptions({ queryKey: ["skills", "own"], queryFn: () => skillsListOwn(s) });
export const allSkillsQuery = (s: SessionClient) =>
  queryOptions({ queryKey: ["skills", "all"], queryFn: () => skillsList(s) });
export const ownSkillQuery = (s: SessionClient, name: string) =>
  queryOptions({ queryKey: ["skills", "own", name], queryFn: () => skillsGetOwn(s, name) });
