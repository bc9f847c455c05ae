// The frame of every signed-in page: title bar with the badges, the sidebar, the page, the
// settings dialog and the lost-connection banner.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useRouterState } from "@tanstack/react-router";
import { Menu } from "lucide-react";
import { giveFocusBack } from "@/lib/focus";
import { invoke, listen } from "@/lib/ipc";
import { cn } from "@/lib/utils";
import { useChatThreads } from "@/providers/chat/ChatProvider";
import { Sidebar } from "@/features/sidebar/Sidebar";
import { SettingsDialog, type SettingsTab } from "@/features/settings/SettingsDialog";
import { ConnectionBadge, ConnectionLostBanner } from "./ConnectionStatus";
import { landOnPage } from "./pageFocus";

const SELF_SCROLLING = ["/me/api-keys", "/me/api-playground", "/me/profile", "/settings/box", "/files"];
// In a narrow window the menu button's icon lines up with the page's content below it: the
// panel's margin (0.5rem), its border (1px) and padding (1.5rem), less the button's own padding.
const MENU_INSET = "calc(2rem + 1px - 0.375rem)";
const under = (path: string, route: string) => path === route || path.startsWith(route + "/");

function useWide(): boolean {
  const query = "(min-width: 1024px)";
  const [wide, setWide] = useState(() => window.matchMedia?.(query).matches ?? true);
  useEffect(() => {
    const mq = window.matchMedia?.(query);
    if (!mq) return;
    const on = () => setWide(mq.matches);
    mq.addEventListener("change", on);
    return () => mq.removeEventListener("change", on);
  }, []);
  return wide;
}

function useFullscreen(): boolean {
  const [fullscreen, setFullscreen] = useState(false);
  useEffect(() => {
    let live = true;
    const read = () =>
      invoke<boolean>("plugin:window|is_fullscreen").then(
        (v) => live && setFullscreen(v === true),
        () => {},
      );
    void read();
    window.addEventListener("resize", read);
    return () => {
      live = false;
      window.removeEventListener("resize", read);
    };
  }, []);
  return fullscreen;
}

export interface AppShellProps {
  children: ReactNode;
  /** The update badge of the title bar. */
  updateBadge?: ReactNode;
  /** The update rows of the settings dialog's about tab. */
  updateRows?: ReactNode;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * The narrow window's sidebar: a panel over a dimmed page that holds the focus while it is open
 * (the page behind is inert), wraps Tab round its controls and closes on Escape or a click on
 * the dimmed page.
 */
function SidebarDrawer({
  onClose,
  children,
}: {
  onClose: (how: DrawerClose) => void;
  children: (close: (how: DrawerClose) => void) => ReactNode;
}) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    panel.current?.querySelector<HTMLElement>(FOCUSABLE)?.focus();
  }, []);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      onClose("dismiss");
      return;
    }
    if (e.key !== "Tab" || !panel.current) return;
    const stops = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.offsetParent !== null);
    if (stops.length === 0) return;
    const first = stops[0];
    const last = stops[stops.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };
  return (
    <div className="fixed inset-0 z-40" onKeyDown={onKeyDown}>
      <div className="absolute inset-0 bg-black/40" onClick={() => onClose("dismiss")} aria-hidden />
      <div ref={panel} className="absolute inset-y-0 left-0 w-64 border-r bg-muted shadow-xl">
        {children(onClose)}
      </div>
    </div>
  );
}

/** How the drawer closed: dismissed (the focus goes back to its button), or by a pick that shows a page. */
type DrawerClose = "dismiss" | "navigate";

export function AppShell({ children, updateBadge, updateRows }: AppShellProps) {
  const path = useRouterState({ select: (s) => s.location.pathname });
  const { incognito } = useChatThreads();
  const wide = useWide();
  const fullscreen = useFullscreen();
  const [mobileOpen, setMobileOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("appearance");
  const openButton = useRef<HTMLButtonElement>(null);
  const main = useRef<HTMLElement>(null);
  const landing = useRef<(() => void) | null>(null);

  /** Puts the focus on the shown page once it has nowhere else to be. */
  const land = useCallback(() => {
    landing.current?.();
    landing.current = landOnPage(() => main.current);
  }, []);
  useEffect(() => () => landing.current?.(), []);

  // A page that replaces another takes the focus the old one lost.
  useEffect(() => land(), [path, land]);

  const closeDrawer = useCallback(
    (how: DrawerClose) => {
      setMobileOpen(false);
      if (how === "dismiss") {
        // Back to the button that opened it, once the drawer has gone.
        requestAnimationFrame(() => openButton.current?.focus());
      } else {
        // A pick of the page already shown (a chat on the chat page) changes no route.
        requestAnimationFrame(land);
      }
    },
    [land],
  );

  // Whether the settings were opened from the drawer, which goes when they open.
  const settingsFromDrawer = useRef(false);
  const openSettings = useCallback(
    (tab?: SettingsTab) => {
      if (tab) setSettingsTab(tab);
      settingsFromDrawer.current = mobileOpen;
      // The dialog takes the window: the sidebar drawer it was opened from must not linger behind it.
      setMobileOpen(false);
      setSettingsOpen(true);
    },
    [mobileOpen],
  );

  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    // The dialog hands the focus back to what opened it; the drawer's account button went with
    // the drawer, so the drawer's own button takes it as the dialog goes.
    if (settingsFromDrawer.current)
      giveFocusBack(() => openButton.current, { until: () => !document.querySelector('[role="dialog"]') });
  }, []);

  useEffect(() => listen("check-for-updates", () => openSettings("about")), [openSettings]);

  const isChat = under(path, "/chat");
  const selfScrolling = SELF_SCROLLING.some((r) => under(path, r));
  const drawer = !wide && mobileOpen && !incognito;

  return (
    <div className="flex min-h-0 flex-1 flex-col bg-muted">
      <div className="contents" inert={drawer}>
        <ConnectionLostBanner />
      </div>
      {drawer && (
        <SidebarDrawer onClose={closeDrawer}>
          {(close) => <Sidebar mobile onClose={close} onOpenSettings={openSettings} />}
        </SidebarDrawer>
      )}
      {/* The shell's page script moves the window from here (not from the header's buttons). */}
      <header
        data-tavro-drag-region
        inert={drawer}
        className="relative flex h-11 shrink-0 items-center pr-3"
        style={{ paddingLeft: wide ? (fullscreen ? "1.25rem" : 86) : MENU_INSET }}
      >
        {!wide && !incognito && (
          <button
            ref={openButton}
            type="button"
            aria-label="Open sidebar"
            title="Open sidebar"
            aria-expanded={drawer}
            onClick={() => setMobileOpen(true)}
            className="rounded-md p-1.5 text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <Menu className="size-4" />
          </button>
        )}
        <div className="absolute left-1/2 -translate-x-1/2">{updateBadge}</div>
        <div className="ml-auto">
          <ConnectionBadge onClick={() => openSettings("connection")} />
        </div>
      </header>
      <div className="flex min-h-0 flex-1 gap-2 px-2 pb-2" inert={drawer}>
        {wide && !incognito && <Sidebar onOpenSettings={openSettings} />}
        <main
          ref={main}
          className={cn(
            "flex min-h-0 min-w-0 flex-1 flex-col rounded-xl border bg-background",
            // A stable gutter: the column has the same width with or without a scrollbar, and the
            // same as on the pages that scroll themselves (page-scroll keeps one too).
            isChat
              ? "overflow-hidden"
              : selfScrolling
                ? "overflow-hidden p-6"
                : "overflow-y-auto p-6 [scrollbar-gutter:stable]",
          )}
        >
          {children}
        </main>
      </div>
      <SettingsDialog
        open={settingsOpen}
        onOpenChange={closeSettings}
        initialTab={settingsTab}
        updateRows={updateRows}
      />
    </div>
  );
}
