import { useEffect, useReducer, useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";
import * as box from "@/lib/commands/box";
import type { BoxView, CertInfo, DiscoveredBox } from "@/lib/commands/box";
import { CAPABILITIES_KEY } from "@/lib/commands/auth";
import { boxKey, parseBoxAddress } from "@/lib/box";
import { errorMessage } from "@/lib/errors";

/** Where an error belongs: it is shown next to what failed, and focus goes back there. */
export type ErrorPlace = "discovered" | "address" | "recent" | "trust";

interface Pending {
  host: string;
  port: number;
  publicHost: string | null;
  name: string | null;
}

export interface ConnectState {
  scanning: boolean;
  discovered: DiscoveredBox[];
  selectedKey: string | null;
  manualOpen: boolean;
  showAllDiscovered: boolean;
  address: string;
  busy: boolean;
  error: { text: string; place: ErrorPlace } | null;
  /** The last scan's failure, shown in the list of found boxes until the next scan; a failed
   * connect elsewhere does not hide it. `detail` is the native text, kept for the details. */
  scanFailure: { text: string; detail?: string } | null;
  failures: number;
  pending: Pending;
  cert: CertInfo | null;
  recents: BoxView[];
  unreachable: Set<string>;
  probing: boolean;
}

export const initialConnectState: ConnectState = {
  scanning: false,
  discovered: [],
  selectedKey: null,
  manualOpen: false,
  showAllDiscovered: false,
  address: "",
  busy: false,
  error: null,
  scanFailure: null,
  failures: 0,
  pending: { host: "", port: 443, publicHost: null, name: null },
  cert: null,
  recents: [],
  unreachable: new Set(),
  probing: false,
};

export type ConnectAction =
  | { type: "set"; patch: Partial<ConnectState> }
  | { type: "start" }
  | { type: "scanStart" }
  | { type: "scanned"; found: DiscoveredBox[] }
  | { type: "fail"; text: string; place: ErrorPlace; patch?: Partial<ConnectState> }
  | { type: "unreachable"; key: string }
  | { type: "addressChanged"; value: string };

export function connectReducer(s: ConnectState, a: ConnectAction): ConnectState {
  switch (a.type) {
    case "set":
      return { ...s, ...a.patch };
    case "start":
      return { ...s, busy: true, error: null };
    case "scanStart":
      return { ...s, scanning: true, error: null, scanFailure: null };
    case "scanned": {
      const found = a.found;
      let selectedKey = s.selectedKey;
      if (found.length === 1) selectedKey = boxKey(found[0]);
      else if (found.length > 1 && !found.some((b) => boxKey(b) === selectedKey)) selectedKey = null;
      return { ...s, discovered: found, selectedKey };
    }
    case "fail":
      return {
        ...s,
        ...a.patch,
        error: { text: a.text, place: a.place },
        failures: s.failures + 1,
      };
    case "unreachable":
      return { ...s, unreachable: new Set(s.unreachable).add(a.key) };
    case "addressChanged":
      return { ...s, address: a.value, error: null };
  }
}

/** The box connection screen's state machine and its commands; the views only render it. */
export function useConnectFlow(onConnected: (saved: BoxView) => void) {
  const qc = useQueryClient();
  const [state, dispatch] = useReducer(connectReducer, initialConnectState);
  const mounted = useRef(true);

  const safe = (a: ConnectAction) => {
    if (mounted.current) dispatch(a);
  };

  const markStale = () => {
    void qc.invalidateQueries({ queryKey: box.BOX_CURRENT_KEY, exact: true, refetchType: "none" });
    void qc.invalidateQueries({ queryKey: CAPABILITIES_KEY, exact: true, refetchType: "none" });
  };

  const probe = async () => {
    safe({ type: "set", patch: { probing: true } });
    try {
      const answers = await box.boxProbeRecents();
      safe({ type: "set", patch: { unreachable: new Set(answers.filter((a) => !a.reachable).map(boxKey)) } });
    } catch {
      safe({ type: "set", patch: { unreachable: new Set() } });
    } finally {
      safe({ type: "set", patch: { probing: false } });
    }
  };

  const scan = async () => {
    safe({ type: "scanStart" });
    try {
      safe({ type: "scanned", found: await box.mdnsBrowse(1500) });
    } catch (e) {
      // One plain sentence; the native text (often about the system's discovery service) is
      // kept for the details.
      safe({
        type: "set",
        patch: {
          scanFailure: { text: "Could not scan for boxes on this network.", detail: errorMessage(e) || undefined },
        },
      });
    } finally {
      safe({ type: "set", patch: { scanning: false } });
      if (mounted.current) void probe();
    }
  };

  useEffect(() => {
    mounted.current = true;
    const t = setTimeout(() => {
      box
        .boxRecents()
        .then((list) => safe({ type: "set", patch: { recents: list } }))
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

  const finish = (saved: BoxView) => {
    safe({ type: "set", patch: { cert: null } });
    markStale();
    onConnected(saved);
  };

  const connect = async (
    place: ErrorPlace,
    host: string,
    port: number,
    publicHost: string | null,
    name: string | null,
    scheme: string | null,
  ) => {
    dispatch({ type: "start" });
    const target = publicHost ?? host;
    try {
      if (scheme === "http") {
        const saved = await box.boxManualAdd(target, port, publicHost, name, "http");
        if (mounted.current) finish(saved);
        return;
      }
      const info = await box.boxFetchCert(target, port);
      safe({ type: "set", patch: { pending: { host: target, port, publicHost, name }, cert: info } });
    } catch (e) {
      safe({ type: "fail", text: errorMessage(e) || "Could not connect to that box.", place });
    } finally {
      safe({ type: "set", patch: { busy: false } });
    }
  };

  const connectSelected = () => {
    const { busy, selectedKey, discovered } = state;
    if (busy || !selectedKey) return;
    const item = discovered.find((b) => boxKey(b) === selectedKey);
    if (!item) return;
    void connect("discovered", item.host, item.port, item.public_host, item.name, null);
  };

  const submitAddress = () => {
    const trimmed = state.address.trim();
    if (state.busy || trimmed === "") return;
    const parsed = parseBoxAddress(trimmed);
    if (parsed.host === "") {
      dispatch({ type: "fail", text: "Enter an address for your Tavro One.", place: "address" });
      return;
    }
    const scheme = /^http:\/\//i.test(trimmed) ? "http" : null;
    void connect("address", parsed.host, parsed.port, null, null, scheme);
  };

  const trust = async () => {
    const { cert, busy, pending } = state;
    if (!cert || busy) return;
    dispatch({ type: "start" });
    try {
      const saved = await box.boxEnrol(pending.host, pending.port, cert.sha256_hex, pending.publicHost, pending.name);
      if (mounted.current) finish(saved);
    } catch (e) {
      safe({ type: "fail", text: errorMessage(e) || "Could not trust this Tavro One.", place: "trust" });
    } finally {
      safe({ type: "set", patch: { busy: false } });
    }
  };

  const reconnect = async (recent: BoxView) => {
    if (state.busy) return;
    dispatch({ type: "start" });
    try {
      const saved = await box.boxReconnect(recent.host, recent.port);
      if (!mounted.current) return;
      markStale();
      onConnected(saved);
    } catch (e) {
      safe({ type: "unreachable", key: boxKey(recent) });
      safe({ type: "fail", text: errorMessage(e) || "Could not reconnect to that box.", place: "recent" });
    } finally {
      safe({ type: "set", patch: { busy: false } });
    }
  };

  const forget = async (recent: BoxView) => {
    try {
      safe({ type: "set", patch: { recents: await box.boxForgetRecent(recent.host, recent.port) } });
    } catch {
      try {
        safe({ type: "set", patch: { recents: await box.boxRecents() } });
      } catch {
        // the list stays as it was
      }
    }
  };

  return { state, dispatch, scan, connectSelected, submitAddress, trust, reconnect, forget };
}

export type ConnectFlow = ReturnType<typeof useConnectFlow>;
