// The resource files of one skill: list, remove, attach.
import { useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { FileText, Trash2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Field } from "@/components/ui/field";
import { Loading } from "@/components/ui/skeleton";
import { useFocusAfterRowRemoval } from "@/hooks/useFocusAfterRowRemoval";
import { focusOn } from "@/lib/focus";
import { ownSkillQuery, skillsDeleteOwnResource, skillsUploadOwnResource } from "@/lib/commands/skills";
import { formatFileSize } from "./skillRules";
import { useSkillChange } from "./useSkillChange";

export function SkillFilesPanel({ name }: { name: string }) {
  const q = useQuery(ownSkillQuery(name));
  const [removing, runRemove] = useSkillChange();
  const [uploading, runUpload] = useSkillChange();
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  // The file whose remove button was pressed: it keeps the focus while the removal runs.
  const [removingId, setRemovingId] = useState<string | null>(null);
  const resources = q.data?.resources ?? [];
  const removed = useFocusAfterRowRemoval(list, resources, () => focusOn(input.current));

  const remove = (id: string) => {
    setRemovingId(id);
    const done = runRemove(() => skillsDeleteOwnResource(name, id), {
      done: "File removed",
      failed: "Could not remove file",
    }).finally(() => setRemovingId(null));
    removed(
      resources.findIndex((r) => r.id === id),
      done,
    );
  };
  const upload = async (file: File | undefined) => {
    if (!file) return;
    await runUpload(() => skillsUploadOwnResource(name, file), { done: "File attached", failed: "Upload failed" });
    if (input.current) input.current.value = "";
  };

  return (
    <div className="space-y-3">
      <p className="text-sm text-muted-foreground">
        Files the instructions can refer to. Uploading a name that already exists replaces it.
      </p>
      {q.isPending ? (
        <Loading count={1} />
      ) : !q.data || q.data.resources.length === 0 ? (
        <p className="text-sm text-muted-foreground">No files attached.</p>
      ) : (
        <ul ref={list} className="divide-y rounded-lg border" aria-label="Attached files">
          {q.data.resources.map((r) => (
            <li key={r.id} className="flex items-center gap-2 px-3 py-2 text-sm">
              <FileText className="size-4 shrink-0 text-muted-foreground" aria-hidden />
              <span className="min-w-0 flex-1 truncate">{r.filename}</span>
              <span className="text-xs text-muted-foreground">{formatFileSize(r.size_bytes)}</span>
              <Button
                variant="ghost"
                size="icon-sm"
                aria-label={`Remove ${r.filename}`}
                busy={removing && removingId === r.id}
                disabled={removing}
                onClick={() => remove(r.id)}
              >
                <Trash2 />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <Field id="skill-file" label="Attach a file">
        <input
          id="skill-file"
          ref={input}
          type="file"
          disabled={uploading}
          className="block w-full text-sm file:mr-3 file:rounded-md file:border file:border-input file:bg-background file:px-3 file:py-1.5 file:text-sm"
          onChange={(e) => void upload(e.target.files?.[0])}
        />
      </Field>
    </div>
  );
}
