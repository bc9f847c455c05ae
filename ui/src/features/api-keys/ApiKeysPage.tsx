// The user's API keys: list, create (the full key shown once), copy for 30 seconds, revoke.
import { useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { KeyRound } from "lucide-react";
import { Badge } from "@/components/console/Badge";
import { CopyButton } from "@/components/console/CopyButton";
import { PageFrame } from "@/components/console/PageFrame";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { DataCell, DataRow, DataTable } from "@/components/ui/data-table";
import { EmptyState } from "@/components/ui/empty-state";
import { Notice } from "@/components/ui/notice";
import { PageHeader } from "@/components/ui/page-header";
import { Loading, Skeleton } from "@/components/ui/skeleton";
import { useNowTicker } from "@/hooks/useNowTicker";
import { useWorkFailures } from "@/hooks/useWorkFailures";
import { boxUrl } from "@/lib/box";
import { parseModelList } from "@/lib/chat/models";
import { apiKeysQuery, type ApiKeyView } from "@/lib/commands/account";
import { boxCurrent } from "@/lib/commands/box";
import { listModels } from "@/lib/commands/chat";
import { formatDate } from "@/lib/dates";
import { cn } from "@/lib/utils";
import { apiKeyErrorText, apiKeyStatus, expiresSoon, expiryDistanceText } from "./apiKeyRules";
import { CreateKeyDialog } from "./CreateKeyDialog";
import { CREATE, REVOKE, createFailure, revokeFailure, type CreatePress, type RevokeTarget } from "./keyWork";
import { RevokeKeyDialog } from "./RevokeKeyDialog";
import { useSessionClient } from "@/providers/SessionHome";

function ExpiryCell({ expiresAt, now }: { expiresAt?: string | null; now: number }) {
  if (!expiresAt) return <span className="text-muted-foreground">Never</span>;
  const rel = expiryDistanceText(expiresAt, now);
  return (
    <div>
      <div>{formatDate(expiresAt)}</div>
      <div
        className={cn(
          "text-xs",
          rel === "Expired"
            ? "text-destructive"
            : expiresSoon(expiresAt, now)
              ? "text-warning-strong"
              : "text-muted-foreground",
        )}
      >
        {rel}
      </div>
    </div>
  );
}

function KeyStatusBadge({ k, now }: { k: ApiKeyView; now: number }) {
  const s = apiKeyStatus(k, now);
  if (s === "active") return <Badge variant="default">Active</Badge>;
  if (s === "expired") return <Badge variant="destructive">Expired</Badge>;
  return <span className="text-muted-foreground">Revoked</span>;
}

/** One half of the strip: a label over a value with its copy button, or what stands in for the value. */
function StripValue({
  label,
  value,
  copyLabel,
  loading,
  missing,
}: {
  label: string;
  value: string | null;
  copyLabel: string;
  loading: boolean;
  missing: string;
}) {
  return (
    <div className="min-w-0">
      <div className="text-xs font-medium text-muted-foreground">{label}</div>
      {loading ? (
        <Skeleton className="mt-1.5 h-5 w-48" />
      ) : value ? (
        <div className="mt-1 flex min-w-0 items-center gap-1">
          <code className="truncate font-mono text-sm">{value}</code>
          <CopyButton text={value} label={copyLabel} ms={3000} />
        </div>
      ) : (
        <div className="mt-1 text-sm text-muted-foreground">{missing}</div>
      )}
    </div>
  );
}

function EndpointStrip() {
  const box = useQuery({ queryKey: ["box-current"], queryFn: boxCurrent });
  const s = useSessionClient();
  const models = useQuery({ queryKey: ["chat-models"], queryFn: () => listModels(s) });
  const endpoint = box.data ? boxUrl(box.data, "/v1") : null;
  const model = parseModelList(models.data)[0]?.id ?? null;
  return (
    <Card>
      <CardContent className="grid gap-4 pt-5 sm:grid-cols-2">
        <StripValue
          label="Box Endpoint"
          value={endpoint}
          copyLabel="Copy endpoint URL"
          loading={box.isPending}
          missing="No box connected"
        />
        <StripValue
          label="Active Model"
          value={model}
          copyLabel="Copy model ID"
          loading={false}
          missing={box.isPending ? "Loading…" : "No models available"}
        />
      </CardContent>
    </Card>
  );
}

// Every column shows at every width: in a narrow table the cells close up and the dates and
// names wrap, so that the table fits its card and the actions stay on screen.
const CELL = "px-2 @4xl:px-4";
const DATE_CELL = cn(CELL, "@4xl:whitespace-nowrap");
const KEY_COLUMNS = [
  { label: "Name", className: CELL },
  { label: "Key", className: CELL },
  { label: "Created", className: CELL },
  { label: "Last used", className: CELL },
  { label: "Expires", className: CELL },
  { label: "Status", className: CELL },
  { label: "Actions", className: cn(CELL, "text-right") },
];

export default function ApiKeysPage() {
  const now = useNowTicker();
  const keys = useQuery(apiKeysQuery(useSessionClient()));
  // Each failure belongs to its work: the create form shows the creation's, a key's Revoke dialog
  // that key's; the page shows, each named, those whose own place is not open.
  const createFailures = useWorkFailures<CreatePress>(CREATE, createFailure);
  const revokeFailures = useWorkFailures(REVOKE, revokeFailure);
  const [copyError, setCopyError] = useState<string | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [revokeTarget, setRevokeTarget] = useState<RevokeTarget | null>(null);
  // One dialog at a time: a created key that arrives while a Revoke dialog is open waits for it
  // to close (the key waits to be seen; see CreateKeyDialog).
  const createShown = createOpen && revokeTarget === null;
  const createFailed = createFailures.all[0] ?? null;

  const onPage = [
    ...(createShown ? [] : createFailures.all.map((f) => ({ ...f, title: CREATE.failureTitle(f.v) }))),
    ...revokeFailures.all
      .filter((f) => f.v.id !== revokeTarget?.id)
      .map((f) => ({ ...f, title: REVOKE.failureTitle(f.v) })),
  ];
  // A created key that waited for a Revoke dialog opens as that one closes, opened by no control
  // of the page: closing it gives the focus where the Revoke dialog would have, its key's Revoke
  // button or the next one left.
  const lastRevoke = useRef<{ id: string; index: number } | null>(null);
  const keyWaited = useRef(false);
  const afterWaitingKey = () => {
    const at = lastRevoke.current;
    if (!keyWaited.current || !at) return null;
    const all = [...document.querySelectorAll<HTMLElement>("[data-revoke]")];
    return all.find((b) => b.dataset.revoke === at.id) ?? all[Math.min(at.index, all.length - 1)] ?? null;
  };
  const listError = keys.isError ? apiKeyErrorText(keys.error, "Could not load your API keys.") : null;

  const openCreate = () => {
    keyWaited.current = false;
    setCopyError(null);
    setCreateOpen(true);
  };

  const list = keys.data ?? [];
  return (
    <PageFrame scroll fill>
      <PageHeader
        title="API keys"
        description="Keys for programmatic access to your Tavro One"
        actions={<Button onClick={openCreate}>Create API key</Button>}
      />
      {onPage.map((f) => (
        <Notice key={f.id} tone="destructive" role="alert" title={f.title}>
          {f.text}
        </Notice>
      ))}
      {[copyError, listError].map(
        (text) =>
          text && (
            <Notice key={text} tone="destructive" role="alert">
              {text}
            </Notice>
          ),
      )}
      <EndpointStrip />
      <Card className="flex min-h-0 flex-1 flex-col overflow-hidden">
        {keys.isPending ? (
          <Loading count={3} className="p-5" barClassName="h-6" />
        ) : list.length === 0 ? (
          <EmptyState icon={KeyRound} description="No API keys yet.">
            <Button onClick={openCreate}>Create API key</Button>
          </EmptyState>
        ) : (
          <div className="min-h-0 flex-1 overflow-auto">
            <DataTable columns={KEY_COLUMNS} stickyHeader>
              {list.map((k) => (
                <DataRow key={k.id}>
                  <DataCell className={cn(CELL, "max-w-[12rem] font-medium [overflow-wrap:anywhere]")} title={k.name}>
                    {k.name}
                  </DataCell>
                  <DataCell
                    className={cn(CELL, "max-w-[7rem] truncate font-mono text-muted-foreground")}
                    title={`${k.prefix}…`}
                  >
                    {k.prefix}…
                  </DataCell>
                  <DataCell className={DATE_CELL}>{formatDate(k.created_at)}</DataCell>
                  <DataCell className={DATE_CELL}>{k.last_used_at ? formatDate(k.last_used_at) : "Never"}</DataCell>
                  <DataCell className={DATE_CELL}>
                    <ExpiryCell expiresAt={k.expires_at} now={now} />
                  </DataCell>
                  <DataCell className={CELL}>
                    <KeyStatusBadge k={k} now={now} />
                  </DataCell>
                  <DataCell className={cn(CELL, "whitespace-nowrap text-right")}>
                    {k.is_active ? (
                      <Button
                        variant="destructive"
                        size="sm"
                        aria-label={`Revoke ${k.name}`}
                        data-revoke={k.id}
                        onClick={() => {
                          lastRevoke.current = { id: k.id, index: list.filter((x) => x.is_active).indexOf(k) };
                          setCopyError(null);
                          setRevokeTarget({ id: k.id, name: k.name });
                        }}
                      >
                        Revoke
                      </Button>
                    ) : (
                      <span className="text-muted-foreground">—</span>
                    )}
                  </DataCell>
                </DataRow>
              ))}
            </DataTable>
          </div>
        )}
      </Card>

      <CreateKeyDialog
        open={createShown}
        failure={createFailed}
        onPress={() => createFailed && createFailures.drop(createFailed.v)}
        onCopyFailed={setCopyError}
        onOpen={() => {
          keyWaited.current = revokeTarget !== null;
          setCreateOpen(true);
        }}
        returnFocus={afterWaitingKey}
        onClose={(dismissed) => {
          // A failure the form showed has been seen; a copy failure shows on the page after "Done".
          if (dismissed) {
            if (createFailed) createFailures.drop(createFailed.v);
            setCopyError(null);
          }
          setCreateOpen(false);
        }}
      />
      <RevokeKeyDialog
        target={revokeTarget}
        error={revokeTarget && (revokeFailures.of(revokeTarget)?.text ?? null)}
        onPress={revokeFailures.drop}
        onClose={(dismissed) => {
          if (dismissed && revokeTarget) revokeFailures.drop(revokeTarget);
          setRevokeTarget(null);
        }}
      />
    </PageFrame>
  );
}
