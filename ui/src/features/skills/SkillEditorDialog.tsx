// Creates a skill or edits one; built afresh for each opening.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Dialog, DialogContent } from "@/components/ui/dialog";
import { DialogForm, DialogFormFooter } from "@/components/ui/dialog-form";
import { Field, fieldHintId } from "@/components/ui/field";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Switch } from "@/components/ui/switch";
import { Textarea } from "@/components/ui/textarea";
import { useWorkEnds } from "@/hooks/useWorkEnds";
import { skillsCreateOwn, skillsUpdateOwn, type SkillOwnedView } from "@/lib/commands/skills";
import { runningPress } from "@/lib/work";
import { cn } from "@/lib/utils";
import { descriptionCounter, isValidSkillName, joinTags, splitTags } from "./skillRules";
import { skillChangeKey, useSkillChange } from "./useSkillChange";
import { useSessionClient } from "@/providers/SessionHome";

/** What the editor holds: what a save sends. */
interface Fields {
  name: string;
  description: string;
  content: string;
  tags: string;
  enabled: boolean;
}

export function SkillEditorDialog({ skill, onClose }: { skill: SkillOwnedView | null; onClose: () => void }) {
  const qc = useQueryClient();
  const editing = skill !== null;
  // A new skill's editor is busy while any creation runs; an edited skill's while its save runs.
  const key = editing ? ["save", skill.name] : ["create"];
  // Drawn again while its save runs, the editor holds what was sent, not the box's copy.
  const [fields, setFields] = useState<Fields>(
    () =>
      runningPress<Fields>(qc, skillChangeKey(key)) ?? {
        name: skill?.name ?? "",
        description: skill?.description ?? "",
        content: skill?.content ?? "",
        tags: joinTags(skill?.tags ?? []),
        enabled: skill?.enabled ?? true,
      },
  );
  const { name, description, content, tags, enabled } = fields;
  const set = (patch: Partial<Fields>) => setFields((f) => ({ ...f, ...patch }));
  const session = useSessionClient();
  const change = useSkillChange({
    key,
    run: (f: Fields) => {
      const sent = { description: f.description, content: f.content, tags: splitTags(f.tags), enabled: f.enabled };
      return editing ? skillsUpdateOwn(session, skill.name, sent) : skillsCreateOwn(session, f.name, sent);
    },
    done: editing ? "Skill updated" : "Skill created",
    failed: "Could not save the skill",
    failureTitle: (f) => `"${f.name}" was not ${editing ? "saved" : "created"}`,
    // A save that fails with no editor drawn keeps the edit for the next one.
    waits: "failure",
  });
  const saving = change.busy(fields);
  // The editor closes once saved, or keeps the edit when the save fails, whether it was pressed or
  // opened again since.
  useWorkEnds<Fields>(skillChangeKey(key), {
    onSuccess: onClose,
    onError: (_e, sent, seen) => {
      setFields(sent);
      seen();
    },
  });

  const nameBad = !editing && name !== "" && !isValidSkillName(name);
  const counter = descriptionCounter(description);
  const canSave = !saving && description.trim() !== "" && (editing || isValidSkillName(name));

  const save = () => void (canSave && change.press(fields));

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
              onChange={(e) => set({ name: e.target.value })}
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
              onChange={(e) => set({ description: e.target.value })}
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
              onChange={(e) => set({ content: e.target.value })}
            />
          </Field>
          <Field id="skill-tags" label="Tags">
            <Input
              id="skill-tags"
              value={tags}
              placeholder="Enter tags, separated by commas"
              onChange={(e) => set({ tags: e.target.value })}
            />
          </Field>
          <div className="flex items-center gap-3">
            <Switch id="skill-enabled" checked={enabled} onCheckedChange={(on) => set({ enabled: on })} />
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
