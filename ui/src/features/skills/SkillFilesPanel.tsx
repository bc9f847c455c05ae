// The resource files of one skill: list, remove, attach.
import { useRef } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FileText, Trash2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Field } from "@/components/ui/field";
import { Loading } from "@/components/ui/skeleton";
import { useFocusAfterRowRemoval } from "@/hooks/useFocusAfterRowRemoval";
import { focusOn } from "@/lib/focus";
import { workRuns } from "@/lib/work";
import {
  ownSkillQuery,
  skillsDeleteOwnResource,
  skillsUploadOwnResource,
  type SkillResourceView,
} from "@/lib/commands/skills";
import { formatFileSize } from "./skillRules";
import { skillChangeKey, useSkillChange } from "./useSkillChange";
import { useSessionClient } from "@/providers/SessionHome";

export function SkillFilesPanel({ name }: { name: string }) {
  const qc = useQueryClient();
  const session = useSessionClient();
  const q = useQuery(ownSkillQuery(session, name));
  const removeKey = ["file-remove", name];
  const uploadKey = ["file-upload", name];
  // One removal at a time per skill: the pressed file's button is busy (it keeps the focus), the
  // others disabled.
  const removal = useSkillChange({
    key: removeKey,
    of: (r: SkillResourceView) => r.id,
    run: (r) => skillsDeleteOwnResource(session, name, r.id),
    done: "File removed",
    failed: "Could not remove file",
    failureTitle: (r) => `"${r.filename}" was not removed from "${name}"`,
  });
  const removing = workRuns(qc, skillChangeKey(removeKey));
  const attach = useSkillChange({
    key: uploadKey,
    run: (file: File) => skillsUploadOwnResource(session, name, file),
    done: "File attached",
    failed: "Upload failed",
    failureTitle: (file) => `"${file.name}" was not attached to "${name}"`,
  });
  const uploading = workRuns(qc, skillChangeKey(uploadKey));
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const resources = q.data?.resources ?? [];
  const removed = useFocusAfterRowRemoval(list, resources, () => focusOn(input.current));

  const remove = (resource: SkillResourceView) => {
    const done = removal.press(resource);
    if (!done) return;
    removed(
      resources.findIndex((r) => r.id === resource.id),
      done.then(
        () => true,
        () => false,
      ),
    );
  };
  const upload = async (file: File | undefined) => {
    if (!file) return;
    await attach.press(file)?.catch(() => {});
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
                busy={removal.busy(r)}
                disabled={removing}
                onClick={() => remove(r)}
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
