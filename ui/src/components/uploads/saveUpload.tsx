// Saves an upload into the Downloads folder and says where it went, with a way to show it.
import { toast } from "@/components/ui/toaster";
import { revealPath, saveUploadToDownloads } from "@/lib/commands/uploads";

export async function saveUpload(upload: { id: string }): Promise<string> {
  const path = await saveUploadToDownloads(upload.id);
  const parts = path.split(/[/\\]/);
  const file = parts[parts.length - 1] ?? path;
  const folder = parts[parts.length - 2] ?? "";
  toast.success(`Saved to ${folder}`, {
    description: <span className="block truncate">{file}</span>,
    action: {
      label: "Show",
      onClick: () => {
        void revealPath(path).catch(() => {});
      },
    },
  });
  return path;
}
