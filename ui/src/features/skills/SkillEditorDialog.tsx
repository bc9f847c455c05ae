// Creates a skill or edits one; built afresh for each opening.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { BusyLabel } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { toast } from "@/components/ui/toaster";
import { SKILLS_KEY, skillsCreateOwn, skillsUpdateOwn, type SkillOwnedView } from "@/lib/commands/skills";
import { cn } from "@/lib/utils";
import { descriptionCounter, isValidSkillName, joinTags, skillErrorText, splitTags } from "./skillRules";

const textarea =
  "flex w-full rounded-lg border border-input bg-background px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

export function SkillEditorDialog({ skill, onClose }: { skill: SkillOwnedView | null; onClose: () => void }) {
  const qc = useQueryClient();
  const editing = skill !== null;
  const [name, setName] = useState(skill?.name ?? "");
  const [description, setDescription] = useState(skill?.description ?? "");
  const [content, setContent] = useState(skill?.content ?? "");
  const [tags, setTags] = useState(joinTags(skill?.tags ?? []));
  const [enabled, setEnabled] = useState(skill?.enabled ?? true);
  const [saving, setSaving] = useState(false);

  const nameBad = !editing && name !== "" && !isValidSkillName(name);
  const counter = descriptionCounter(description);
  const canSave = !saving && description.trim() !== "" && (editing || isValidSkillName(name));

  const save = async () => {
    if (!canSave) return;
    setSaving(true);
    try {
      const fields = { description, content, tags: splitTags(tags), enabled };
      if (editing) await skillsUpdateOwn(skill.name, fields);
      else await skillsCreateOwn(name, fields);
      void qc.invalidateQueries({ queryKey: SKILLS_KEY });
      toast.success(editing ? "Skill updated" : "Skill created");
      onClose();
    } catch (e) {
      toast.error(skillErrorText(e, "Could not save the skill"));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent className="max-h-[calc(100vh-2rem)] max-w-2xl overflow-y-auto">
        <form
          className="space-y-4"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <DialogHeader>
            <DialogTitle>{editing ? "Edit skill" : "New skill"}</DialogTitle>
            <DialogDescription>
              A skill is a set of instructions the assistant loads when it is relevant. Only the name and description
              are given to it up front - the instructions are read on demand.
            </DialogDescription>
          </DialogHeader>
          <div className="space-y-1.5">
            <Label htmlFor="skill-name">Name</Label>
            <Input
              id="skill-name"
              value={name}
              disabled={editing}
              placeholder="Enter a short name"
              autoComplete="off"
              aria-invalid={nameBad || undefined}
              aria-describedby="skill-name-hint"
              className="font-mono"
              onChange={(e) => setName(e.target.value)}
            />
            {editing ? (
              <p id="skill-name-hint" className="text-xs text-muted-foreground">
                Names cannot be changed - delete and recreate instead.
              </p>
            ) : nameBad ? (
              <p id="skill-name-hint" className="text-xs text-destructive">
                Use lowercase letters, numbers and single hyphens.
              </p>
            ) : null}
          </div>
          <div className="space-y-1.5">
            <div className="flex items-center justify-between">
              <Label htmlFor="skill-description">Description</Label>
              <span className={cn("text-xs tabular-nums", counter.over ? "text-destructive" : "text-muted-foreground")}>
                {counter.text}
              </span>
            </div>
            <Input
              id="skill-description"
              value={description}
              placeholder="Enter a short description"
              aria-describedby="skill-description-hint"
              onChange={(e) => setDescription(e.target.value)}
            />
            <p id="skill-description-hint" className="text-xs text-muted-foreground">
              Shown to the assistant on every message. Keep it to one line.
            </p>
          </div>
          <div className="space-y-1.5">
            <Label htmlFor="skill-content">Instructions</Label>
            <textarea
              id="skill-content"
              rows={12}
              className={cn(textarea, "font-mono")}
              placeholder="Enter the instructions for this skill"
              aria-describedby="skill-content-hint"
              value={content}
              onChange={(e) => setContent(e.target.value)}
            />
            <p id="skill-content-hint" className="text-xs text-muted-foreground">
              Markdown. Loaded only when the assistant decides the skill is relevant, so length here is far cheaper than
              in the description.
            </p>
          </div>
          <div className="space-y-1.5">
            <Label htmlFor="skill-tags">Tags</Label>
            <Input
              id="skill-tags"
              value={tags}
              placeholder="Enter tags, separated by commas"
              onChange={(e) => setTags(e.target.value)}
            />
          </div>
          <div className="flex items-center gap-3">
            <Switch id="skill-enabled" checked={enabled} onCheckedChange={setEnabled} />
            <div>
              <Label htmlFor="skill-enabled">Enabled</Label>
              <p className="text-xs text-muted-foreground">
                Disabled skills are kept but never offered to the assistant.
              </p>
            </div>
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onClose}>
              Cancel
            </Button>
            <Button type="submit" disabled={!canSave}>
              <BusyLabel busy={saving} busyText="Saving…">
                {editing ? "Save" : "Create"}
              </BusyLabel>
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
