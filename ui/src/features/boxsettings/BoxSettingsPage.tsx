// Which box this app talks to: unpair it, or switch to one found on the network, a recent one,
// or an address typed by hand.
import { useEffect, useState, type FormEvent } from "react";
import { History, RefreshCw, Server } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { ErrorLine, FailureDetails } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import { boxDisplayHost, boxKey, boxOrigin, boxReachLabel, formatFingerprint, parseBoxAddress } from "@/lib/box";
import {
  boxClear,
  boxCurrent,
  boxEnrol,
  boxFetchCert,
  boxManualAdd,
  boxReconnect,
  boxRecents,
  mdnsBrowse,
  type BoxView,
  type CertInfo,
  type DiscoveredBox,
} from "@/lib/commands/box";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import { cn } from "@/lib/utils";

interface Pending {
  host: string;
  port: number;
  publicHost: string | null;
  name: string | null;
}

export function BoxSettingsPage({ onBoxChange }: { onBoxChange?: (box: BoxView | null) => void }) {
  const [current, setCurrent] = useState<BoxView | null>(null);
  const [recents, setRecents] = useState<BoxView[]>([]);
  const [discovered, setDiscovered] = useState<DiscoveredBox[]>([]);
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  // The page scans as it opens: it shows "Searching…" until that first scan ends.
  const [scanning, setScanning] = useState(true);
  const [busy, setBusy] = useState(false);
  const [unpairing, setUnpairing] = useState(false);
  const [address, setAddress] = useState("");
  // A failure's sentence, with the raw text behind it when the sentence is not that text.
  const [error, setErrorState] = useState<{ text: string; detail?: string } | null>(null);
  const setError = (text: string | null, detail?: string) => setErrorState(text ? { text, detail } : null);
  const [notice, setNotice] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending>({ host: "", port: 443, publicHost: null, name: null });
  const [cert, setCert] = useState<CertInfo | null>(null);

  const scan = async () => {
    setScanning(true);
    setErrorState(null);
    try {
      const found = await mdnsBrowse(3000);
      setDiscovered(found);
      setSelectedKey((sel) => {
        if (found.length === 1) return boxKey(found[0]);
        if (found.length > 1 && sel && !found.some((b) => boxKey(b) === sel)) return null;
        return sel;
      });
    } catch (e) {
      // The native browse reports in its own terms ("Failed to create mDNS daemon: …"); say what
      // it means for the user and keep its words under Details.
      setErrorState({ text: "Could not scan for boxes on this network.", detail: errorMessage(e) });
    } finally {
      setScanning(false);
    }
  };

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const [cur, rec] = await Promise.all([boxCurrent(), boxRecents()]);
        if (!live) return;
        setCurrent(cur);
        setRecents(rec);
      } catch (e) {
        console.error("Failed to load box settings:", e);
      }
      if (live) await scan();
    })();
    return () => {
      live = false;
    };
    // One load and one scan when the page opens.
  }, []);

  const switched = async (box: BoxView) => {
    setCurrent(box);
    onBoxChange?.(box);
    setCert(null);
    setError(null);
    setNotice(`Connected to ${boxDisplayHost(box)}`);
    try {
      setRecents(await boxRecents());
    } catch {
      // the old list stays
    }
  };

  const fetchCert = async (p: Pending) => {
    const c = await boxFetchCert(p.host, p.port);
    setPending(p);
    setCert(c);
  };

  const connect = async (
    host: string,
    port: number,
    preferHttps: boolean,
    publicHost: string | null,
    name: string | null,
  ) => {
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      if (preferHttps || port === 443) {
        await fetchCert({ host, port, publicHost, name });
        return;
      }
      try {
        await switched(await boxManualAdd(host, port, publicHost, name));
        return;
      } catch {
        // Not shown: the certificate of the HTTPS port decides.
      }
      await fetchCert({ host, port: port === 3000 ? 443 : port, publicHost, name });
    } catch (e) {
      setError(errorMessage(e) || "Could not connect to that box.");
    } finally {
      setBusy(false);
    }
  };

  const connectSelected = () => {
    const box = discovered.find((b) => boxKey(b) === selectedKey);
    if (!box || busy) return;
    void connect(box.host, box.port, box.port === 443, box.public_host, box.name);
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (busy || !address.trim()) return;
    const parsed = parseBoxAddress(address);
    if (!parsed.host) {
      setError("Enter an address for your Tavro One.");
      return;
    }
    void connect(parsed.host, parsed.port, parsed.preferHttps, null, null);
  };

  const trust = async () => {
    if (!cert || busy) return;
    setBusy(true);
    setError(null);
    try {
      await switched(await boxEnrol(pending.host, pending.port, cert.sha256_hex, pending.publicHost, pending.name));
    } catch (e) {
      setError(errorMessage(e) || "Could not trust this Tavro One.");
    } finally {
      setBusy(false);
    }
  };

  const reconnect = async (box: BoxView) => {
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      await switched(await boxReconnect(box.host, box.port));
    } catch (e) {
      setError(errorMessage(e) || "Could not reconnect to that box.");
    } finally {
      setBusy(false);
    }
  };

  const unpair = async () => {
    setUnpairing(true);
    setError(null);
    setNotice(null);
    try {
      await boxClear();
      setCurrent(null);
      onBoxChange?.(null);
      setNotice("Tavro One unpaired");
      setRecents(await boxRecents());
    } catch (e) {
      setError(friendlyErrorMessage(errorMessage(e), "Could not unpair this Tavro One."));
    } finally {
      setUnpairing(false);
    }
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
      <div className="page-scroll flex h-full flex-col items-center gap-4">
        <p className="w-full max-w-xl text-sm text-muted-foreground">Confirm this certificate before switching boxes</p>
        <Card className="w-full max-w-xl">
          <CardHeader>
            <CardTitle>Trust this Tavro One?</CardTitle>
            <CardDescription>{boxDisplayHost({ host: pending.host, port: pending.port })}</CardDescription>
          </CardHeader>
          <CardContent className="space-y-3">
            <dl className="space-y-2 text-sm">
              <div>
                <dt className="text-muted-foreground">Subject</dt>
                <dd className="break-all font-medium">{cert.subject}</dd>
              </div>
              <div>
                <dt className="text-muted-foreground">Expires</dt>
                <dd className="font-medium">{cert.not_after}</dd>
              </div>
              <div>
                <dt className="text-muted-foreground">Fingerprint</dt>
                <dd className="break-all font-mono text-xs">{formatFingerprint(cert.sha256_hex)}</dd>
              </div>
            </dl>
            <ErrorLine>{error?.text}</ErrorLine>
            <div className="flex gap-2">
              <Button disabled={busy} onClick={() => void trust()}>
                {busy ? (
                  <>
                    <Spinner /> Connecting…
                  </>
                ) : (
                  "Trust & connect"
                )}
              </Button>
              <Button
                variant="outline"
                disabled={busy}
                onClick={() => {
                  setCert(null);
                  setError(null);
                }}
              >
                Cancel
              </Button>
            </div>
          </CardContent>
        </Card>
      </div>
    );
  }

  const reach = current ? boxReachLabel(current) : null;
  return (
    <div className="flex h-full min-h-0 flex-col gap-4">
      <p className="text-sm text-muted-foreground">Which box this app talks to</p>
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
              disabled={busy || unpairing || scanning}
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
            <Button variant="outline" size="sm" disabled={scanning || busy} onClick={() => void scan()}>
              {scanning ? <Spinner /> : <RefreshCw />}
              {scanning ? "Scanning…" : "Scan"}
            </Button>
          </CardHeader>
          <CardContent className="min-h-0 flex-1 space-y-3 overflow-y-auto">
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
                        onClick={() => setSelectedKey(key)}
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
                <Button size="sm" disabled={!selectedKey || busy || scanning} onClick={connectSelected}>
                  {busy ? (
                    <>
                      <Spinner /> Connecting…
                    </>
                  ) : (
                    "Connect selected"
                  )}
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
          <CardContent className="min-h-0 flex-1 space-y-4 overflow-y-auto">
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
                      disabled={busy || unpairing || scanning}
                      onClick={() => void reconnect(b)}
                    >
                      Connect
                    </Button>
                  </li>
                ))}
              </ul>
            )}
            <form onSubmit={submit} className="space-y-2">
              <Label htmlFor="box-address">Address</Label>
              <Input
                id="box-address"
                placeholder="Enter the Tavro address"
                autoComplete="off"
                value={address}
                disabled={busy}
                onChange={(e) => {
                  setAddress(e.target.value);
                  setError(null);
                }}
              />
              <p className="text-xs text-muted-foreground">
                Port optional. On first HTTPS connect, you may be asked to confirm your Tavro One's certificate once.
              </p>
              <Button type="submit" size="sm" disabled={busy || !address.trim()}>
                {busy ? (
                  <>
                    <Spinner /> Connecting…
                  </>
                ) : (
                  "Connect"
                )}
              </Button>
            </form>
          </CardContent>
        </Card>
      </div>
    </div>
  );
}

export default function BoxSettingsRoute() {
  return <BoxSettingsPage />;
}
