import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Paperclip } from "lucide-react";
import { saveUpload } from "@/components/uploads/saveUpload";
import { UPLOADS_KEY, listUploads } from "@/lib/commands/uploads";
import { errorMessage } from "@/lib/errors";

const chipClass =
  "inline-flex max-w-60 items-center gap-1.5 rounded-lg border bg-muted px-2.5 py-1 text-xs font-medium";

/** An upload attached to a user message; a click saves it into Downloads. */
export function AttachmentChip({ uploadId }: { uploadId: string }) {
  const uploads = useQuery({ queryKey: UPLOADS_KEY, queryFn: listUploads, staleTime: 60_000 });
  const [failure, setFailure] = useState<string | undefined>(undefined);
  const name = uploads.data?.data.find((u) => u.id === uploadId)?.filename ?? `attachment-${uploadId.slice(0, 8)}`;
  return (
    <button
      type="button"
      title={failure}
      className={`${chipClass} transition-colors hover:bg-accent`}
      onClick={() => {
        setFailure(undefined);
        saveUpload({ id: uploadId }).catch((e) => setFailure(errorMessage(e) || String(e)));
      }}
    >
      <Paperclip className="size-3.5 shrink-0" aria-hidden />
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
