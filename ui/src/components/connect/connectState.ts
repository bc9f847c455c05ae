import type { BoxView, CertInfo, DiscoveredBox } from "@/lib/commands/box";
import { boxKey } from "@/lib/box";

/** Where an error belongs: it is shown next to what failed, and focus goes back there. "page" is
 * the box settings page's one line for a failed scan or unpair. */
export type ErrorPlace = "discovered" | "address" | "recent" | "trust" | "page";

export interface Pending {
  host: string;
  port: number;
  publicHost: string | null;
  name: string | null;
}

export interface ConnectState {
  /** The scan at open has not begun yet: the list shows as searching, not as empty. (Whether a
   * scan or a connect runs is the box work's, see useBoxConnect.) */
  opening: boolean;
  discovered: DiscoveredBox[];
  selectedKey: string | null;
  manualOpen: boolean;
  showAllDiscovered: boolean;
  address: string;
  /** `detail` is the native text behind a plain sentence, kept for the details. */
  error: { text: string; place: ErrorPlace; detail?: string } | null;
  /** The success line of the box settings page ("Connected to …", "Tavro One unpaired"). */
  notice: string | null;
  /** The last scan's failure, shown in the list of found boxes until the next scan; a failed
   * connect elsewhere does not hide it. `detail` is the native text, kept for the details. */
  scanFailure: { text: string; detail?: string } | null;
  failures: number;
  pending: Pending;
  cert: CertInfo | null;
  recents: BoxView[];
  /** The box in use, as the box settings page shows it. */
  current: BoxView | null;
  unreachable: Set<string>;
  probing: boolean;
}

// The screen starts its scan as it opens, so it opens as scanning: no "nothing found" flash
// before the first scan has begun.
export const initialConnectState: ConnectState = {
  opening: true,
  discovered: [],
  selectedKey: null,
  manualOpen: false,
  showAllDiscovered: false,
  address: "",
  error: null,
  notice: null,
  scanFailure: null,
  failures: 0,
  pending: { host: "", port: 443, publicHost: null, name: null },
  cert: null,
  recents: [],
  current: null,
  unreachable: new Set(),
  probing: false,
};

export type ConnectAction =
  | { type: "set"; patch: Partial<ConnectState> }
  | { type: "start" }
  | { type: "scanStart" }
  | { type: "scanned"; found: DiscoveredBox[] }
  | { type: "select"; key: string }
  | { type: "openManual" }
  | { type: "fail"; text: string; place: ErrorPlace; detail?: string }
  | { type: "unreachable"; key: string }
  | { type: "addressChanged"; value: string };

export function connectReducer(s: ConnectState, a: ConnectAction): ConnectState {
  switch (a.type) {
    case "set":
      return { ...s, ...a.patch };
    case "start":
      return { ...s, error: null, notice: null };
    case "scanStart":
      return { ...s, error: null, scanFailure: null };
    case "scanned": {
      const found = a.found;
      let selectedKey = s.selectedKey;
      // A lone box is picked for the person, unless they are typing an address instead.
      if (found.length === 1 && !s.manualOpen) selectedKey = boxKey(found[0]);
      else if (found.length > 1 && !found.some((b) => boxKey(b) === selectedKey)) selectedKey = null;
      return { ...s, discovered: found, selectedKey };
    }
    // Picking a found box and typing an address are two ways to connect, and only one of them
    // offers its "Connect" at a time: picking a box closes the address form, opening the form
    // drops the pick. (The flow lets neither happen while a connect runs.)
    case "select":
      return {
        ...s,
        selectedKey: a.key,
        manualOpen: false,
        error: s.error?.place === "address" ? null : s.error,
      };
    case "openManual":
      return { ...s, manualOpen: true, selectedKey: null, error: s.error?.place === "discovered" ? null : s.error };
    case "fail":
      return { ...s, error: { text: a.text, place: a.place, detail: a.detail }, failures: s.failures + 1 };
    case "unreachable":
      return { ...s, unreachable: new Set(s.unreachable).add(a.key) };
    case "addressChanged":
      return { ...s, address: a.value, error: null };
  }
}
