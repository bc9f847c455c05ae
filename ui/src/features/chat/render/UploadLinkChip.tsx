import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Download } from "lucide-react";
import { Spinner } from "@/components/ui/spinner";
import { useSaveUpload } from "@/components/uploads/saveUpload";
import { UPLOADS_KEY, listUploads, type UploadList } from "@/lib/commands/uploads";
import { errorMessage } from "@/lib/errors";
import { uploadIdFromUrl } from "@/lib/chat/prepare";
import { useSessionClient } from "@/providers/SessionHome";

function nameHint(text: string | null): string | null {
  if (!text || !text.trim()) return null;
  if (uploadIdFromUrl(text) || /^https?:\/\//i.test(text)) return null;
  return text;
}

function resolve(list: UploadList | undefined, id: string, hint: string | null) {
  const byId = list?.data.find((u) => u.id === id);
  if (byId) return byId;
  const byName = hint ? list?.data.find((u) => u.filename === hint) : undefined;
  return byName ?? { id, filename: hint ?? "Download" };
}

export function saveFailureText(e: unknown): string {
  const text = errorMessage(e).trim();
  if (text && !text.startsWith("{")) return text;
  try {
    const parsed = JSON.parse(text) as { error?: { message?: unknown } };
    if (parsed?.error?.message === "upload not found") return "That file is no longer on this Tavro One.";
  } catch {
    // not JSON
  }
  return "Could not save the file.";
}

/** A file the assistant linked to, saved into Downloads on click. */
export function UploadLinkChip({ uploadId, text }: { uploadId: string; text: string | null }) {
  const qc = useQueryClient();
  const s = useSessionClient();
  const uploads = useQuery({ queryKey: UPLOADS_KEY, queryFn: () => listUploads(s), staleTime: 0 });
  const save = useSaveUpload();
  const hint = nameHint(text);
  // The file as the list names it (a link by name finds the file's own id), so that this chip
  // and every other control of that file are busy together while it saves.
  const file = resolve(uploads.data, uploadId, hint);
  const saving = save.busy(file);

  const click = async () => {
    try {
      const list =
        qc.getQueryData<UploadList>(UPLOADS_KEY) ??
        (await qc.fetchQuery({ queryKey: UPLOADS_KEY, queryFn: () => listUploads(s) }));
      await save.press(resolve(list, uploadId, hint));
    } catch (e) {
      s.toast.error(saveFailureText(e));
    }
  };

  return (
    // Marked disabled rather than disabled while it saves, so that the focus stays on it.
    <button
      type="button"
      aria-disabled={saving}
      aria-busy={saving}
      onClick={() => void click()}
      className="mx-0.5 inline-flex max-w-64 items-center gap-1.5 rounded-md border bg-muted px-2 py-0.5 align-baseline text-xs font-medium transition-colors hover:bg-accent aria-disabled:opacity-60"
    >
      {saving ? <Spinner className="size-3.5" /> : <Download className="size-3.5" aria-hidden />}
      <span className="truncate">{file.filename}</span>
    </button>
  );
}
