// MCP servers offered to the user, their values and switches, and requests for new servers.
import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { useMutationState, useQuery, useQueryClient } from "@tanstack/react-query";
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
import { useWork } from "@/hooks/useWork";
import { useWorkEnds } from "@/hooks/useWorkEnds";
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
import { failureNotice, runningUnder, startWork, workKey, workRuns, type WorkOptions } from "@/lib/work";
import { applyPendingCredentials, askToAdd, type AskOutcome } from "./askToAdd";
import { AskToAddDialog } from "./AskToAddDialog";
import { setConnectionEnabled, type SwitchOutcome } from "./connectionActions";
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
import { useSessionClient } from "@/providers/SessionHome";

const TOKEN_NOTICE = "This server needs a token. Enter it to turn the connection on.";

const COLUMNS = [{ label: "Name" }, { label: "Tools" }, { label: "On" }];

/** A switch turned: the server, the state it goes to, and values typed for it. */
interface SwitchPress {
  s: McpServerView;
  target: boolean;
  values: Record<string, string>;
}
/** The user's values saved on a server (`token` null and no `values`: removed); then turned on with `turnOn`. */
interface ValuesPress {
  name: string;
  token?: string | null;
  values?: Record<string, string>;
  turnOn?: boolean;
}
// One switch action at a time on the page: every switch is busy while one runs.
const SWITCH_KEY = ["mcp", "switch"];
const VALUES = { key: ["mcp", "values"], of: (p: ValuesPress) => p.name };
const ASK_KEY = ["mcp", "ask"];

/** A failed turn-on that the values dialog answers (it opens for the values), not a toast. */
function asksForValues(e: unknown, { s, target }: Pick<SwitchPress, "s" | "target">): boolean {
  const code = errorCode(e);
  return (
    target &&
    !isOrganisationLevel(s) &&
    (code === "missing_values" ||
      (code === "test_failed" && looksLikeTokenProblem(mcpErrorText(e, "Could not change that"))))
  );
}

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

setMemoryOnlyNotice((session) =>
  session.toast.error(
    "This system has no keyring, so credentials waiting for approval are kept only until Tavro closes.",
  ),
);

export default function ConnectionsPage() {
  const qc = useQueryClient();
  const session = useSessionClient();
  const { toast } = session;
  const own = useQuery(mcpOwnQuery(session));
  const requests = useQuery(mcpRequestsQuery(session));
  const [dialogServer, setDialogServer] = useState<McpServerView | null>(null);
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [notice, setNotice] = useState<string | null>(null);
  const [turnOn, setTurnOn] = useState(false);
  const [testedTools, setTestedTools] = useState<Record<string, McpListedTool[]>>({});
  const [askOpen, setAskOpen] = useState(false);
  const [askText, setAskText] = useState("");
  const [askError, setAskError] = useState<string | null>(null);
  const [askRefusals, setAskRefusals] = useState(0);
  const applying = useRef(false);

  const servers = own.data?.data ?? [];
  const invalidateAll = useCallback(() => qc.invalidateQueries({ queryKey: MCP_KEY }), [qc]);

  useEffect(() => {
    if (!own.data || own.data.data.length === 0 || applying.current) return;
    applying.current = true;
    void applyPendingCredentials(session, own.data.data, invalidateAll).finally(() => {
      applying.current = false;
    });
  }, [own.data, invalidateAll, session]);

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

  // A switch action ends once the list has reloaded: a switch pressed next reads what the box
  // said last.
  const switchWork: WorkOptions<SwitchPress, SwitchOutcome> = {
    key: SWITCH_KEY,
    of: (p) => p.s.name,
    run: (p) => setConnectionEnabled(session, p.s, p.target, p.values),
    onSuccess: ({ server }, p) => {
      toast.success(server.enabled_for_me ? `${p.s.name} is on` : `${p.s.name} is off`);
      return invalidateAll();
    },
    failed: (e) => mcpErrorText(e, "Could not change that"),
    failureTitle: (p) => `"${p.s.name}" was not turned ${p.target ? "on" : "off"}`,
  };
  const switcher = useWork(switchWork);
  const switching = workRuns(qc, SWITCH_KEY);
  // The switch that runs and the state it goes to, from the work itself: a page drawn again
  // while it runs shows it too.
  const running =
    useMutationState({ filters: runningUnder(SWITCH_KEY), select: (m) => m.state.variables as SwitchPress })[0] ?? null;
  // What the page shows of a switch action's end, pressed here or before the page was left:
  // the tested tools, or the values dialog for a turn-on that needs them, else the failure. One
  // dialog at a time: while another is open (another server's values, Ask to add), the failure
  // is a notice naming the server, and its badge opens the values dialog.
  useWorkEnds<SwitchPress, SwitchOutcome>(SWITCH_KEY, {
    onSuccess: ({ tools }, p) => tools && setTestedTools((m) => ({ ...m, [p.s.name]: tools })),
    onError: (e, p) => {
      const otherDialog = askOpen || (dialogServer !== null && dialogServer.name !== p.s.name);
      if (asksForValues(e, p) && !otherDialog)
        openDialog(p.s, true, errorCode(e) === "test_failed" ? TOKEN_NOTICE : null);
      else failureNotice(qc, mcpErrorText(e, "Could not change that"), switchWork.failureTitle?.(p));
    },
  });
  const runSwitch = (p: SwitchPress) => void switcher.press(p);

  const onSwitch = (s: McpServerView, on: boolean) => {
    if (workRuns(qc, SWITCH_KEY)) return;
    if (on && needsPersonalValues(s)) {
      openDialog(s, true, s.last_error && looksLikeTokenProblem(s.last_error) ? TOKEN_NOTICE : null);
      return;
    }
    runSwitch({ s, target: on, values: {} });
  };

  const saveMyValues = useWork({
    ...VALUES,
    run: (p) =>
      mcpSetMyToken(
        session,
        p.values ? { name: p.name, token: null, values: p.values } : { name: p.name, token: p.token ?? null },
      ),
    onSuccess: async (saved, p) => {
      if (!p.turnOn) toast.success(saved.has_my_token ? "Your values saved" : "Your values removed");
      await invalidateAll();
      // Turning on follows the save, whether or not the page is still shown; it ends after the
      // dialog has closed, so a turn-on that asks for the values again opens it anew.
      if (p.turnOn) startWork(qc, switchWork, { s: { ...saved, has_my_token: true }, target: true, values: {} });
    },
    // Named: the page may since show another server's dialog.
    onError: (e, p) =>
      failureNotice(
        qc,
        mcpErrorText(e, "Could not save"),
        `Your values for "${p.name}" were not ${p.token === null && !p.values ? "removed" : "saved"}`,
      ),
  });
  // The dialog closes once its values are saved, whether it was pressed or opened again meanwhile.
  useWorkEnds<ValuesPress, McpServerView>(dialogServer && workKey(VALUES, dialogServer), {
    onSuccess: () => {
      setTurnOn(false);
      setDialogServer(null);
      setTyped({});
      setNotice(null);
    },
  });
  const saveValues = (p: ValuesPress) => void saveMyValues.press(p);

  const submitDialog = () => {
    const s = dialogServer;
    if (!s) return;
    if (s.user_variables.length > 0) {
      saveValues({ name: s.name, values: typed, turnOn });
      return;
    }
    const token = (typed[API_KEY_FIELD] ?? "").trim();
    if (token !== "") saveValues({ name: s.name, token, turnOn });
    else if (turnOn) {
      closeDialog();
      runSwitch({ s, target: true, values: {} });
    } else setNotice("Enter a token.");
  };

  const sendAsk = useWork({
    key: ASK_KEY,
    run: (text: string) =>
      askToAdd(
        session,
        text,
        servers,
        (which) => void qc.invalidateQueries({ queryKey: which === "all" ? MCP_KEY : MCP_REQUESTS_KEY }),
      ),
  });
  useWorkEnds<string, AskOutcome>(ASK_KEY, {
    onSuccess: (outcome) => {
      if (outcome.done) {
        setAskError(null);
        if (outcome.sent) setAskText("");
        setAskOpen(false);
        return;
      }
      setAskError(outcome.parseError ?? null);
      if (askOpen) setAskRefusals((n) => n + 1);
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
                const isRunning = running?.s.name === s.name;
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
                          {/* Busy, not disabled, while a switch runs: the focus stays on it. */}
                          <Switch
                            aria-label={`Use ${s.name}`}
                            checked={isRunning ? running.target : s.enabled_for_me}
                            busy={switching}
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
        sending={dialogServer !== null && saveMyValues.busy(dialogServer)}
        switching={switching}
        onType={(f, v) => {
          setTyped((t) => ({ ...t, [f]: v }));
          setNotice(null);
        }}
        onSubmit={submitDialog}
        onRemove={() => dialogServer && saveValues({ name: dialogServer.name, token: null, turnOn })}
        onClose={closeDialog}
      />
      <AskToAddDialog
        open={askOpen}
        text={askText}
        parseError={askError}
        sending={sendAsk.busy(askText)}
        refusals={askRefusals}
        onText={(t) => {
          setAskText(t);
          setAskError(null);
        }}
        onSend={() => void sendAsk.press(askText)}
        onClose={() => {
          setAskError(null);
          setAskOpen(false);
        }}
      />
    </PageFrame>
  );
}
