// Creates a skill or edits one; built afresh for each opening.
import { useState } from "react";
import { Dialog, DialogContent } from "@/components/ui/dialog";
import { DialogForm, DialogFormFooter } from "@/components/ui/dialog-form";
import { Field, fieldHintId } from "@/components/ui/field";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Switch } from "@/components/ui/switch";
import { Textarea } from "@/components/ui/textarea";
import { useWorkEnds } from "@/hooks/useWorkEnds";
import { skillsCreateOwn, skillsUpdateOwn, type SkillOwnedView } from "@/lib/commands/skills";
import { cn } from "@/lib/utils";
import { descriptionCounter, isValidSkillName, joinTags, splitTags } from "./skillRules";
import { skillChangeKey, useSkillChange } from "./useSkillChange";

export function SkillEditorDialog({ skill, onClose }: { skill: SkillOwnedView | null; onClose: () => void }) {
  const editing = skill !== null;
  const [name, setName] = useState(skill?.name ?? "");
  const [description, setDescription] = useState(skill?.description ?? "");
  const [content, setContent] = useState(skill?.content ?? "");
  const [tags, setTags] = useState(joinTags(skill?.tags ?? []));
  const [enabled, setEnabled] = useState(skill?.enabled ?? true);
  // A new skill's editor is busy while any creation runs; an edited skill's while its save runs.
  const key = editing ? ["save", skill.name] : ["create"];
  const change = useSkillChange({
    key,
    run: () => {
      const fields = { description, content, tags: splitTags(tags), enabled };
      return editing ? skillsUpdateOwn(skill.name, fields) : skillsCreateOwn(name, fields);
    },
    done: editing ? "Skill updated" : "Skill created",
    failed: "Could not save the skill",
  });
  const saving = change.busy();
  // The editor closes once saved, whether it was pressed or opened again while the save ran.
  useWorkEnds(skillChangeKey(key), { onSuccess: onClose });

  const nameBad = !editing && name !== "" && !isValidSkillName(name);
  const counter = descriptionCounter(description);
  const canSave = !saving && description.trim() !== "" && (editing || isValidSkillName(name));

  const save = () => void (canSave && change.press());

  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent className="max-h-[calc(100vh-2rem)] max-w-2xl overflow-y-auto">
        <DialogForm
          title={editing ? "Edit skill" : "New skill"}
          description="A skill is a set of instructions the assistant loads when it is relevant. Only the name and description are given to it up front - the instructions are read on demand."
          busy={saving}
          onSubmit={save}
        >
          <Field
            id="skill-name"
            label="Name"
            hint={
              editing
                ? "Names cannot be changed - delete and recreate instead."
                : nameBad && "Use lowercase letters, numbers and single hyphens."
            }
            hintTone={editing ? "muted" : "destructive"}
          >
            <Input
              id="skill-name"
              value={name}
              disabled={editing}
              placeholder="Enter a short name"
              autoComplete="off"
              aria-invalid={nameBad || undefined}
              aria-describedby={fieldHintId("skill-name")}
              className="font-mono"
              onChange={(e) => setName(e.target.value)}
            />
          </Field>
          <Field
            id="skill-description"
            label="Description"
            aside={
              <span className={cn("text-xs tabular-nums", counter.over ? "text-destructive" : "text-muted-foreground")}>
                {counter.text}
              </span>
            }
            hint="Shown to the assistant on every message. Keep it to one line."
          >
            <Input
              id="skill-description"
              value={description}
              placeholder="Enter a short description"
              aria-describedby={fieldHintId("skill-description")}
              onChange={(e) => setDescription(e.target.value)}
            />
          </Field>
          <Field
            id="skill-content"
            label="Instructions"
            hint="Markdown. Loaded only when the assistant decides the skill is relevant, so length here is far cheaper than in the description."
          >
            <Textarea
              id="skill-content"
              rows={12}
              className="font-mono"
              placeholder="Enter the instructions for this skill"
              aria-describedby={fieldHintId("skill-content")}
              value={content}
              onChange={(e) => setContent(e.target.value)}
            />
          </Field>
          <Field id="skill-tags" label="Tags">
            <Input
              id="skill-tags"
              value={tags}
              placeholder="Enter tags, separated by commas"
              onChange={(e) => setTags(e.target.value)}
            />
          </Field>
          <div className="flex items-center gap-3">
            <Switch id="skill-enabled" checked={enabled} onCheckedChange={setEnabled} />
            <div>
              <Label htmlFor="skill-enabled">Enabled</Label>
              <p className="text-xs text-muted-foreground">
                Disabled skills are kept but never offered to the assistant.
              </p>
            </div>
          </div>
          <DialogFormFooter onCancel={onClose} submitDisabled={!canSave} busyText="Saving…">
            {editing ? "Save" : "Create"}
          </DialogFormFooter>
        </DialogForm>
      </DialogContent>
    </Dialog>
  );
}
