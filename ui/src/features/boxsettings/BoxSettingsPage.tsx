// Which box this app talks to: unpair it, or switch to one found on the network, a recent one,
// or an address typed by hand.
import { History, RefreshCw, Server } from "lucide-react";
import { BoxAddressForm, BoxAddressInput } from "@/components/connect/BoxAddressForm";
import { CertificateCard } from "@/components/connect/CertificateCard";
import { BOX_UNPAIR_KEY, useBoxConnect } from "@/components/connect/useBoxConnect";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { FailureDetails } from "@/components/ui/notice";
import { PageFrame } from "@/components/console/PageFrame";
import { PageHeader } from "@/components/ui/page-header";
import { BusyLabel, Spinner } from "@/components/ui/spinner";
import { boxDisplayHost, boxKey, boxOrigin, boxReachLabel } from "@/lib/box";
import { boxClear, boxRecents, type BoxView } from "@/lib/commands/box";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import { cn } from "@/lib/utils";
import { useWork } from "@/hooks/useWork";
import { useWorkEnds } from "@/hooks/useWorkEnds";

const unpairFailure = (e: unknown) => friendlyErrorMessage(errorMessage(e), "Could not unpair this Tavro One.");

export function BoxSettingsPage({ onBoxChange }: { onBoxChange?: (box: BoxView | null) => void }) {
  const flow = useBoxConnect("switch", (saved) => onBoxChange?.(saved));
  const { state, dispatch, busy, scanning } = flow;
  const { current, recents, discovered, selectedKey, address, error, notice, cert, pending } = state;
  const set = (patch: Partial<typeof state>) => dispatch({ type: "set", patch });

  const unpairWork = useWork({
    key: BOX_UNPAIR_KEY,
    run: boxClear,
    failed: (e) => unpairFailure(e),
  });
  const unpairing = unpairWork.busy();
  // The page shows how an unpair ended, pressed here or before the page was left.
  useWorkEnds(BOX_UNPAIR_KEY, {
    onSuccess: () => {
      set({ current: null, notice: "Tavro One unpaired" });
      onBoxChange?.(null);
      boxRecents().then(
        (recents) => set({ recents }),
        () => {},
      );
    },
    onError: (e) => dispatch({ type: "fail", text: unpairFailure(e), place: "page" }),
  });
  const unpair = () => {
    if (unpairWork.press()) set({ error: null, notice: null });
  };

  const messageLine = error ? (
    <div role="alert" className="text-sm text-destructive">
      <p>{error.text}</p>
      <FailureDetails detail={error.detail} className="mt-1 text-muted-foreground" />
    </div>
  ) : notice ? (
    <p role="status" className="text-sm text-muted-foreground">
      {notice}
    </p>
  ) : null;

  if (cert) {
    return (
      <PageFrame scroll>
        <PageHeader title="Confirm this certificate before switching boxes" />
        <Card className="w-full max-w-xl">
          <CardHeader>
            <CardTitle>Trust this Tavro One?</CardTitle>
            <CardDescription>{boxDisplayHost({ host: pending.host, port: pending.port })}</CardDescription>
          </CardHeader>
          <CardContent>
            <CertificateCard flow={flow} cert={cert} backLabel="Cancel" />
          </CardContent>
        </Card>
      </PageFrame>
    );
  }

  const reach = current ? boxReachLabel(current) : null;
  return (
    <PageFrame scroll fill>
      <PageHeader title="Which box this app talks to" />
      <div className="flex items-center gap-3 rounded-xl border px-4 py-3">
        <Server className="size-4 shrink-0 text-muted-foreground" aria-hidden />
        {current ? (
          <>
            <span className="text-sm">Connected ·</span>
            <span className="truncate text-sm font-medium" title={boxOrigin(current)}>
              {boxDisplayHost(current)}
            </span>
            {reach && <span className="rounded-full border px-2 py-0.5 text-xs">{reach}</span>}
            {current.pinned && <span className="rounded-full bg-secondary px-2 py-0.5 text-xs">Trusted</span>}
            <Button
              variant="outline"
              size="sm"
              className="ml-auto"
              busy={unpairing}
              disabled={busy || scanning}
              onClick={() => void unpair()}
            >
              {unpairing ? "Unpairing…" : "Unpair"}
            </Button>
          </>
        ) : (
          <span className="text-sm">No Tavro One connected</span>
        )}
      </div>
      {messageLine}
      <div className="grid min-h-0 flex-1 gap-4 md:grid-cols-2">
        <Card className="flex min-h-0 flex-col">
          <CardHeader className="flex-row items-start justify-between">
            <div className="space-y-1.5">
              <CardTitle>On this network</CardTitle>
              <CardDescription>Boxes found via mDNS</CardDescription>
            </div>
            <Button variant="outline" size="sm" busy={scanning} disabled={busy} onClick={() => void flow.scan()}>
              {scanning ? <Spinner /> : <RefreshCw />}
              {scanning ? "Scanning…" : "Scan"}
            </Button>
          </CardHeader>
          {/* Room at the scroll area's top for the first row's focus ring. */}
          <CardContent className="min-h-0 flex-1 space-y-3 overflow-y-auto pt-1">
            {discovered.length === 0 ? (
              scanning ? (
                <p className="flex items-center gap-2 text-sm text-muted-foreground">
                  <Spinner /> Searching…
                </p>
              ) : (
                <p className="text-sm text-muted-foreground">
                  No Tavro Ones found. Try Scan, or use an address on the right.
                </p>
              )
            ) : (
              <>
                <div role="radiogroup" aria-label="Boxes on this network" className="space-y-1.5">
                  {discovered.map((b) => {
                    const key = boxKey(b);
                    const selected = key === selectedKey;
                    return (
                      <button
                        key={key}
                        type="button"
                        role="radio"
                        aria-checked={selected}
                        onClick={() => set({ selectedKey: key })}
                        className={cn(
                          "flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left transition-colors hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
                          selected && "border-foreground bg-accent",
                        )}
                      >
                        <Server className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                        <span className="min-w-0">
                          <span className="block truncate text-sm font-medium">{b.name ?? "Tavro One"}</span>
                          <span className="block truncate text-xs text-muted-foreground">
                            {boxDisplayHost(b)}
                            {b.public_host ? ` · ${b.public_host}` : ""}
                          </span>
                        </span>
                      </button>
                    );
                  })}
                </div>
                <Button size="sm" busy={busy} disabled={!selectedKey || scanning} onClick={flow.connectSelected}>
                  <BusyLabel busy={busy} busyText="Connecting…">
                    Connect selected
                  </BusyLabel>
                </Button>
              </>
            )}
          </CardContent>
        </Card>
        <Card className="flex min-h-0 flex-col">
          <CardHeader>
            <CardTitle>Reconnect or enter address</CardTitle>
            <CardDescription>Recent boxes and manual connect</CardDescription>
          </CardHeader>
          <CardContent className="min-h-0 flex-1 space-y-4 overflow-y-auto pt-1">
            {recents.length > 0 && (
              <ul className="space-y-1.5">
                {recents.map((b) => (
                  <li key={boxKey(b)} className="flex items-center gap-3 rounded-lg border px-3 py-2">
                    <History className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-sm font-medium">{b.name ?? "Tavro One"}</span>
                      <span className="block truncate text-xs text-muted-foreground">{boxDisplayHost(b)}</span>
                    </span>
                    <Button
                      variant="outline"
                      size="sm"
                      busy={busy}
                      disabled={unpairing || scanning}
                      onClick={() => void flow.reconnect(b)}
                    >
                      Connect
                    </Button>
                  </li>
                ))}
              </ul>
            )}
            <BoxAddressForm flow={flow}>
              <BoxAddressInput flow={flow} />
              <p className="text-xs text-muted-foreground">
                Port optional. On first HTTPS connect, you may be asked to confirm your Tavro One's certificate once.
              </p>
              <Button type="submit" size="sm" busy={busy} disabled={!address.trim()}>
                <BusyLabel busy={busy} busyText="Connecting…">
                  Connect
                </BusyLabel>
              </Button>
            </BoxAddressForm>
          </CardContent>
        </Card>
      </div>
    </PageFrame>
  );
}

export default function BoxSettingsRoute() {
  return <BoxSettingsPage />;
}
