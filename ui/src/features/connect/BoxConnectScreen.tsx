import { useEffect, useRef, useState, type FormEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { ChevronDown, ChevronUp, History, RefreshCw, Server, X } from "lucide-react";
import { BrandHeading } from "@/components/onboarding/BrandHeading";
import { GradientCard } from "@/components/onboarding/GradientCard";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { ErrorLine } from "@/components/ui/notice";
import { Spinner } from "@/components/ui/spinner";
import * as box from "@/lib/commands/box";
import type { BoxView, CertInfo, DiscoveredBox } from "@/lib/commands/box";
import {
  boxDisplayHost,
  boxDisplayName,
  boxKey,
  boxSecondaryLine,
  formatFingerprint,
  parseBoxAddress,
} from "@/lib/box";
import { errorMessage } from "@/lib/errors";
import { cn } from "@/lib/utils";

function SectionLabel({ children }: { children: string }) {
  return <p className="mb-2 text-[11px] font-semibold uppercase tracking-wider text-muted-foreground">{children}</p>;
}

export function DiscoveredBoxItem({
  item,
  selected,
  onSelect,
}: {
  item: DiscoveredBox;
  selected: boolean;
  onSelect: (key: string) => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={() => onSelect(boxKey(item))}
      className={cn(
        "flex w-full cursor-pointer items-center gap-3 rounded-lg border px-3 py-2.5 text-left transition-colors hover:bg-accent",
        selected ? "border-primary bg-accent ring-1 ring-primary" : "border-border",
      )}
    >
      <Server className="size-4 shrink-0 text-muted-foreground" aria-hidden />
      <span className="min-w-0">
        <span className="block truncate text-sm font-medium">{item.name ?? "Tavro One"}</span>
        <span className="block truncate text-xs text-muted-foreground">
          {boxDisplayHost(item)}
          {item.public_host ? ` · ${item.public_host}` : ""}
        </span>
      </span>
    </button>
  );
}

export function BoxConnectScreen({ onConnected }: { onConnected: (box: BoxView) => void }) {
  const qc = useQueryClient();
  const [scanning, setScanning] = useState(false);
  const [discovered, setDiscovered] = useState<DiscoveredBox[]>([]);
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [manualOpen, setManualOpen] = useState(false);
  const [showAllDiscovered, setShowAllDiscovered] = useState(false);
  const [address, setAddress] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [pending, setPending] = useState<{
    host: string;
    port: number;
    publicHost: string | null;
    name: string | null;
  }>({
    host: "",
    port: 443,
    publicHost: null,
    name: null,
  });
  const [cert, setCert] = useState<CertInfo | null>(null);
  const [recents, setRecents] = useState<BoxView[]>([]);
  const [unreachable, setUnreachable] = useState<Set<string>>(new Set());
  const [probing, setProbing] = useState(false);
  const addressRef = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  const selectedRef = useRef<string | null>(null);
  // eslint-disable-next-line react-hooks/refs -- replaced by the flow reducer
  selectedRef.current = selectedKey;

  const markStale = () => {
    void qc.invalidateQueries({ queryKey: ["box", "current"], exact: true, refetchType: "none" });
    void qc.invalidateQueries({ queryKey: ["capabilities"], exact: true, refetchType: "none" });
  };

  const probe = async () => {
    setProbing(true);
    try {
      const answers = await box.boxProbeRecents();
      if (!mounted.current) return;
      setUnreachable(new Set(answers.filter((a) => !a.reachable).map(boxKey)));
    } catch {
      if (mounted.current) setUnreachable(new Set());
    } finally {
      if (mounted.current) setProbing(false);
    }
  };

  const scan = async () => {
    setScanning(true);
    setError(null);
    try {
      const found = await box.mdnsBrowse(1500);
      if (!mounted.current) return;
      setDiscovered(found);
      if (found.length === 1) setSelectedKey(boxKey(found[0]));
      else if (found.length > 1 && !found.some((b) => boxKey(b) === selectedRef.current)) setSelectedKey(null);
    } catch (e) {
      if (mounted.current) setError(errorMessage(e) || "Could not scan for boxes on this network.");
    } finally {
      if (mounted.current) {
        setScanning(false);
        void probe();
      }
    }
  };

  useEffect(() => {
    mounted.current = true;
    const t = setTimeout(() => {
      box
        .boxRecents()
        .then((list) => mounted.current && setRecents(list))
        .catch(() => {});
      void scan();
    }, 0);
    return () => {
      mounted.current = false;
      clearTimeout(t);
    };
    // The screen scans once by itself, at start.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (manualOpen) addressRef.current?.focus();
  }, [manualOpen]);

  const finish = (saved: BoxView) => {
    setCert(null);
    markStale();
    onConnected(saved);
  };

  const connect = async (
    host: string,
    port: number,
    publicHost: string | null,
    name: string | null,
    scheme: string | null,
  ) => {
    setBusy(true);
    setError(null);
    const target = publicHost ?? host;
    try {
      if (scheme === "http") {
        const saved = await box.boxManualAdd(target, port, publicHost, name, "http");
        if (mounted.current) finish(saved);
        return;
      }
      const info = await box.boxFetchCert(target, port);
      if (!mounted.current) return;
      setPending({ host: target, port, publicHost, name });
      setCert(info);
    } catch (e) {
      if (mounted.current) setError(errorMessage(e) || "Could not connect to that box.");
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const connectSelected = () => {
    if (busy || !selectedKey) return;
    const item = discovered.find((b) => boxKey(b) === selectedKey);
    if (!item) return;
    void connect(item.host, item.port, item.public_host, item.name, null);
  };

  const submitAddress = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = address.trim();
    if (busy || trimmed === "") return;
    const parsed = parseBoxAddress(trimmed);
    if (parsed.host === "") {
      setError("Enter an address for your Tavro One.");
      return;
    }
    const scheme = /^http:\/\//i.test(trimmed) ? "http" : null;
    void connect(parsed.host, parsed.port, null, null, scheme);
  };

  const trust = async () => {
    if (!cert || busy) return;
    setBusy(true);
    setError(null);
    try {
      const saved = await box.boxEnrol(pending.host, pending.port, cert.sha256_hex, pending.publicHost, pending.name);
      if (mounted.current) finish(saved);
    } catch (e) {
      if (mounted.current) setError(errorMessage(e) || "Could not trust this Tavro One.");
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const reconnect = async (recent: BoxView) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const saved = await box.boxReconnect(recent.host, recent.port);
      if (!mounted.current) return;
      markStale();
      onConnected(saved);
    } catch (e) {
      if (!mounted.current) return;
      setUnreachable((prev) => new Set(prev).add(boxKey(recent)));
      setError(errorMessage(e) || "Could not reconnect to that box.");
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const forget = async (recent: BoxView) => {
    try {
      const list = await box.boxForgetRecent(recent.host, recent.port);
      if (mounted.current) setRecents(list);
    } catch {
      try {
        const list = await box.boxRecents();
        if (mounted.current) setRecents(list);
      } catch {
        // the list stays as it was
      }
    }
  };

  if (cert) {
    return (
      <div>
        <BrandHeading
          title="Trust this Tavro One?"
          subtitle={boxDisplayHost({ host: pending.host, port: pending.port })}
        />
        <GradientCard className="space-y-5">
          <dl className="space-y-3 rounded-lg border bg-muted/40 p-4 text-sm">
            <div>
              <dt className="text-xs font-medium text-muted-foreground">Subject</dt>
              <dd className="break-words">{cert.subject}</dd>
            </div>
            <div>
              <dt className="text-xs font-medium text-muted-foreground">Expires</dt>
              <dd>{cert.not_after}</dd>
            </div>
            <div>
              <dt className="text-xs font-medium text-muted-foreground">Fingerprint</dt>
              <dd className="break-all font-mono text-xs leading-relaxed" data-testid="fingerprint">
                {formatFingerprint(cert.sha256_hex)}
              </dd>
            </div>
          </dl>
          <ErrorLine>{error}</ErrorLine>
          <div className="flex flex-col gap-2">
            <Button onClick={() => void trust()} disabled={busy}>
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
              Back
            </Button>
          </div>
        </GradientCard>
      </div>
    );
  }

  const visible = showAllDiscovered ? discovered : discovered.slice(0, 3);
  const hiddenCount = discovered.length - 3;

  return (
    <div>
      <BrandHeading title="Connect to your Tavro One" subtitle="We'll find it on your network." />
      <GradientCard className="space-y-5">
        <section aria-label="Boxes on this network">
          {recents.length > 0 && <SectionLabel>On this network</SectionLabel>}
          {scanning && discovered.length === 0 ? (
            <div className="flex items-center justify-center gap-2 rounded-lg border border-dashed px-4 py-6 text-sm text-muted-foreground">
              <Spinner /> Searching for boxes…
            </div>
          ) : discovered.length === 0 ? (
            <div className="rounded-lg border border-dashed px-4 py-5 text-center text-sm text-muted-foreground">
              <p>No Tavro Ones found on this network.</p>
              <p>Try scanning again, or enter an address below.</p>
            </div>
          ) : (
            <div className="space-y-2">
              {visible.map((item) => (
                <DiscoveredBoxItem
                  key={boxKey(item)}
                  item={item}
                  selected={selectedKey === boxKey(item)}
                  onSelect={setSelectedKey}
                />
              ))}
              {hiddenCount > 0 && (
                <button
                  type="button"
                  className="flex w-full cursor-pointer items-center justify-center gap-1 rounded-md py-1.5 text-xs text-muted-foreground hover:text-foreground"
                  aria-expanded={showAllDiscovered}
                  onClick={() => setShowAllDiscovered((v) => !v)}
                >
                  {showAllDiscovered ? (
                    <>
                      Show fewer <ChevronUp className="size-3.5" />
                    </>
                  ) : (
                    <>
                      More networks ({hiddenCount}) <ChevronDown className="size-3.5" />
                    </>
                  )}
                </button>
              )}
            </div>
          )}
        </section>

        <div className="flex flex-col gap-2">
          <Button variant="outline" onClick={() => void scan()} disabled={scanning || busy}>
            {scanning ? (
              <>
                <Spinner /> Scanning…
              </>
            ) : (
              <>
                <RefreshCw /> Scan again
              </>
            )}
          </Button>
          {discovered.length > 0 && (
            <Button onClick={connectSelected} disabled={!selectedKey || busy || scanning}>
              {busy ? (
                <>
                  <Spinner /> Connecting…
                </>
              ) : (
                "Connect"
              )}
            </Button>
          )}
        </div>

        {recents.length > 0 && (
          <section aria-label="Recently connected">
            <SectionLabel>Recently connected</SectionLabel>
            {probing && (
              <p className="mb-2 flex items-center gap-2 text-xs text-muted-foreground">
                <Spinner className="size-3" /> Checking which ones you can open…
              </p>
            )}
            <ul className="space-y-2">
              {recents.map((recent) => {
                const key = boxKey(recent);
                const down = unreachable.has(key);
                const second = down ? "Cannot reach this Tavro One" : boxSecondaryLine(recent);
                return (
                  <li key={key} className="group relative">
                    <button
                      type="button"
                      disabled={busy || down}
                      onClick={() => void reconnect(recent)}
                      className="flex w-full cursor-pointer items-center gap-3 rounded-lg border px-3 py-2.5 pr-10 text-left transition-colors hover:bg-accent disabled:cursor-not-allowed disabled:opacity-60"
                    >
                      <History className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                      <span className="min-w-0">
                        <span className="block truncate text-sm font-medium">{boxDisplayName(recent)}</span>
                        {second && (
                          <span
                            className={cn(
                              "block truncate text-xs",
                              down ? "text-destructive" : "text-muted-foreground",
                            )}
                          >
                            {second}
                          </span>
                        )}
                      </span>
                    </button>
                    <button
                      type="button"
                      aria-label={`Remove ${recent.name ?? "Tavro One"} from recents`}
                      onClick={(e) => {
                        e.stopPropagation();
                        void forget(recent);
                      }}
                      className="absolute right-2 top-1/2 -translate-y-1/2 cursor-pointer rounded-md p-1 text-muted-foreground opacity-0 transition-opacity hover:bg-muted hover:text-foreground focus-visible:opacity-100 group-hover:opacity-100"
                    >
                      <X className="size-3.5" />
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        )}

        <div className="flex items-center gap-3 text-[11px] font-semibold uppercase tracking-wider text-muted-foreground">
          <span className="h-px flex-1 bg-border" />
          Can't find it?
          <span className="h-px flex-1 bg-border" />
        </div>

        {manualOpen ? (
          <form onSubmit={submitAddress} className="space-y-2">
            <Label htmlFor="box-address">Address</Label>
            <Input
              id="box-address"
              ref={addressRef}
              placeholder="Enter the Tavro address"
              autoComplete="off"
              disabled={busy}
              value={address}
              onChange={(e) => {
                setAddress(e.target.value);
                setError(null);
              }}
            />
            <Button type="submit" className="w-full" disabled={busy || address.trim() === ""}>
              {busy ? (
                <>
                  <Spinner /> Connecting…
                </>
              ) : (
                "Connect"
              )}
            </Button>
          </form>
        ) : (
          <div className="text-center">
            <Button variant="link" disabled={busy} onClick={() => setManualOpen(true)}>
              Enter address manually
            </Button>
          </div>
        )}

        <ErrorLine>{error}</ErrorLine>
      </GradientCard>
    </div>
  );
}
