import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Paperclip } from "lucide-react";
import { Spinner } from "@/components/ui/spinner";
import { useSaveUpload } from "@/components/uploads/saveUpload";
import { UPLOADS_KEY, listUploads } from "@/lib/commands/uploads";
import { errorMessage } from "@/lib/errors";
import { useSessionClient } from "@/providers/SessionHome";

const chipClass =
  "inline-flex max-w-60 items-center gap-1.5 rounded-lg border bg-muted px-2.5 py-1 text-xs font-medium";

/** An upload attached to a user message; a click saves it into Downloads. */
export function AttachmentChip({ uploadId }: { uploadId: string }) {
  const s = useSessionClient();
  const uploads = useQuery({ queryKey: UPLOADS_KEY, queryFn: () => listUploads(s), staleTime: 60_000 });
  const [failure, setFailure] = useState<string | undefined>(undefined);
  const save = useSaveUpload();
  const saving = save.busy({ id: uploadId });
  const name = uploads.data?.data.find((u) => u.id === uploadId)?.filename ?? `attachment-${uploadId.slice(0, 8)}`;
  return (
    // Marked disabled rather than disabled while it saves, so that the focus stays on it.
    <button
      type="button"
      title={failure}
      aria-disabled={saving}
      aria-busy={saving}
      className={`${chipClass} transition-colors hover:bg-accent aria-disabled:opacity-60`}
      onClick={() => {
        const saved = save.press({ id: uploadId });
        if (!saved) return;
        setFailure(undefined);
        saved.catch((e) => setFailure(errorMessage(e) || String(e)));
      }}
    >
      {saving ? <Spinner className="size-3.5" /> : <Paperclip className="size-3.5 shrink-0" aria-hidden />}
      <span className="truncate">{name}</span>
    </button>
  );
}

export function NameChip({ name }: { name: string }) {
  return (
    <span className={chipClass}>
      <Paperclip className="size-3.5 shrink-0" aria-hidden />
      <span className="truncate">{name}</span>
    </span>
  );
}
