// MCP servers offered to the user, their values and switches, and requests for new servers.
import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { KeyRound, Pencil } from "lucide-react";
import { Badge } from "@/components/console/Badge";
import { PageFrame } from "@/components/console/PageFrame";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { DataCell, DataRow, DataTable } from "@/components/ui/data-table";
import { EmptyCard } from "@/components/ui/empty-state";
import { Notice } from "@/components/ui/notice";
import { PageHeader } from "@/components/ui/page-header";
import { QueryState } from "@/components/ui/query-state";
import { Loading } from "@/components/ui/skeleton";
import { Spinner } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { toast } from "@/components/ui/toaster";
import {
  MCP_KEY,
  MCP_REQUESTS_KEY,
  mcpOwnQuery,
  mcpRequestsQuery,
  mcpSetMyToken,
  type McpListedTool,
  type McpServerView,
} from "@/lib/commands/mcp";
import { errorCode } from "@/lib/errors";
import { applyPendingCredentials, askToAdd } from "./askToAdd";
import { AskToAddDialog } from "./AskToAddDialog";
import { setConnectionEnabled } from "./connectionActions";
import {
  API_KEY_FIELD,
  connectionProblemText,
  credentialKind,
  isOrganisationLevel,
  isUsable,
  looksLikeTokenProblem,
  mcpErrorText,
  needsPersonalValues,
  sameServerUrl,
} from "./mcpRules";
import { setMemoryOnlyNotice } from "./pendingStore";
import { ToolsPopover } from "./ToolsPopover";
import { ValuesDialog } from "./ValuesDialog";

const TOKEN_NOTICE = "This server needs a token. Enter it to turn the connection on.";

const COLUMNS = [{ label: "Name" }, { label: "Tools" }, { label: "On" }];

/**
 * A badge that opens the server's values dialog. It looks like the small button it is (a
 * control-coloured border, an icon, a hover fill), unlike the static badges beside it.
 */
function BadgeButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="inline-flex shrink-0 cursor-pointer items-center gap-1 rounded-full border border-input bg-background px-2 py-0.5 text-xs font-medium whitespace-nowrap text-foreground shadow-xs transition-colors hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring [&_svg]:size-3 [&_svg]:shrink-0"
    >
      {children}
    </button>
  );
}

setMemoryOnlyNotice(() =>
  toast.error("This system has no keyring, so credentials waiting for approval are kept only until Tavro closes."),
);

export default function ConnectionsPage() {
  const qc = useQueryClient();
  const own = useQuery(mcpOwnQuery);
  const requests = useQuery(mcpRequestsQuery);
  const [dialogServer, setDialogServer] = useState<McpServerView | null>(null);
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [notice, setNotice] = useState<string | null>(null);
  const [turnOn, setTurnOn] = useState(false);
  const [running, setRunning] = useState<{ name: string; target: boolean } | null>(null);
  const [testedTools, setTestedTools] = useState<Record<string, McpListedTool[]>>({});
  const [askOpen, setAskOpen] = useState(false);
  const [askText, setAskText] = useState("");
  const [askError, setAskError] = useState<string | null>(null);
  const applying = useRef(false);

  const servers = own.data?.data ?? [];
  const invalidateAll = useCallback(() => void qc.invalidateQueries({ queryKey: MCP_KEY }), [qc]);

  useEffect(() => {
    if (!own.data || own.data.data.length === 0 || applying.current) return;
    applying.current = true;
    void applyPendingCredentials(own.data.data, invalidateAll).finally(() => {
      applying.current = false;
    });
  }, [own.data, invalidateAll]);

  const openDialog = (s: McpServerView, on: boolean, withNotice: string | null) => {
    setTyped({});
    setNotice(withNotice);
    setTurnOn(on);
    setDialogServer(s);
  };
  const closeDialog = () => {
    setTurnOn(false);
    setDialogServer(null);
  };

  const runSwitch = async (s: McpServerView, target: boolean, values: Record<string, string>) => {
    setRunning({ name: s.name, target });
    try {
      const { server, tools } = await setConnectionEnabled(s, target, values);
      if (tools) setTestedTools((m) => ({ ...m, [s.name]: tools }));
      invalidateAll();
      toast.success(server.enabled_for_me ? `${s.name} is on` : `${s.name} is off`);
    } catch (e) {
      const code = errorCode(e);
      const text = mcpErrorText(e, "Could not change that");
      if (
        target &&
        !isOrganisationLevel(s) &&
        (code === "missing_values" || (code === "test_failed" && looksLikeTokenProblem(text)))
      )
        openDialog(s, true, code === "test_failed" ? TOKEN_NOTICE : null);
      else toast.error(text);
    } finally {
      setRunning(null);
    }
  };

  const onSwitch = (s: McpServerView, on: boolean) => {
    if (running) return;
    if (on && needsPersonalValues(s)) {
      openDialog(s, true, s.last_error && looksLikeTokenProblem(s.last_error) ? TOKEN_NOTICE : null);
      return;
    }
    void runSwitch(s, on, {});
  };

  const saveMyValues = useMutation({
    mutationFn: ({ s, token, values }: { s: McpServerView; token: string | null; values?: Record<string, string> }) =>
      mcpSetMyToken(values ? { name: s.name, token: null, values } : { name: s.name, token }),
    onSuccess: (saved) => {
      invalidateAll();
      const wasTurnOn = turnOn;
      setTurnOn(false);
      setDialogServer(null);
      setTyped({});
      setNotice(null);
      if (wasTurnOn) void runSwitch({ ...saved, has_my_token: true }, true, {});
      else toast.success(saved.has_my_token ? "Your values saved" : "Your values removed");
    },
    onError: (e) => toast.error(mcpErrorText(e, "Could not save")),
  });

  const submitDialog = () => {
    const s = dialogServer;
    if (!s) return;
    if (s.user_variables.length > 0) {
      saveMyValues.mutate({ s, token: null, values: typed });
      return;
    }
    const token = (typed[API_KEY_FIELD] ?? "").trim();
    if (token !== "") saveMyValues.mutate({ s, token });
    else if (turnOn) {
      closeDialog();
      void runSwitch(s, true, {});
    } else setNotice("Enter a token.");
  };

  const sendAsk = useMutation({
    mutationFn: () =>
      askToAdd(
        askText,
        servers,
        (which) => void qc.invalidateQueries({ queryKey: which === "all" ? MCP_KEY : MCP_REQUESTS_KEY }),
      ),
    onSuccess: (outcome) => {
      if (outcome.done) {
        setAskError(null);
        if (outcome.sent) setAskText("");
        setAskOpen(false);
      } else if (outcome.parseError) setAskError(outcome.parseError);
      else setAskError(null);
    },
  });

  const pending = (requests.data ?? []).filter(
    (r) => r.status === "pending" && !servers.some((s) => sameServerUrl(s.url, r.url)),
  );
  const settled = own.isSuccess || own.isError;

  return (
    <PageFrame>
      <PageHeader
        title="Connections"
        actions={
          <Button
            onClick={() => {
              setAskError(null);
              setAskOpen(true);
            }}
          >
            Ask to add
          </Button>
        }
      />
      {settled && own.data?.outbound_enabled !== true && (
        <Notice tone="warning" title="External connections are turned off">
          Your Tavro One does not currently allow the assistant to contact external tools. You can still save your
          values here for person-level servers - they will be used once an administrator turns outbound on.
        </Notice>
      )}
      <QueryState
        query={own}
        loading={<Loading count={1} barClassName="h-40" />}
        errorText={(e) => mcpErrorText(e, "Could not load connections.")}
        isEmpty={() => servers.length === 0 && pending.length === 0}
        empty={
          <EmptyCard title="No connections">
            Ask to add one - paste an mcp.json. An administrator has to approve it before it appears for everyone. If it
            needs values from you, enter them after they approve, then turn it on.
          </EmptyCard>
        }
      >
        {() => (
          <Card className="overflow-x-auto">
            <DataTable columns={COLUMNS}>
              {pending.map((r) => (
                <DataRow key={r.id}>
                  <DataCell className="max-w-0">
                    <div className="flex items-center gap-2">
                      <span className="font-mono">{r.name}</span>
                      <Badge variant="outline">Waiting for approval</Badge>
                    </div>
                    <div className="truncate text-xs text-muted-foreground">{r.url}</div>
                  </DataCell>
                  <DataCell className="text-muted-foreground">-</DataCell>
                  <DataCell />
                </DataRow>
              ))}
              {servers.map((s) => {
                const tools = testedTools[s.name] ?? s.tools;
                const isRunning = running?.name === s.name;
                return (
                  <DataRow key={s.id}>
                    <DataCell className="w-1/2 max-w-0">
                      <div className="flex items-center gap-2">
                        <span className="truncate font-mono">{s.name}</span>
                        {isOrganisationLevel(s) ? (
                          <Badge>Shared</Badge>
                        ) : s.has_my_token ? (
                          <BadgeButton onClick={() => openDialog(s, false, null)}>
                            <Pencil aria-hidden /> Values saved
                          </BadgeButton>
                        ) : !s.enabled_for_me ? (
                          <BadgeButton onClick={() => openDialog(s, true, null)}>
                            <KeyRound aria-hidden /> Needs a token
                          </BadgeButton>
                        ) : null}
                      </div>
                      <div className="truncate text-xs text-muted-foreground">{s.url}</div>
                    </DataCell>
                    <DataCell>
                      {tools.length > 0 ? (
                        <ToolsPopover tools={tools} />
                      ) : (
                        <span className="text-muted-foreground">-</span>
                      )}
                      {isUsable(s) && s.last_error && (
                        <p className="mt-1 text-xs text-destructive">
                          {connectionProblemText(s.last_error, credentialKind(s))}
                        </p>
                      )}
                    </DataCell>
                    <DataCell>
                      {!s.enabled ? (
                        <span className="text-muted-foreground">Off</span>
                      ) : (
                        <div className="flex items-center gap-2">
                          {/* Unavailable, not disabled, while a switch runs: the focus stays on it. */}
                          <Switch
                            aria-label={`Use ${s.name}`}
                            checked={isRunning ? running.target : s.enabled_for_me}
                            aria-disabled={running !== null || undefined}
                            onCheckedChange={(on) => onSwitch(s, on)}
                          />
                          {isRunning && <Spinner />}
                        </div>
                      )}
                    </DataCell>
                  </DataRow>
                );
              })}
            </DataTable>
          </Card>
        )}
      </QueryState>
      <ValuesDialog
        server={dialogServer}
        typed={typed}
        notice={notice}
        turnOn={turnOn}
        busy={saveMyValues.isPending || running !== null}
        onType={(f, v) => {
          setTyped((t) => ({ ...t, [f]: v }));
          setNotice(null);
        }}
        onSubmit={submitDialog}
        onRemove={() => dialogServer && saveMyValues.mutate({ s: dialogServer, token: null })}
        onClose={closeDialog}
      />
      <AskToAddDialog
        open={askOpen}
        text={askText}
        parseError={askError}
        sending={sendAsk.isPending}
        onText={(t) => {
          setAskText(t);
          setAskError(null);
        }}
        onSend={() => sendAsk.mutate()}
        onClose={() => {
          setAskError(null);
          setAskOpen(false);
        }}
      />
    </PageFrame>
  );
}
