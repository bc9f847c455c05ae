// The upload commands shared by the chat, the incognito chat and the files page.
import { call } from "./call";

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

export const listUploads = () => call<UploadList>("chat_uploads_list");

/** The file's bytes travel as a JSON list of numbers, as the command takes them (see ipc.ts). */
export async function createUpload(file: File, threadId: string | null): Promise<{ data: UploadView }> {
  return call<{ data: UploadView }>("chat_uploads_create", {
    filename: file.name,
    mime: file.type || "application/octet-stream",
    bytes: new Uint8Array(await file.arrayBuffer()),
    threadId,
  });
}

export async function previewUpload(id: string): Promise<UploadPreview | null> {
  const answer = await call<{ data?: UploadPreview } | null>("chat_uploads_preview", { id });
  return answer?.data ?? null;
}

export const deleteUpload = (id: string) => call<null>("chat_uploads_delete", { id });
export const deleteUploadPermanently = (id: string) => call<null>("chat_uploads_delete_permanent", { id });
export const saveUploadToDownloads = (id: string) => call<string>("chat_uploads_save", { id });
export const revealPath = (path: string) => call<null>("reveal_path", { path });
