// The resource files of one skill: list, remove, attach.
import { useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FileText, Trash2 } from "lucide-react";
import { Skeleton } from "@/components/console/Figures";
import { Button } from "@/components/ui/button";
import { Label } from "@/components/ui/label";
import { toast } from "@/components/ui/toaster";
import { SKILLS_KEY, ownSkillQuery, skillsDeleteOwnResource, skillsUploadOwnResource } from "@/lib/commands/skills";
import { formatFileSize, skillErrorText } from "./skillRules";

export function SkillFilesPanel({ name }: { name: string }) {
  const qc = useQueryClient();
  const q = useQuery(ownSkillQuery(name));
  const [removing, setRemoving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const remove = async (id: string) => {
    setRemoving(true);
    try {
      await skillsDeleteOwnResource(name, id);
      void qc.invalidateQueries({ queryKey: SKILLS_KEY });
      toast.success("File removed");
    } catch (e) {
      toast.error(skillErrorText(e, "Could not remove file"));
    } finally {
      setRemoving(false);
    }
  };
  const upload = async (file: File | undefined) => {
    if (!file) return;
    setUploading(true);
    try {
      await skillsUploadOwnResource(name, file);
      void qc.invalidateQueries({ queryKey: SKILLS_KEY });
      toast.success("File attached");
    } catch (e) {
      toast.error(skillErrorText(e, "Upload failed"));
    } finally {
      setUploading(false);
      if (input.current) input.current.value = "";
    }
  };

  return (
    <div className="space-y-3">
      <p className="text-sm text-muted-foreground">
        Files the instructions can refer to. Uploading a name that already exists replaces it.
      </p>
      {q.isPending ? (
        <Skeleton className="h-6 w-full" />
      ) : !q.data || q.data.resources.length === 0 ? (
        <p className="text-sm text-muted-foreground">No files attached.</p>
      ) : (
        <ul className="divide-y rounded-lg border" aria-label="Attached files">
          {q.data.resources.map((r) => (
            <li key={r.id} className="flex items-center gap-2 px-3 py-2 text-sm">
              <FileText className="size-4 shrink-0 text-muted-foreground" aria-hidden />
              <span className="min-w-0 flex-1 truncate">{r.filename}</span>
              <span className="text-xs text-muted-foreground">{formatFileSize(r.size_bytes)}</span>
              <Button
                variant="ghost"
                size="icon-sm"
                aria-label={`Remove ${r.filename}`}
                disabled={removing}
                onClick={() => void remove(r.id)}
              >
                <Trash2 />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className="space-y-1.5">
        <Label htmlFor="skill-file">Attach a file</Label>
        <input
          id="skill-file"
          ref={input}
          type="file"
          disabled={uploading}
          className="block w-full text-sm file:mr-3 file:rounded-md file:border file:border-input file:bg-background file:px-3 file:py-1.5 file:text-sm"
          onChange={(e) => void upload(e.target.files?.[0])}
        />
      </div>
    </div>
  );
}
