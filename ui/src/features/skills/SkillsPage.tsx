// The user's own skills (create, edit, switch, delete, files) and the skills available to them.
import { useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FileText, Package, Trash2 } from "lucide-react";
import { Badge } from "@/components/console/Badge";
import { PageFrame } from "@/components/console/PageFrame";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { DataCell, DataRow, DataTable, YIELDING_CELL } from "@/components/ui/data-table";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { EmptyCard } from "@/components/ui/empty-state";
import { PageHeader } from "@/components/ui/page-header";
import { QueryState } from "@/components/ui/query-state";
import { Loading } from "@/components/ui/skeleton";
import { Switch } from "@/components/ui/switch";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import {
  allSkillsQuery,
  ownSkillsQuery,
  skillsDeleteOwn,
  skillsGetOwn,
  skillsUpdateOwn,
  type SkillOwnedView,
} from "@/lib/commands/skills";
import { useWork } from "@/hooks/useWork";
import { useWorkEnds } from "@/hooks/useWorkEnds";
import { cn } from "@/lib/utils";
import { failureNotice } from "@/lib/work";
import { skillErrorText } from "./skillRules";
import { SkillEditorDialog } from "./SkillEditorDialog";
import { SkillFilesPanel } from "./SkillFilesPanel";
import { skillChangeKey, useSkillChange } from "./useSkillChange";
import { useSessionClient } from "@/providers/SessionHome";

type Editor = { skill: SkillOwnedView | null } | null;

const OPEN_KEY = ["skills", "open"];

const OWN_COLUMNS = [
  { label: "Name" },
  { label: "Description" },
  { label: "Files" },
  { label: "Enabled" },
  { label: "Actions", labelHidden: true },
];

export default function SkillsPage() {
  const qc = useQueryClient();
  const session = useSessionClient();
  const own = useQuery(ownSkillsQuery(session));
  const all = useQuery(allSkillsQuery(session));
  const [editor, setEditor] = useState<Editor>(null);
  const [editorKey, setEditorKey] = useState(0);
  const [filesFor, setFilesFor] = useState<string | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<string | null>(null);
  const [deleted, setDeleted] = useState(false);
  // One switch change at a time: every switch is busy while one saves.
  const switching = useSkillChange({
    key: ["switch"],
    run: (s: SkillOwnedView) => skillsUpdateOwn(session, s.name, { enabled: !s.enabled }),
    failed: "Could not update",
    failureTitle: (s) => `"${s.name}" was not switched ${s.enabled ? "off" : "on"}`,
  });
  const removal = useSkillChange({
    key: ["delete"],
    of: (name: string) => name,
    run: (name: string) => skillsDeleteOwn(session, name),
    done: "Skill deleted",
    failed: "Could not delete",
    failureTitle: (name) => `"${name}" was not deleted`,
  });
  // "Edit" reads the skill first; the editor opens with that one answer, on the page drawn again
  // while it was read too. One dialog at a time, for the latest press that opens one: a read that
  // ends after a later press ("New skill", another Edit, a row's Files or Delete; `latest` is then
  // another name or null), or while a dialog is open, opens none.
  const reading = useWork({
    key: OPEN_KEY,
    of: (name: string) => name,
    run: (name: string) => skillsGetOwn(session, name),
    onError: (e, name) => failureNotice(qc, skillErrorText(e, "Could not open skill"), `"${name}" could not be opened`),
  });
  const latest = useRef<string | null | undefined>(undefined);
  const openEditor = (skill: SkillOwnedView | null) => {
    setEditorKey((k) => k + 1);
    setEditor({ skill });
  };
  const edit = (name: string) => {
    latest.current = name;
    void reading.press(name);
  };
  const create = () => {
    latest.current = null;
    openEditor(null);
  };
  useWorkEnds<string, SkillOwnedView>(OPEN_KEY, {
    onSuccess: (skill, name) => {
      const dialogOpen = editor !== null || filesFor !== null || deleteTarget !== null;
      if (!dialogOpen && (latest.current === undefined || latest.current === name)) openEditor(skill);
    },
  });
  // The question closes once its skill is deleted, whether it was pressed or asked again meanwhile.
  useWorkEnds(deleteTarget === null ? null : skillChangeKey(["delete", deleteTarget]), {
    onSuccess: () => {
      setDeleted(true);
      setDeleteTarget(null);
    },
  });
  const confirmDelete = () => void (deleteTarget && removal.press(deleteTarget));

  const ownNames = new Set((own.data ?? []).map((s) => s.name));
  return (
    <PageFrame>
      <PageHeader title="Skills" actions={<Button onClick={create}>New skill</Button>} />
      <Tabs defaultValue="mine">
        <TabsList>
          <TabsTrigger value="mine">My skills</TabsTrigger>
          <TabsTrigger value="available">Available</TabsTrigger>
        </TabsList>
        <TabsContent value="mine" className="pt-3">
          <QueryState
            query={own}
            loading={<Loading count={1} barClassName="h-40" />}
            errorText={(e) => skillErrorText(e, "Could not load your skills.")}
            isEmpty={(list) => list.length === 0}
            empty={
              <EmptyCard title="No skills yet">
                Add one to give the assistant instructions it can follow - a process to stick to, a format to use, a
                policy to apply.
              </EmptyCard>
            }
          >
            {(list) => (
              <Card className="overflow-x-auto">
                <DataTable columns={OWN_COLUMNS}>
                  {list.map((s) => (
                    <DataRow key={s.id}>
                      <DataCell className="max-w-[14rem] truncate font-mono" title={s.name}>
                        {s.name}
                      </DataCell>
                      <DataCell className={cn(YIELDING_CELL, "text-muted-foreground")} title={s.description}>
                        {s.description}
                      </DataCell>
                      <DataCell className="tabular-nums">{s.resource_count}</DataCell>
                      <DataCell>
                        {/* Busy, not disabled, while a change saves: the focus stays on it. */}
                        <Switch
                          checked={s.enabled}
                          busy={switching.busy(s)}
                          aria-label={`Enable ${s.name}`}
                          onCheckedChange={() => void switching.press(s)}
                        />
                      </DataCell>
                      <DataCell>
                        <div className="flex justify-end gap-1">
                          <Button
                            variant="ghost"
                            size="sm"
                            aria-label={`Files of ${s.name}`}
                            onClick={() => {
                              latest.current = null;
                              setFilesFor(s.name);
                            }}
                          >
                            Files
                          </Button>
                          <Button
                            variant="ghost"
                            size="sm"
                            aria-label={`Edit ${s.name}`}
                            busy={reading.busy(s.name)}
                            onClick={() => edit(s.name)}
                          >
                            Edit
                          </Button>
                          <Button
                            variant="ghost"
                            size="icon-sm"
                            aria-label={`Delete ${s.name}`}
                            title="Delete"
                            onClick={() => {
                              latest.current = null;
                              setDeleted(false);
                              setDeleteTarget(s.name);
                            }}
                          >
                            <Trash2 />
                          </Button>
                        </div>
                      </DataCell>
                    </DataRow>
                  ))}
                </DataTable>
              </Card>
            )}
          </QueryState>
        </TabsContent>
        <TabsContent value="available" className="space-y-3 pt-3">
          <p className="text-sm text-muted-foreground">
            What the assistant can see for you: your skills plus any provided with your Tavro One. If you have a skill
            with the same name as a shared one, yours is used.
          </p>
          <QueryState
            query={all}
            loading={<Loading count={1} barClassName="h-40" />}
            errorText={(e) => skillErrorText(e, "Could not load skills.")}
            isEmpty={(list) => list.length === 0}
            empty={<p className="text-sm text-muted-foreground">No skills are available to you yet.</p>}
          >
            {(list) => (
              <ul className="divide-y rounded-xl border bg-card">
                {list.map((s) => (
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
          </QueryState>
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
        busy={deleteTarget !== null && removal.busy(deleteTarget)}
        openerGoes={deleted}
        onConfirm={confirmDelete}
        onCancel={() => setDeleteTarget(null)}
        onDismiss={() => setDeleteTarget(null)}
      />
    </PageFrame>
  );
}
