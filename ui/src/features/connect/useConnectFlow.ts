import { useEffect, useReducer, useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";
import * as box from "@/lib/commands/box";
import type { BoxView } from "@/lib/commands/box";
import { CAPABILITIES_KEY } from "@/lib/commands/auth";
import { boxKey, parseBoxAddress } from "@/lib/box";
import { errorMessage } from "@/lib/errors";
import { connectReducer, initialConnectState, type ConnectAction, type ErrorPlace } from "./connectState";

export type { ConnectState, ErrorPlace } from "./connectState";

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
