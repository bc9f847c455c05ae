// The user's API keys: list, create (the full key shown once), copy for 30 seconds, revoke.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Check, Copy, KeyRound } from "lucide-react";
import { Badge } from "@/components/console/Badge";
import { useCopied } from "@/components/console/CopyButton";
import { PageHeader, Skeleton } from "@/components/console/Figures";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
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
import { Notice } from "@/components/ui/notice";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { BusyLabel } from "@/components/ui/spinner";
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
import { formatDate } from "@/lib/numbers";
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

function EndpointStrip() {
  const box = useQuery({ queryKey: ["box-current"], queryFn: boxCurrent });
  const models = useQuery({ queryKey: ["chat-models"], queryFn: listModels });
  const endpoint = box.data ? boxUrl(box.data, "/v1") : null;
  const model = parseModelList(models.data)[0]?.id ?? null;
  const [endpointCopied, copyEndpoint] = useCopied(3000);
  const [modelCopied, copyModel] = useCopied(3000);
  return (
    <Card>
      <CardContent className="grid gap-4 pt-5 sm:grid-cols-2">
        <div className="min-w-0">
          <div className="text-xs font-medium text-muted-foreground">Box Endpoint</div>
          {box.isPending ? (
            <Skeleton className="mt-1.5 h-5 w-48" />
          ) : endpoint ? (
            <div className="mt-1 flex min-w-0 items-center gap-1">
              <code className="truncate font-mono text-sm">{endpoint}</code>
              <Button
                variant="ghost"
                size="icon-sm"
                title="Copy endpoint URL"
                aria-label="Copy endpoint URL"
                onClick={() => copyEndpoint(endpoint)}
              >
                {endpointCopied ? <Check /> : <Copy />}
              </Button>
            </div>
          ) : (
            <div className="mt-1 text-sm text-muted-foreground">No box connected</div>
          )}
        </div>
        <div className="min-w-0">
          <div className="text-xs font-medium text-muted-foreground">Active Model</div>
          {model ? (
            <div className="mt-1 flex min-w-0 items-center gap-1">
              <code className="truncate font-mono text-sm">{model}</code>
              <Button
                variant="ghost"
                size="icon-sm"
                title="Copy model ID"
                aria-label="Copy model ID"
                onClick={() => copyModel(model)}
              >
                {modelCopied ? <Check /> : <Copy />}
              </Button>
            </div>
          ) : (
            <div className="mt-1 text-sm text-muted-foreground">
              {box.isPending ? "Loading…" : "No models available"}
            </div>
          )}
        </div>
      </CardContent>
    </Card>
  );
}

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
    <div className="flex min-h-0 flex-1 flex-col gap-4">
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
          <div className="space-y-3 p-5" aria-busy="true">
            <Skeleton className="h-6 w-full" />
            <Skeleton className="h-6 w-full" />
            <Skeleton className="h-6 w-full" />
          </div>
        ) : list.length === 0 ? (
          <div className="flex flex-col items-center gap-3 py-12 text-center">
            <KeyRound className="size-8 text-muted-foreground" aria-hidden />
            <p className="text-sm text-muted-foreground">No API keys yet.</p>
            <Button onClick={openCreate}>Create API key</Button>
          </div>
        ) : (
          <div className="min-h-0 flex-1 overflow-auto">
            <table className="w-full text-sm">
              <thead className="sticky top-0 bg-card text-left text-xs text-muted-foreground">
                <tr className="border-b">
                  <th className="px-4 py-2.5 font-medium">Name</th>
                  <th className="px-4 py-2.5 font-medium">Key</th>
                  <th className="px-4 py-2.5 font-medium">Created</th>
                  <th className="px-4 py-2.5 font-medium">Last used</th>
                  <th className="px-4 py-2.5 font-medium">Expires</th>
                  <th className="px-4 py-2.5 font-medium">Status</th>
                  <th className="px-4 py-2.5 text-right font-medium">Actions</th>
                </tr>
              </thead>
              <tbody>
                {list.map((k) => (
                  <tr key={k.id} className="border-b last:border-0">
                    <td className="px-4 py-3 font-medium">{k.name}</td>
                    <td className="px-4 py-3 font-mono text-muted-foreground">{k.prefix}…</td>
                    <td className="px-4 py-3 whitespace-nowrap">{formatDate(k.created_at)}</td>
                    <td className="px-4 py-3 whitespace-nowrap">
                      {k.last_used_at ? formatDate(k.last_used_at) : "Never"}
                    </td>
                    <td className="px-4 py-3 whitespace-nowrap">
                      <ExpiryCell expiresAt={k.expires_at} now={now} />
                    </td>
                    <td className="px-4 py-3">
                      <KeyStatusBadge k={k} now={now} />
                    </td>
                    <td className="px-4 py-3 text-right">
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
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Card>

      <Dialog open={createOpen} onOpenChange={(o) => !o && dismissCreate()}>
        <DialogContent>
          {created ? (
            <>
              <DialogHeader>
                <DialogTitle>API key created</DialogTitle>
                <DialogDescription>Copy it now — you won't be able to see it again.</DialogDescription>
              </DialogHeader>
              <Notice tone="warning" title="Important">
                This key is shown only once. Store it somewhere safe.
              </Notice>
              <div className="space-y-2">
                <Label htmlFor="new-api-key">Your API key</Label>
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
              </div>
              <DialogFooter>
                <Button onClick={done}>Done</Button>
              </DialogFooter>
            </>
          ) : (
            <form
              className="space-y-4"
              onSubmit={(e) => {
                e.preventDefault();
                void submitCreate();
              }}
            >
              <DialogHeader>
                <DialogTitle>Create API key</DialogTitle>
                <DialogDescription>Give it a name. You'll see the full key only once after creation.</DialogDescription>
              </DialogHeader>
              <div className="space-y-2">
                <Label htmlFor="api-key-name">Name</Label>
                <Input
                  id="api-key-name"
                  value={name}
                  placeholder="Enter a name for this key"
                  autoComplete="off"
                  onChange={(e) => setName(e.target.value)}
                />
              </div>
              <div className="space-y-2">
                <Label htmlFor="api-key-expiry">Expires</Label>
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
                <p className="text-xs text-muted-foreground">
                  An expiry cannot be changed later. To change it, create a new key and revoke this one.
                </p>
              </div>
              {error && (
                <p role="alert" className="text-sm text-destructive">
                  {error}
                </p>
              )}
              <DialogFooter>
                <Button type="button" variant="outline" disabled={creating} onClick={cancelCreate}>
                  Cancel
                </Button>
                <Button type="submit" disabled={!canCreate}>
                  <BusyLabel busy={creating} busyText="Creating…">
                    Create
                  </BusyLabel>
                </Button>
              </DialogFooter>
            </form>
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
    </div>
  );
}
