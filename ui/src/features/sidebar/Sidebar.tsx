import { useEffect, useRef, useState } from "react";
import { Link, useNavigate, useRouterState } from "@tanstack/react-router";
import {
  Activity,
  FileText,
  KeyRound,
  LayoutDashboard,
  Lock,
  LockOpen,
  MessageSquare,
  Plug,
  Plus,
  Search,
  Terminal,
  X,
} from "lucide-react";
import { BrandMark } from "@/components/BrandMark";
import { Loading } from "@/components/ui/skeleton";
import { requestComposerFocus } from "@/hooks/useComposerFocus";
import { cn } from "@/lib/utils";
import { useAuth } from "@/providers/AuthProvider";
import { useChatThreads } from "@/providers/chat/ChatProvider";
import {
  accountBadge,
  isActivePath,
  navigationModeForPath,
  readSidebarLock,
  writeSidebarLock,
  type NavMode,
} from "./nav";

/** The paper clip of the files entry, drawn for this interface. */
function PaperclipIcon({ className }: { className?: string }) {
  return (
    <svg
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className}
      aria-hidden
    >
      <path d="M16.5 7.5 8.6 15.4a2 2 0 0 0 2.8 2.8l8-8a4 4 0 0 0-5.6-5.6l-8 8a6 6 0 0 0 8.5 8.5l6.2-6.2" />
    </svg>
  );
}

const NAV: Record<NavMode, { label: string; to: string; icon: (p: { className?: string }) => React.ReactNode }[]> = {
  chat: [
    { label: "New chat", to: "/chat", icon: Plus },
    { label: "Files", to: "/files", icon: PaperclipIcon },
    { label: "Skills", to: "/me/skills", icon: FileText },
    { label: "Connections", to: "/me/connections", icon: Plug },
  ],
  api: [
    { label: "Dashboard", to: "/dashboard", icon: LayoutDashboard },
    { label: "API keys", to: "/me/api-keys", icon: KeyRound },
    { label: "Analytics", to: "/me/activity", icon: Activity },
    { label: "Playground", to: "/me/api-playground", icon: Terminal },
  ],
};

const focusRing = "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";
// The current item (the page shown, or the chat open on the chat page) is drawn inverted: far
// above 3:1 against the sidebar and the rows beside it. Nothing else in the sidebar looks like it.
const currentItem = "bg-foreground text-background";
const otherItem = "text-foreground/80 hover:bg-accent hover:text-foreground";

function RecentChats({ onNavigate, onChatPage }: { onNavigate: () => void; onChatPage: boolean }) {
  const { threads, threadsStatus, activeThreadId, selectThread, refreshThreads } = useChatThreads();
  const navigate = useNavigate();
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchText, setSearchText] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center justify-between px-3 pb-1 pt-3">
        <span className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">Recent chats</span>
        <button
          type="button"
          title={searchOpen ? "Close search" : "Search chats"}
          aria-label={searchOpen ? "Close search" : "Search chats"}
          className={cn(
            "inline-flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground",
            focusRing,
          )}
          onClick={() => {
            cancel();
            setSearchText("");
            if (searchOpen) void refreshThreads();
            setSearchOpen(!searchOpen);
          }}
        >
          {searchOpen ? <X className="size-3.5" /> : <Search className="size-3.5" />}
        </button>
      </div>
      {searchOpen && (
        <div className="px-2 pb-1">
          <input
            autoFocus
            value={searchText}
            placeholder="Search chats…"
            aria-label="Search chats"
            onChange={(e) => {
              const text = e.target.value;
              setSearchText(text);
              cancel();
              timer.current = setTimeout(() => {
                timer.current = null;
                void refreshThreads(text || undefined);
              }, 250);
            }}
            className="h-8 w-full rounded-md border border-input bg-background px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
        </div>
      )}
      {/* Padded inside the scroll area, so the first row's focus ring is not cut at its top. */}
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pt-0.5 pb-2">
        {threads.length === 0 && threadsStatus === "loading" ? (
          <Loading count={4} barClassName="h-7" className="px-2 py-1" />
        ) : threads.length === 0 ? (
          threadsStatus === "ready" && <p className="px-2 py-2 text-sm text-muted-foreground">No recent chats</p>
        ) : (
          <ul className="space-y-0.5">
            {threads.map((t) => {
              const name = (t.name ?? "").trim() || "Untitled";
              const active = t.id === activeThreadId;
              // Elsewhere the open chat is only remembered, not shown: it keeps a quieter mark.
              const current = active && onChatPage;
              return (
                <li key={t.id}>
                  <button
                    type="button"
                    title={name}
                    aria-current={current ? "page" : undefined}
                    onClick={async () => {
                      onNavigate();
                      await selectThread(t.id);
                      await navigate({ to: "/chat" });
                    }}
                    className={cn(
                      "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm transition-colors",
                      current ? currentItem : active ? "bg-accent font-medium text-foreground" : otherItem,
                      focusRing,
                    )}
                  >
                    <MessageSquare
                      className={cn("size-3.5 shrink-0", !current && "text-muted-foreground")}
                      aria-hidden
                    />
                    <span className="truncate">{name}</span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </div>
  );
}

export interface SidebarProps {
  mobile?: boolean;
  /** Closes the mobile panel: dismissed ("Close sidebar"), or by a pick that shows a page or chat. */
  onClose?: (how: "dismiss" | "navigate") => void;
  onOpenSettings: (tab: "account") => void;
}

export function Sidebar({ mobile = false, onClose, onOpenSettings }: SidebarProps) {
  const path = useRouterState({ select: (s) => s.location.pathname });
  const navigate = useNavigate();
  const { newChat } = useChatThreads();
  const { user } = useAuth();
  const [mode, setMode] = useState<NavMode>(() => navigationModeForPath(path) ?? "chat");
  const [locked, setLocked] = useState(readSidebarLock);
  const [hovered, setHovered] = useState(false);
  // The keyboard's focus inside keeps it expanded, whatever the pointer does.
  const [keyboardIn, setKeyboardIn] = useState(false);
  const collapse = useRef<ReturnType<typeof setTimeout> | null>(null);

  const pathMode = navigationModeForPath(path);
  if (pathMode && pathMode !== mode) setMode(pathMode);

  useEffect(
    () => () => {
      if (collapse.current) clearTimeout(collapse.current);
    },
    [],
  );

  const expanded = mobile || locked || hovered || keyboardIn;
  const closeMobile = () => onClose?.("navigate");
  const switchMode = (next: NavMode) => {
    if (next === mode) return;
    void navigate({ to: next === "chat" ? "/chat" : "/dashboard" });
    setMode(next);
  };
  const badge = accountBadge(user);

  return (
    <aside
      aria-label="Sidebar"
      onPointerEnter={() => {
        if (mobile || locked) return;
        if (collapse.current) clearTimeout(collapse.current);
        collapse.current = null;
        setHovered(true);
      }}
      onPointerLeave={() => {
        if (mobile || locked) return;
        if (collapse.current) clearTimeout(collapse.current);
        collapse.current = setTimeout(() => setHovered(false), 100);
      }}
      onFocus={(e) => {
        // Focus by keyboard opens it at once (its controls must not be cut off while it grows);
        // a click's focus leaves it to the pointer.
        if (!mobile && !locked && e.target.matches(":focus-visible")) setKeyboardIn(true);
      }}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setKeyboardIn(false);
      }}
      className={cn(
        "flex h-full shrink-0 flex-col overflow-hidden",
        !keyboardIn && "transition-[width] duration-300 ease-out",
        mobile ? "w-full" : expanded ? "w-64" : "w-16",
      )}
    >
      <div className="flex h-12 shrink-0 items-center gap-2 px-4" data-tavro-drag-region>
        <BrandMark alt="" className="size-7 shrink-0" />
        {expanded && <span className="text-[22px] font-semibold tracking-tight">Tavro</span>}
        <div className="ml-auto">
          {mobile ? (
            <button
              type="button"
              title="Close sidebar"
              aria-label="Close sidebar"
              onClick={() => onClose?.("dismiss")}
              className={cn("rounded-md p-1.5 text-muted-foreground hover:bg-accent", focusRing)}
            >
              <X className="size-4" />
            </button>
          ) : (
            // Kept in the tab order while collapsed, first of the sidebar's stops: the keyboard
            // reaches it going forwards, and the sidebar expands as it takes the focus.
            <button
              type="button"
              title={locked ? "Unlock sidebar" : "Lock sidebar open"}
              aria-label={locked ? "Unlock sidebar" : "Lock sidebar open"}
              aria-pressed={locked}
              onClick={() => {
                writeSidebarLock(!locked);
                setLocked(!locked);
              }}
              className={cn(
                "rounded-md p-1.5 text-muted-foreground hover:bg-accent hover:text-foreground",
                focusRing,
                !expanded && "sr-only",
              )}
            >
              {locked ? <Lock className="size-4" /> : <LockOpen className="size-4" />}
            </button>
          )}
        </div>
      </div>

      <div className="px-3 pb-2">
        {expanded ? (
          <div role="group" aria-label="Mode" className="grid grid-cols-2 gap-1 rounded-lg bg-muted p-1">
            {(["chat", "api"] as const).map((m) => (
              <button
                key={m}
                type="button"
                aria-pressed={mode === m}
                onClick={() => switchMode(m)}
                className={cn(
                  "inline-flex items-center justify-center gap-1.5 rounded-md py-1 text-sm font-medium text-muted-foreground transition-colors",
                  // The raised half carries a border in the control colour, at least 3:1 against the track.
                  mode === m && "bg-background text-foreground shadow-sm ring-1 ring-input",
                  focusRing,
                )}
              >
                {m === "chat" ? <MessageSquare className="size-3.5" /> : <Terminal className="size-3.5" />}
                {m === "chat" ? "Chat" : "API"}
              </button>
            ))}
          </div>
        ) : (
          <button
            type="button"
            title={mode === "chat" ? "Chat - switch to API" : "API - switch to Chat"}
            aria-label={mode === "chat" ? "Chat - switch to API" : "API - switch to Chat"}
            onClick={() => switchMode(mode === "chat" ? "api" : "chat")}
            className={cn(
              "inline-flex size-10 items-center justify-center rounded-lg bg-muted text-foreground",
              focusRing,
            )}
          >
            {mode === "chat" ? <MessageSquare className="size-4" /> : <Terminal className="size-4" />}
          </button>
        )}
      </div>

      <nav aria-label={mode === "chat" ? "Chat" : "API"} className="px-3">
        <ul className="space-y-0.5">
          {NAV[mode].map((item) => {
            const Icon = item.icon;
            const shared = {
              title: expanded ? undefined : item.label,
              "aria-label": expanded ? undefined : item.label,
              children: (
                <>
                  <Icon className="size-4 shrink-0" />
                  {expanded && <span className="truncate">{item.label}</span>}
                </>
              ),
            };
            const look = "flex h-9 items-center gap-2.5 rounded-lg px-3 text-sm font-medium transition-colors";
            if (item.to === "/chat")
              // "New chat" is an action, not a place: it never looks (or is marked) current, which
              // the router's link would do on "/chat". A plain link that navigates itself.
              return (
                <li key={item.to}>
                  <a
                    href={item.to}
                    {...shared}
                    onClick={(e) => {
                      e.preventDefault();
                      closeMobile();
                      newChat();
                      requestComposerFocus();
                      // Again once the chat page is shown: coming from another page, its
                      // composer is not there yet when the link is followed.
                      void navigate({ to: item.to }).then(requestComposerFocus);
                    }}
                    className={cn(look, otherItem, focusRing)}
                  />
                </li>
              );
            const active = isActivePath(path, item.to);
            return (
              <li key={item.to}>
                <Link
                  to={item.to}
                  {...shared}
                  onClick={closeMobile}
                  className={cn(look, active ? currentItem : otherItem, focusRing)}
                />
              </li>
            );
          })}
        </ul>
      </nav>

      {mode === "chat" && expanded ? (
        <RecentChats onNavigate={closeMobile} onChatPage={isActivePath(path, "/chat")} />
      ) : (
        <div className="flex-1" />
      )}

      <div className="shrink-0 border-t p-3">
        <button
          type="button"
          title="Account"
          aria-label="Account"
          onClick={() => onOpenSettings("account")}
          className={cn("flex w-full items-center gap-2.5 rounded-lg p-1 text-left hover:bg-accent", focusRing)}
        >
          <span className="inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-foreground text-sm font-semibold text-background">
            {badge.letter}
          </span>
          {expanded && <span className="truncate text-sm font-medium">{badge.label}</span>}
        </button>
      </div>
    </aside>
  );
}
