// The files the user attached in chats and the assistant's exports, with the quota.
import { useRef } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Download, Paperclip, Trash2 } from "lucide-react";
import { Badge } from "@/components/console/Badge";
import { PageFrame } from "@/components/console/PageFrame";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { EmptyState } from "@/components/ui/empty-state";
import { ErrorLine, Notice } from "@/components/ui/notice";
import { PageHeader } from "@/components/ui/page-header";
import { Loading } from "@/components/ui/skeleton";
import { Spinner } from "@/components/ui/spinner";
import { SAVE_UPLOAD_KEY, useSaveUpload } from "@/components/uploads/saveUpload";
import { useWork } from "@/hooks/useWork";
import { useWorkFailures } from "@/hooks/useWorkFailures";
import { formatBytes } from "@/lib/chat/models";
import { formatDateTime } from "@/lib/dates";
import { UPLOADS_KEY, deleteUpload, listUploads, type UploadView } from "@/lib/commands/uploads";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import { giveFocusBack, pageLandingPlace } from "@/lib/focus";
import { useSessionClient } from "@/providers/SessionHome";

export function quotaPercent(used: number, quota: number): number {
  if (!quota) return 0;
  return Math.min(100, Math.round((used / Math.max(quota, 1)) * 100));
}

export function statusBadge(u: Pick<UploadView, "extraction_status" | "mime">): string | null {
  const s = u.extraction_status ?? "";
  if (s.startsWith("ok") || s === "pending") return null;
  if (u.mime.startsWith("audio/") || u.mime.startsWith("video/")) return null;
  return s || null;
}

// Each row's work, keyed by its file: a failure is shown under a title naming the file, on the page
// or, once the page was left, in a notice.
const DELETE = {
  key: ["uploads", "delete"],
  of: (u: UploadView) => u.id,
  failureTitle: (u: UploadView) => `"${u.filename}" was not deleted`,
};
// A file saved from the chat (by its id alone) may fail while this page is shown.
const DOWNLOAD = {
  key: SAVE_UPLOAD_KEY,
  of: (u: { id: string }) => u.id,
  failureTitle: (u: { id: string; filename?: string }) =>
    u.filename ? `"${u.filename}" was not downloaded` : "A file was not downloaded",
};
const deleteFailure = (e: unknown) => friendlyErrorMessage(errorMessage(e), "Delete failed.");
const downloadFailure = (e: unknown) => friendlyErrorMessage(errorMessage(e), "Download failed.");

export default function FilesPage() {
  const qc = useQueryClient();
  const s = useSessionClient();
  const q = useQuery({ queryKey: UPLOADS_KEY, queryFn: () => listUploads(s) });
  const list = useRef<HTMLUListElement>(null);
  const heading = useRef<HTMLDivElement>(null);
  const save = useSaveUpload({ failed: downloadFailure, failureTitle: DOWNLOAD.failureTitle });
  const remove = useWork({
    ...DELETE,
    // The list is read again before the work ends, so the row goes while its button is still busy.
    run: async (u) => {
      await deleteUpload(s, u.id);
      await qc.invalidateQueries({ queryKey: UPLOADS_KEY });
    },
    failed: (e) => deleteFailure(e),
  });

  const loadError = q.isError ? friendlyErrorMessage(errorMessage(q.error), "Could not load your files.") : null;
  const quota = q.data?.quota;
  const pct = quota ? quotaPercent(quota.used_bytes, quota.quota_bytes) : 0;

  // A failure shows on the page, whether its press was made here or before the page was left,
  // until that file's same action is pressed again.
  const downloads = useWorkFailures(DOWNLOAD, downloadFailure);
  const deletes = useWorkFailures(DELETE, deleteFailure);
  const failures = [
    ...downloads.all.map((f) => ({
      ...f,
      title: DOWNLOAD.failureTitle(q.data?.data.find((u) => u.id === f.v.id) ?? f.v),
    })),
    ...deletes.all.map((f) => ({ ...f, title: DELETE.failureTitle(f.v) })),
  ];

  const download = (u: UploadView) => {
    if (save.press(u)) downloads.drop(u);
  };
  const removeFile = (u: UploadView) => {
    const button = document.activeElement;
    const index = q.data?.data.findIndex((x) => x.id === u.id) ?? -1;
    const removed = remove.press(u);
    if (!removed) return;
    deletes.drop(u);
    // The row goes once the list has reloaded: when its button had the focus, its place (the
    // next row's delete button, else the one before, else the page's heading) takes it then.
    const stop =
      button instanceof HTMLElement && button.dataset.delete !== undefined
        ? giveFocusBack(
            () => {
              const rows = list.current ? [...list.current.querySelectorAll<HTMLElement>("[data-delete]")] : [];
              return rows[Math.min(index, rows.length - 1)] ?? pageLandingPlace(heading.current);
            },
            { until: () => !button.isConnected },
          )
        : null;
    removed.catch(() => stop?.());
  };

  return (
    <PageFrame scroll fill>
      <div ref={heading}>
        <PageHeader
          title="Files"
          description="Files attached in chat and exports from the assistant. Add new files with the paperclip in chat."
        />
      </div>
      <ErrorLine>{loadError}</ErrorLine>
      {failures.map((f) => (
        <Notice key={f.id} tone="destructive" role="alert" title={f.title}>
          {f.text}
        </Notice>
      ))}
      <Card className="flex min-h-0 flex-1 flex-col">
        <CardHeader>
          <CardTitle>Your files</CardTitle>
          <CardDescription>Stored on your Tavro One under your account</CardDescription>
          {quota && (
            <div className="mt-2 space-y-1.5">
              <div className="flex flex-wrap justify-between gap-2 text-sm">
                <span>
                  {formatBytes(quota.used_bytes)} of {formatBytes(quota.quota_bytes)} used
                </span>
                <span className="text-muted-foreground">Per-file limit: {formatBytes(quota.max_upload_bytes)}</span>
              </div>
              <div
                role="progressbar"
                aria-label={`${pct}% of quota used`}
                aria-valuenow={pct}
                aria-valuemin={0}
                aria-valuemax={100}
                className="h-2 overflow-hidden rounded-full bg-muted"
              >
                <div className="h-full rounded-full bg-primary" style={{ width: `${pct}%` }} />
              </div>
            </div>
          )}
        </CardHeader>
        <CardContent className="min-h-0 flex-1 overflow-y-auto">
          {q.isPending ? (
            <Loading count={4} barClassName="h-10" text="Loading…" className="py-3" />
          ) : !q.data ? null : q.data.data.length === 0 ? (
            <EmptyState
              icon={Paperclip}
              title="No files yet"
              description="Files you attach in chat conversations appear here so you can download or delete them."
            >
              <p className="text-xs text-muted-foreground">Use the paperclip icon while chatting to upload a file.</p>
            </EmptyState>
          ) : (
            <ul ref={list} className="divide-y">
              {q.data.data.map((u) => {
                const badge = statusBadge(u);
                return (
                  <li key={u.id} className="flex items-center gap-3 py-3">
                    <Paperclip className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                    <div className="min-w-0 flex-1">
                      <div className="flex min-w-0 items-center gap-2">
                        <span className="truncate font-medium" title={u.filename}>
                          {u.filename}
                        </span>
                        {u.source === "export" && <Badge>Exported</Badge>}
                        {badge && <Badge variant="outline">{badge}</Badge>}
                      </div>
                      <div className="truncate text-xs text-muted-foreground">
                        {u.mime} · {formatBytes(u.size_bytes)} · {formatDateTime(u.created_at)}
                      </div>
                    </div>
                    <Button
                      variant="ghost"
                      size="icon-sm"
                      aria-label={`Download ${u.filename}`}
                      title="Download"
                      busy={save.busy(u)}
                      onClick={() => download(u)}
                    >
                      {save.busy(u) ? <Spinner /> : <Download />}
                    </Button>
                    <Button
                      variant="ghost"
                      size="icon-sm"
                      data-delete
                      aria-label={`Delete ${u.filename}`}
                      title="Delete"
                      busy={remove.busy(u)}
                      onClick={() => removeFile(u)}
                    >
                      {remove.busy(u) ? <Spinner /> : <Trash2 />}
                    </Button>
                  </li>
                );
              })}
            </ul>
          )}
        </CardContent>
      </Card>
    </PageFrame>
  );
}
