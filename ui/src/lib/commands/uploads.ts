// The upload commands shared by the chat, the incognito chat and the files page.
import type { SessionClient } from "../session";

export interface UploadView {
  id: string;
  filename: string;
  mime: string;
  size_bytes: number;
  created_at: string;
  source: string;
  extraction_status: string;
}

export interface UploadQuota {
  used_bytes: number;
  quota_bytes: number;
  max_upload_bytes: number;
}

export interface UploadList {
  data: UploadView[];
  quota: UploadQuota;
}

export interface UploadPreview {
  filename: string;
  text: string;
  truncated: boolean;
}

export const UPLOADS_KEY = ["uploads"] as const;

export const listUploads = (s: SessionClient) => s.call<UploadList>("chat_uploads_list");

/** The file's bytes travel as a JSON list of numbers, as the command takes them (see ipc.ts). */
export async function createUpload(
  s: SessionClient,
  file: File,
  threadId: string | null,
): Promise<{ data: UploadView }> {
  return s.call<{ data: UploadView }>("chat_uploads_create", {
    filename: file.name,
    mime: file.type || "application/octet-stream",
    bytes: new Uint8Array(await file.arrayBuffer()),
    threadId,
  });
}

export async function previewUpload(s: SessionClient, id: string): Promise<UploadPreview | null> {
  const answer = await s.call<{ data?: UploadPreview } | null>("chat_uploads_preview", { id });
  return answer?.data ?? null;
}

export const deleteUpload = (s: SessionClient, id: string) => s.call<null>("chat_uploads_delete", { id });
export const deleteUploadPermanently = (s: SessionClient, id: string) =>
  s.call<null>("chat_uploads_delete_permanent", { id });
export const saveUploadToDownloads = (s: SessionClient, id: string) => s.call<string>("chat_uploads_save", { id });
export const revealPath = (s: SessionClient, path: string) => s.call<null>("reveal_path", { path });
