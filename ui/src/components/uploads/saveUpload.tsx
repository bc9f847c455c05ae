// Saves an upload into the Downloads folder and says where it went, with a way to show it.
import { useWork } from "@/hooks/useWork";
import type { WorkOptions } from "@/lib/work";
import { revealPath, saveUploadToDownloads } from "@/lib/commands/uploads";
import type { SessionClient } from "@/lib/session";
import { useSessionClient } from "@/providers/SessionHome";

export async function saveUpload(s: SessionClient, upload: { id: string }): Promise<string> {
  const path = await saveUploadToDownloads(s, upload.id);
  const parts = path.split(/[/\\]/);
  const file = parts[parts.length - 1] ?? path;
  const folder = parts[parts.length - 2] ?? "";
  s.toast.success(`Saved to ${folder}`, {
    description: <span className="block truncate">{file}</span>,
    action: {
      label: "Show",
      onClick: () => {
        void revealPath(s, path).catch(() => {});
      },
    },
  });
  return path;
}

export const SAVE_UPLOAD_KEY = ["uploads", "save"];

/**
 * Saving a file, as work by the file's id: every control that saves that file (its row on the
 * Files page, its chips in the chat) is busy while it runs, and a press meanwhile saves nothing.
 * The saved notice is the work's own; a failure is for the control's page to show, or for the
 * notice `failed` gives when that page has been left.
 */
export function useSaveUpload<U extends { id: string }>(
  notice: Pick<WorkOptions<U, string>, "failed" | "failureTitle"> = {},
) {
  const s = useSessionClient();
  return useWork({ key: SAVE_UPLOAD_KEY, of: (u: U) => u.id, run: (u: U) => saveUpload(s, u), ...notice });
}
