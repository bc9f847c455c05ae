// The user's own skills (create, edit, switch, delete, files) and the skills available to them.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FileText, Package, Trash2 } from "lucide-react";
import { Badge } from "@/components/console/Badge";
import { PageHeader, Skeleton } from "@/components/console/Figures";
import { Button } from "@/components/ui/button";
import { Card, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Notice } from "@/components/ui/notice";
import { Switch } from "@/components/ui/switch";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { toast } from "@/components/ui/toaster";
import {
  SKILLS_KEY,
  allSkillsQuery,
  ownSkillsQuery,
  skillsDeleteOwn,
  skillsGetOwn,
  skillsUpdateOwn,
  type SkillOwnedView,
} from "@/lib/commands/skills";
import { skillErrorText } from "./skillRules";
import { SkillEditorDialog } from "./SkillEditorDialog";
import { SkillFilesPanel } from "./SkillFilesPanel";

type Editor = { skill: SkillOwnedView | null } | null;

export default function SkillsPage() {
  const qc = useQueryClient();
  const own = useQuery(ownSkillsQuery);
  const all = useQuery(allSkillsQuery);
  const [editor, setEditor] = useState<Editor>(null);
  const [editorKey, setEditorKey] = useState(0);
  const [switching, setSwitching] = useState(false);
  const [filesFor, setFilesFor] = useState<string | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);

  const openEditor = (skill: SkillOwnedView | null) => {
    setEditorKey((k) => k + 1);
    setEditor({ skill });
  };
  const toggle = async (s: SkillOwnedView) => {
    setSwitching(true);
    try {
      await skillsUpdateOwn(s.name, { enabled: !s.enabled });
      void qc.invalidateQueries({ queryKey: SKILLS_KEY });
    } catch (e) {
      toast.error(skillErrorText(e, "Could not update"));
    } finally {
      setSwitching(false);
    }
  };
  const edit = async (name: string) => {
    try {
      openEditor(await skillsGetOwn(name));
    } catch (e) {
      toast.error(skillErrorText(e, "Could not open skill"));
    }
  };
  const confirmDelete = async () => {
    if (!deleteTarget) return;
    setDeleting(true);
    try {
      await skillsDeleteOwn(deleteTarget);
      void qc.invalidateQueries({ queryKey: SKILLS_KEY });
      toast.success("Skill deleted");
      setDeleteTarget(null);
    } catch (e) {
      toast.error(skillErrorText(e, "Could not delete"));
    } finally {
      setDeleting(false);
    }
  };

  const ownNames = new Set((own.data ?? []).map((s) => s.name));
  return (
    <div className="mx-auto flex w-full max-w-[72rem] flex-col gap-4">
      <PageHeader title="Skills" actions={<Button onClick={() => openEditor(null)}>New skill</Button>} />
      <Tabs defaultValue="mine">
        <TabsList>
          <TabsTrigger value="mine">My skills</TabsTrigger>
          <TabsTrigger value="available">Available</TabsTrigger>
        </TabsList>
        <TabsContent value="mine" className="pt-3">
          {own.isPending ? (
            <Skeleton className="h-40 w-full" />
          ) : own.isError ? (
            <Notice tone="destructive" role="alert">
              {skillErrorText(own.error, "Could not load your skills.")}
            </Notice>
          ) : own.data.length === 0 ? (
            <Card>
              <CardHeader>
                <CardTitle>No skills yet</CardTitle>
                <CardDescription>
                  Add one to give the assistant instructions it can follow - a process to stick to, a format to use, a
                  policy to apply.
                </CardDescription>
              </CardHeader>
            </Card>
          ) : (
            <Card className="overflow-x-auto">
              <table className="w-full text-sm">
                <thead className="text-left text-xs text-muted-foreground">
                  <tr className="border-b">
                    <th className="px-4 py-2.5 font-medium">Name</th>
                    <th className="px-4 py-2.5 font-medium">Description</th>
                    <th className="px-4 py-2.5 font-medium">Files</th>
                    <th className="px-4 py-2.5 font-medium">Enabled</th>
                    <th className="px-4 py-2.5">
                      <span className="sr-only">Actions</span>
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {own.data.map((s) => (
                    <tr key={s.id} className="border-b last:border-0">
                      <td className="px-4 py-3 font-mono">{s.name}</td>
                      <td className="max-w-[24rem] truncate px-4 py-3 text-muted-foreground" title={s.description}>
                        {s.description}
                      </td>
                      <td className="px-4 py-3 tabular-nums">{s.resource_count}</td>
                      <td className="px-4 py-3">
                        <Switch
                          checked={s.enabled}
                          disabled={switching}
                          aria-label={`Enable ${s.name}`}
                          onCheckedChange={() => void toggle(s)}
                        />
                      </td>
                      <td className="px-4 py-3">
                        <div className="flex justify-end gap-1">
                          <Button
                            variant="ghost"
                            size="sm"
                            aria-label={`Files of ${s.name}`}
                            onClick={() => setFilesFor(s.name)}
                          >
                            Files
                          </Button>
                          <Button
                            variant="ghost"
                            size="sm"
                            aria-label={`Edit ${s.name}`}
                            onClick={() => void edit(s.name)}
                          >
                            Edit
                          </Button>
                          <Button
                            variant="ghost"
                            size="icon-sm"
                            aria-label={`Delete ${s.name}`}
                            title="Delete"
                            onClick={() => setDeleteTarget(s.name)}
                          >
                            <Trash2 />
                          </Button>
                        </div>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </Card>
          )}
        </TabsContent>
        <TabsContent value="available" className="space-y-3 pt-3">
          <p className="text-sm text-muted-foreground">
            What the assistant can see for you: your skills plus any provided with your Tavro One. If you have a skill
            with the same name as a shared one, yours is used.
          </p>
          {all.isPending ? (
            <Skeleton className="h-40 w-full" />
          ) : all.isError ? (
            <Notice tone="destructive" role="alert">
              {skillErrorText(all.error, "Could not load skills.")}
            </Notice>
          ) : all.data.length === 0 ? (
            <p className="text-sm text-muted-foreground">No skills are available to you yet.</p>
          ) : (
            <ul className="divide-y rounded-xl border bg-card">
              {all.data.map((s) => (
                <li key={s.name} className="space-y-1 px-4 py-3">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="font-mono text-sm font-medium">{s.name}</span>
                    {ownNames.has(s.name) ? (
                      <Badge>Yours</Badge>
                    ) : (
                      <Badge variant="outline">
                        <Package aria-hidden /> Provided
                      </Badge>
                    )}
                    {s.tags.map((t) => (
                      <Badge key={t} variant="outline">
                        {t}
                      </Badge>
                    ))}
                  </div>
                  <p className="text-sm text-muted-foreground">{s.description}</p>
                </li>
              ))}
            </ul>
          )}
        </TabsContent>
      </Tabs>

      {editor && <SkillEditorDialog key={editorKey} skill={editor.skill} onClose={() => setEditor(null)} />}

      <Dialog open={filesFor !== null} onOpenChange={(o) => !o && setFilesFor(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2">
              <FileText className="size-4" aria-hidden /> Files for {filesFor}
            </DialogTitle>
          </DialogHeader>
          {filesFor && <SkillFilesPanel name={filesFor} />}
        </DialogContent>
      </Dialog>

      <ConfirmDialog
        open={deleteTarget !== null}
        title={`Delete ${deleteTarget}?`}
        description="This removes the skill and any files attached to it. It cannot be undone."
        action="Delete"
        busyText="Deleting…"
        busy={deleting}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleteTarget(null)}
        onDismiss={() => setDeleteTarget(null)}
      />
    </div>
  );
}
