// The user's API keys: list, create (the full key shown once), copy for 30 seconds, revoke.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { KeyRound } from "lucide-react";
import { Badge } from "@/components/console/Badge";
import { CopyButton } from "@/components/console/CopyButton";
import { PageFrame } from "@/components/console/PageFrame";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { DataCell, DataRow, DataTable, OPTIONAL_COLUMN } from "@/components/ui/data-table";
import { Dialog, DialogContent, DialogFooter } from "@/components/ui/dialog";
import { DialogForm, DialogFormFooter, DialogHeading } from "@/components/ui/dialog-form";
import { EmptyState } from "@/components/ui/empty-state";
import { Field } from "@/components/ui/field";
import { Input } from "@/components/ui/input";
import { ErrorLine, Notice } from "@/components/ui/notice";
import { PageHeader } from "@/components/ui/page-header";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Loading, Skeleton } from "@/components/ui/skeleton";
import { useNowTicker } from "@/hooks/useNowTicker";
import { boxUrl } from "@/lib/box";
import { parseModelList } from "@/lib/chat/models";
import {
  API_KEYS_KEY,
  apiKeysQuery,
  copyApiKey30s,
  createApiKey,
  revokeApiKey,
  type ApiKeyView,
  type CreatedApiKeyView,
} from "@/lib/commands/account";
import { boxCurrent } from "@/lib/commands/box";
import { listModels } from "@/lib/commands/chat";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import { formatDate } from "@/lib/dates";
import { cn } from "@/lib/utils";
import { apiKeyStatus, expiresSoon, expiryChoices, expiryDistanceText, expiryTimestamp } from "./apiKeyRules";

const apiKeyErrorText = (e: unknown, fallback: string) => friendlyErrorMessage(errorMessage(e), fallback);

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
  const models = useQuery({ queryKey: ["chat-models"], queryFn: listModels });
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

// Below 1024 pixels the creation date gives way so that the actions stay on screen; the name
// carries it as a tooltip then.
const KEY_COLUMNS = [
  { label: "Name" },
  { label: "Key" },
  { label: "Created", className: OPTIONAL_COLUMN },
  { label: "Last used" },
  { label: "Expires" },
  { label: "Status" },
  { label: "Actions", className: "text-right" },
];

export default function ApiKeysPage() {
  const qc = useQueryClient();
  const now = useNowTicker();
  const keys = useQuery(apiKeysQuery);
  const [error, setError] = useState<string | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [name, setName] = useState("");
  const [expiry, setExpiry] = useState("never");
  const [creating, setCreating] = useState(false);
  // The full key lives only here, while the dialog shows it.
  const [created, setCreated] = useState<CreatedApiKeyView | null>(null);
  const [keyCopied, setKeyCopied] = useState(false);
  const [revokeTarget, setRevokeTarget] = useState<{ id: string; name: string } | null>(null);
  const [revoking, setRevoking] = useState(false);

  const canCreate = name.trim() !== "" && !creating;
  const pageError = error ?? (keys.isError ? apiKeyErrorText(keys.error, "Could not load your API keys.") : null);

  const openCreate = () => {
    setError(null);
    setCreateOpen(true);
  };
  const submitCreate = async () => {
    if (!canCreate) return;
    setCreating(true);
    setError(null);
    try {
      const key = await createApiKey(name.trim(), expiryTimestamp(expiry));
      setCreated(key);
      setName("");
      setExpiry("never");
      void qc.invalidateQueries({ queryKey: API_KEYS_KEY });
    } catch (e) {
      setError(apiKeyErrorText(e, "Could not create that API key."));
    } finally {
      setCreating(false);
    }
  };
  const copyKey = async () => {
    if (!created) return;
    setKeyCopied(false);
    try {
      await copyApiKey30s(created.full_api_key);
      setKeyCopied(true);
      setTimeout(() => setKeyCopied(false), 3000);
    } catch (e) {
      setError(apiKeyErrorText(e, "Could not copy that API key."));
    }
  };
  const done = () => {
    setCreated(null);
    setCreateOpen(false);
    setName("");
  };
  const dismissCreate = () => {
    setCreated(null);
    setKeyCopied(false);
    setName("");
    setError(null);
    setCreateOpen(false);
  };
  const cancelCreate = () => {
    setCreateOpen(false);
    setName("");
    setExpiry("never");
    setError(null);
  };
  const submitRevoke = async () => {
    if (!revokeTarget) return;
    setRevoking(true);
    setError(null);
    try {
      await revokeApiKey(revokeTarget.id);
      setRevokeTarget(null);
      void qc.invalidateQueries({ queryKey: API_KEYS_KEY });
    } catch (e) {
      setError(apiKeyErrorText(e, "Could not revoke that API key."));
    } finally {
      setRevoking(false);
    }
  };

  const list = keys.data ?? [];
  return (
    <PageFrame scroll fill>
      <PageHeader
        title="API keys"
        description="Keys for programmatic access to your Tavro One"
        actions={<Button onClick={openCreate}>Create API key</Button>}
      />
      {pageError && !createOpen && !revokeTarget && (
        <Notice tone="destructive" role="alert">
          {pageError}
        </Notice>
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
                  <DataCell
                    className="max-w-[12rem] font-medium [overflow-wrap:anywhere]"
                    title={`${k.name} · created ${formatDate(k.created_at)}`}
                  >
                    {k.name}
                  </DataCell>
                  <DataCell className="max-w-[7rem] truncate font-mono text-muted-foreground" title={`${k.prefix}…`}>
                    {k.prefix}…
                  </DataCell>
                  <DataCell className={cn("whitespace-nowrap", OPTIONAL_COLUMN)}>{formatDate(k.created_at)}</DataCell>
                  <DataCell className="whitespace-nowrap">
                    {k.last_used_at ? formatDate(k.last_used_at) : "Never"}
                  </DataCell>
                  <DataCell className="whitespace-nowrap">
                    <ExpiryCell expiresAt={k.expires_at} now={now} />
                  </DataCell>
                  <DataCell>
                    <KeyStatusBadge k={k} now={now} />
                  </DataCell>
                  <DataCell className="whitespace-nowrap text-right">
                    {k.is_active ? (
                      <Button
                        variant="destructive"
                        size="sm"
                        aria-label={`Revoke ${k.name}`}
                        onClick={() => {
                          setError(null);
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

      <Dialog open={createOpen} onOpenChange={(o) => !o && dismissCreate()}>
        <DialogContent>
          {created ? (
            <>
              <DialogHeading title="API key created" description="Copy it now — you won't be able to see it again." />
              <Notice tone="warning" title="Important">
                This key is shown only once. Store it somewhere safe.
              </Notice>
              <Field id="new-api-key" label="Your API key">
                <div className="flex gap-2">
                  <Input
                    id="new-api-key"
                    readOnly
                    value={created.full_api_key}
                    className="font-mono"
                    onClick={(e) => e.currentTarget.select()}
                  />
                  <Button variant="outline" onClick={() => void copyKey()}>
                    {keyCopied ? "Copied!" : "Copy"}
                  </Button>
                </div>
              </Field>
              <DialogFooter>
                <Button onClick={done}>Done</Button>
              </DialogFooter>
            </>
          ) : (
            <DialogForm
              title="Create API key"
              description="Give it a name. You'll see the full key only once after creation."
              onSubmit={() => void submitCreate()}
            >
              <Field id="api-key-name" label="Name">
                <Input
                  id="api-key-name"
                  value={name}
                  placeholder="Enter a name for this key"
                  autoComplete="off"
                  onChange={(e) => setName(e.target.value)}
                />
              </Field>
              <Field
                id="api-key-expiry"
                label="Expires"
                hint="An expiry cannot be changed later. To change it, create a new key and revoke this one."
              >
                <Select value={expiry} onValueChange={setExpiry}>
                  <SelectTrigger id="api-key-expiry">
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    {expiryChoices.map((c) => (
                      <SelectItem key={c.value} value={c.value}>
                        {c.label}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              </Field>
              <ErrorLine>{error}</ErrorLine>
              <DialogFormFooter
                onCancel={cancelCreate}
                cancelDisabled={creating}
                submitDisabled={!canCreate}
                busy={creating}
                busyText="Creating…"
              >
                Create
              </DialogFormFooter>
            </DialogForm>
          )}
        </DialogContent>
      </Dialog>

      <ConfirmDialog
        open={revokeTarget !== null}
        title="Revoke API key"
        description={`Revoke "${revokeTarget?.name}"? This cannot be undone and any app using it will stop working immediately.`}
        error={error}
        action="Revoke"
        busyText="Revoking…"
        busy={revoking}
        onConfirm={() => void submitRevoke()}
        onCancel={() => setRevokeTarget(null)}
        onDismiss={() => {
          setRevokeTarget(null);
          setError(null);
        }}
      />
    </PageFrame>
  );
}
