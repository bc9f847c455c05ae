import { queryOptions } from "@tanstack/react-query";
import { call, callOr } from "./call";

export interface BoxView {
  name: string | null;
  host: string;
  port: number;
  scheme: string;
  pinned: boolean;
  lan_host: string | null;
  public_host: string | null;
}

export interface CertInfo {
  sha256_hex: string;
  subject: string;
  not_after: string;
}

export interface DiscoveredBox {
  name: string | null;
  host: string;
  port: number;
  public_host: string | null;
}

export interface RecentProbe {
  host: string;
  port: number;
  reachable: boolean;
}

export interface BoxVersionView {
  backend_version?: string;
  os_version?: string;
  min_app_version?: unknown;
  enforcement?: unknown;
}

const opt = <T>(v: T | null | undefined) => (v === undefined ? null : v);

export const boxCurrent = () => call<BoxView | null>("box_current");
export const boxRecents = () => call<BoxView[]>("box_recents");
export const boxProbeRecents = () => call<RecentProbe[]>("box_probe_recents");
export const boxReconnect = (host: string, port: number) => call<BoxView>("box_reconnect", { host, port });
export const boxFetchCert = (host: string, port: number) => call<CertInfo>("box_fetch_cert", { host, port });
export const boxEnrol = (
  host: string,
  port: number,
  expectedSha256: string,
  publicHost?: string | null,
  name?: string | null,
) => call<BoxView>("box_enrol", { host, port, expectedSha256, publicHost: opt(publicHost), name: opt(name) });
export const boxManualAdd = (
  host: string,
  port: number,
  publicHost?: string | null,
  name?: string | null,
  scheme?: string | null,
) => call<BoxView>("box_manual_add", { host, port, publicHost: opt(publicHost), name: opt(name), scheme: opt(scheme) });
export const boxForgetRecent = (host: string, port: number) => call<BoxView[]>("box_forget_recent", { host, port });
export const boxClear = () => call<null>("box_clear");
export const mdnsBrowse = (timeoutMs: number) => call<DiscoveredBox[]>("mdns_browse", { timeoutMs });
export const boxMetaVersion = () => callOr<BoxVersionView | null>("box_meta_version", null);

// Query options sit next to their commands; screens use these, never literal keys.

/** The saved box, `box_current`; a failed read keeps the entry's previous value. */
export const BOX_CURRENT_KEY = ["box", "current"] as const;
export const boxCurrentQuery = queryOptions({ queryKey: BOX_CURRENT_KEY, queryFn: boxCurrent });
/** The same entry as the start-up gate reads it: a failed read counts as no box. */
export const boxCurrentOrNullQuery = queryOptions({
  queryKey: BOX_CURRENT_KEY,
  queryFn: async () => {
    try {
      return await boxCurrent();
    } catch {
      return null;
    }
  },
});

/** The box's version information; never fails (null), fresh for a minute, never retried. */
export const META_VERSION_KEY = ["box", "meta-version"] as const;
export const boxMetaVersionQuery = queryOptions({
  queryKey: META_VERSION_KEY,
  queryFn: boxMetaVersion,
  staleTime: 60_000,
  retry: false,
});
