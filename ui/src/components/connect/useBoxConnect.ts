import { useEffect, useReducer, useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";
import * as box from "@/lib/commands/box";
import type { BoxView, CertInfo, DiscoveredBox } from "@/lib/commands/box";
import { CAPABILITIES_KEY } from "@/lib/commands/auth";
import { boxDisplayHost, boxKey, parseBoxAddress } from "@/lib/box";
import { errorMessage } from "@/lib/errors";
import { useWork } from "@/hooks/useWork";
import { runningWork, workRuns } from "@/lib/work";
import {
  connectReducer,
  initialConnectState,
  type ConnectAction,
  type ConnectState,
  type ErrorPlace,
  type Pending,
} from "./connectState";

export type { ConnectState, ErrorPlace } from "./connectState";

/** A box to open: found on the network or typed by hand. */
interface Target {
  host: string;
  port: number;
  publicHost: string | null;
  name: string | null;
  /** "https://" was typed, or a found box listens on 443. */
  preferHttps: boolean;
  /** "http://" was typed. */
  plainHttp: boolean;
}

type Opened = { saved: BoxView } | { pending: Pending; cert: CertInfo };

/**
 * The two screens that connect a box. "first" is the connection screen before any box is saved:
 * it connects through a found box's public host, asks for plain HTTP only when "http://" was
 * typed, shows every other box's certificate, and tells which recent boxes answer. "switch" is the
 * box settings page: it first tries a box without a pinned fingerprint unless HTTPS is clear, and
 * falls back to the certificate; it shows the box in use and says what changed.
 */
export type ConnectMode = "first" | "switch";

const openFirst = async (t: Target): Promise<Opened> => {
  const host = t.publicHost ?? t.host;
  if (t.plainHttp) return { saved: await box.boxManualAdd(host, t.port, t.publicHost, t.name, "http") };
  const pending = { host, port: t.port, publicHost: t.publicHost, name: t.name };
  return { pending, cert: await box.boxFetchCert(host, t.port) };
};

const openSwitch = async (t: Target): Promise<Opened> => {
  let port = t.port;
  if (!t.preferHttps && port !== 443) {
    try {
      return { saved: await box.boxManualAdd(t.host, port, t.publicHost, t.name) };
    } catch {
      // Not shown: the certificate of the HTTPS port decides.
    }
    if (port === 3000) port = 443;
  }
  const pending = { host: t.host, port, publicHost: t.publicHost, name: t.name };
  return { pending, cert: await box.boxFetchCert(t.host, port) };
};

const RULES = {
  first: { scanMs: 1500, probe: true, open: openFirst },
  switch: { scanMs: 3000, probe: false, open: openSwitch },
} as const;

const SCAN_FAILED = "Could not scan for boxes on this network.";

// The box work, by key, shared by both screens: one connect, trust or reconnect at a time (every
// "Connect" is busy while any runs), one scan, one unpair.
export const BOX_CONNECT_KEY = ["box", "connect"] as const;
export const BOX_SCAN_KEY = ["box", "scan"] as const;
export const BOX_UNPAIR_KEY = ["box", "unpair"] as const;

/** A connect, trust or reconnect: the box commands and what follows them on the page. */
type Job = () => Promise<void>;

/**
 * Finding, opening and trusting a box: the state machine and its commands; the views only render
 * it. `onSaved` gets the box that is saved now.
 */
export function useBoxConnect(mode: ConnectMode, onSaved: (saved: BoxView) => void) {
  const rules = RULES[mode];
  const qc = useQueryClient();
  const [state, dispatch] = useReducer(connectReducer, initialConnectState);
  const mounted = useRef(true);
  const scanWork = useWork({ key: BOX_SCAN_KEY, run: (ms: number) => box.mdnsBrowse(ms) });
  const connectWork = useWork({ key: BOX_CONNECT_KEY, run: (job: Job) => job() });
  // A connect, trust or reconnect runs, pressed here or on a page left meanwhile (the work above
  // draws the screen again as one starts and ends).
  const busy = workRuns(qc, BOX_CONNECT_KEY);
  const scanning = state.opening || scanWork.busy(rules.scanMs);

  const safe = (a: ConnectAction) => {
    if (mounted.current) dispatch(a);
  };
  const set = (patch: Partial<ConnectState>) => safe({ type: "set", patch });

  const probe = async () => {
    set({ probing: true });
    try {
      const answers = await box.boxProbeRecents();
      set({ unreachable: new Set(answers.filter((a) => !a.reachable).map(boxKey)) });
    } catch {
      set({ unreachable: new Set() });
    } finally {
      set({ probing: false });
    }
  };

  /**
   * A scan; none starts while one runs. The scan at open takes a running one (the page was left
   * and opened again meanwhile) as its own, so the box is browsed once and its answer shows here.
   */
  const scan = async (atOpen = false) => {
    const found = scanWork.press(rules.scanMs) ?? (atOpen ? runningWork<DiscoveredBox[]>(qc, BOX_SCAN_KEY) : null);
    if (atOpen) set({ opening: false });
    if (!found) return;
    safe({ type: "scanStart" });
    try {
      safe({ type: "scanned", found: await found });
    } catch (e) {
      // One plain sentence; the native text (often about the system's discovery service) is
      // kept for the details.
      const detail = errorMessage(e) || undefined;
      if (mode === "first") set({ scanFailure: { text: SCAN_FAILED, detail } });
      else safe({ type: "fail", text: SCAN_FAILED, detail, place: "page" });
    } finally {
      if (rules.probe && mounted.current) void probe();
    }
  };

  // The connection screen lists its recents while it scans; the settings page shows the box in
  // use and its recents first, then scans (a failed load only reaches the console).
  const load = async () => {
    if (mode === "first") {
      box
        .boxRecents()
        .then((recents) => set({ recents }))
        .catch(() => {});
      return;
    }
    try {
      const [current, recents] = await Promise.all([box.boxCurrent(), box.boxRecents()]);
      set({ current, recents });
    } catch (e) {
      console.error("Failed to load box settings:", e);
    }
  };

  useEffect(() => {
    mounted.current = true;
    const t = setTimeout(() => {
      void load().then(() => {
        if (mounted.current) void scan(true);
      });
      // A connect or unpair that a page left behind changes the box and its recents: read them
      // again when it ends.
      for (const key of [BOX_CONNECT_KEY, BOX_UNPAIR_KEY])
        void runningWork(qc, key)
          ?.catch(() => {})
          .then(() => {
            if (mounted.current) void load();
          });
    }, 0);
    return () => {
      mounted.current = false;
      clearTimeout(t);
    };
    // One load and one scan by itself, at start.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const finish = async (saved: BoxView) => {
    set({ cert: null, error: null });
    if (mode === "first") {
      // The gate reads the saved box and the box's sign-in capabilities again.
      void qc.invalidateQueries({ queryKey: box.BOX_CURRENT_KEY, exact: true, refetchType: "none" });
      void qc.invalidateQueries({ queryKey: CAPABILITIES_KEY, exact: true, refetchType: "none" });
      onSaved(saved);
      return;
    }
    set({ current: saved, notice: `Connected to ${boxDisplayHost(saved)}` });
    onSaved(saved);
    try {
      set({ recents: await box.boxRecents() });
    } catch {
      // the old list stays
    }
  };

  /**
   * Runs one connect, trust or reconnect, its failure shown at `place`: one at a time, wherever
   * it was started (a press while one runs does nothing).
   */
  const run = async (place: ErrorPlace, fallback: string, job: Job, onFail?: () => void) => {
    const done = connectWork.press(job);
    if (!done) return;
    dispatch({ type: "start" });
    try {
      await done;
    } catch (e) {
      onFail?.();
      safe({ type: "fail", text: errorMessage(e) || fallback, place });
    }
  };

  const connect = (place: ErrorPlace, target: Target) =>
    run(place, "Could not connect to that box.", async () => {
      const opened = await rules.open(target);
      if (!mounted.current) return;
      if ("saved" in opened) await finish(opened.saved);
      else set({ pending: opened.pending, cert: opened.cert });
    });

  const connectSelected = () => {
    const { selectedKey, discovered } = state;
    if (busy || !selectedKey) return;
    const item = discovered.find((b) => boxKey(b) === selectedKey);
    if (!item) return;
    void connect("discovered", {
      host: item.host,
      port: item.port,
      publicHost: item.public_host,
      name: item.name,
      preferHttps: item.port === 443,
      plainHttp: false,
    });
  };

  const submitAddress = () => {
    const trimmed = state.address.trim();
    if (busy || trimmed === "") return;
    const parsed = parseBoxAddress(trimmed);
    if (parsed.host === "") {
      dispatch({ type: "fail", text: "Enter an address for your Tavro One.", place: "address" });
      return;
    }
    void connect("address", {
      host: parsed.host,
      port: parsed.port,
      publicHost: null,
      name: null,
      preferHttps: parsed.preferHttps,
      // The settings page never asks for plain HTTP.
      plainHttp: mode === "first" && /^http:\/\//i.test(trimmed),
    });
  };

  const trust = async () => {
    const { cert, pending } = state;
    if (!cert || busy) return;
    await run("trust", "Could not trust this Tavro One.", async () => {
      const saved = await box.boxEnrol(pending.host, pending.port, cert.sha256_hex, pending.publicHost, pending.name);
      if (mounted.current) await finish(saved);
    });
  };

  const reconnect = async (recent: BoxView) => {
    if (busy) return;
    await run(
      "recent",
      "Could not reconnect to that box.",
      async () => {
        const saved = await box.boxReconnect(recent.host, recent.port);
        if (mounted.current) await finish(saved);
      },
      () => safe({ type: "unreachable", key: boxKey(recent) }),
    );
  };

  /** Answers whether the box forgot it. */
  const forget = async (recent: BoxView): Promise<boolean> => {
    try {
      set({ recents: await box.boxForgetRecent(recent.host, recent.port) });
      return true;
    } catch {
      try {
        set({ recents: await box.boxRecents() });
      } catch {
        // the list stays as it was
      }
      return false;
    }
  };

  // Choosing another way to connect waits until the connect that runs has ended.
  const select = (key: string) => {
    if (!busy) dispatch({ type: "select", key });
  };
  const openManual = () => {
    if (!busy) dispatch({ type: "openManual" });
  };

  return {
    state,
    dispatch,
    busy,
    scanning,
    scan: () => scan(),
    select,
    openManual,
    connectSelected,
    submitAddress,
    trust,
    reconnect,
    forget,
  };
}

export type BoxConnectFlow = ReturnType<typeof useBoxConnect>;
