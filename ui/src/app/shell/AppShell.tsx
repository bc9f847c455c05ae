// The frame of every signed-in page: title bar with the badges, the sidebar, the page, the
// settings dialog and the lost-connection banner.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useRouterState } from "@tanstack/react-router";
import { Menu } from "lucide-react";
import { invoke, listen } from "@/lib/ipc";
import { cn } from "@/lib/utils";
import { useChatThreads } from "@/providers/chat/ChatProvider";
import { Sidebar } from "@/features/sidebar/Sidebar";
import { SettingsDialog, type SettingsTab } from "@/features/settings/SettingsDialog";
import { ConnectionBadge, ConnectionLostBanner } from "./ConnectionStatus";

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

export function AppShell({ children, updateBadge, updateRows }: AppShellProps) {
  const path = useRouterState({ select: (s) => s.location.pathname });
  const { incognito } = useChatThreads();
  const wide = useWide();
  const fullscreen = useFullscreen();
  const [mobileOpen, setMobileOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("appearance");

  const openSettings = useCallback((tab?: SettingsTab) => {
    if (tab) setSettingsTab(tab);
    // The dialog takes the window: the sidebar drawer it was opened from must not linger behind it.
    setMobileOpen(false);
    setSettingsOpen(true);
  }, []);

  useEffect(() => listen("check-for-updates", () => openSettings("about")), [openSettings]);

  const isChat = under(path, "/chat");
  const selfScrolling = SELF_SCROLLING.some((r) => under(path, r));

  return (
    <div className="flex h-screen flex-col bg-muted">
      <ConnectionLostBanner />
      {!wide && mobileOpen && !incognito && (
        <div className="fixed inset-0 z-40">
          <div className="absolute inset-0 bg-black/40" onClick={() => setMobileOpen(false)} aria-hidden />
          <div className="absolute inset-y-0 left-0 w-64 border-r bg-muted shadow-xl">
            <Sidebar mobile onClose={() => setMobileOpen(false)} onOpenSettings={openSettings} />
          </div>
        </div>
      )}
      {/* The shell's page script moves the window from here (not from the header's buttons). */}
      <header
        data-tavro-drag-region
        className="relative flex h-11 shrink-0 items-center pr-3"
        style={{ paddingLeft: wide ? (fullscreen ? "1.25rem" : 86) : MENU_INSET }}
      >
        {!wide && !incognito && (
          <button
            type="button"
            aria-label="Open sidebar"
            title="Open sidebar"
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
      <div className="flex min-h-0 flex-1 gap-2 px-2 pb-2">
        {wide && !incognito && <Sidebar onOpenSettings={openSettings} />}
        <main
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
        onOpenChange={() => setSettingsOpen(false)}
        initialTab={settingsTab}
        updateRows={updateRows}
      />
    </div>
  );
}
