// The settings modal: account, appearance, connection and about tabs.
import { useEffect, useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import {
  Check,
  CircleDot,
  ExternalLink,
  Globe,
  Info,
  LogOut,
  Mail,
  Monitor,
  Moon,
  Network,
  Palette,
  Server,
  ShieldCheck,
  Sun,
  User,
  Wifi,
} from "lucide-react";
import { BrandMark } from "@/components/BrandMark";
import { PasswordChangeCard } from "@/components/password/PasswordChangeCard";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { Loading } from "@/components/ui/skeleton";
import { Spinner } from "@/components/ui/spinner";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { usePageQueryClient } from "@/providers/SessionHome";
import { BOX_CURRENT_KEY, boxClear, boxCurrent } from "@/lib/commands/box";
import { appVersion } from "@/lib/commands/shell";
import { cn } from "@/lib/utils";
import { useWork } from "@/hooks/useWork";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import { useAuth } from "@/providers/AuthProvider";
import { useTheme, type Theme } from "@/providers/ThemeProvider";

export type SettingsTab = "account" | "appearance" | "connection" | "about";
export const BOX_CURRENT_SHARED_KEY = ["boxCurrent"] as const;

const TABS: { value: SettingsTab; label: string; icon: ReactNode }[] = [
  { value: "account", label: "Account", icon: <User className="size-4" /> },
  { value: "appearance", label: "Appearance", icon: <Palette className="size-4" /> },
  { value: "connection", label: "Connection", icon: <Wifi className="size-4" /> },
  { value: "about", label: "About", icon: <Info className="size-4" /> },
];

function Row({ icon, label, children }: { icon: ReactNode; label: string; children: ReactNode }) {
  return (
    <div className="flex items-center gap-3 px-4 py-3 text-sm">
      <span className="text-muted-foreground" aria-hidden>
        {icon}
      </span>
      <span className="w-24 shrink-0 text-muted-foreground">{label}</span>
      <span className="min-w-0 flex-1 truncate font-medium">{children}</span>
    </div>
  );
}

function AccountTab() {
  const { user, logout } = useAuth();
  const page = usePageQueryClient();
  // Busy until it has ended, however often the dialog was closed and opened meanwhile; then the
  // gate leaves for the connection screen (the page's record of the box: the session has ended).
  const signOut = useWork({
    key: ["settings", "signOut"],
    run: async () => {
      await logout();
      await boxClear();
      page.setQueryData(BOX_CURRENT_KEY, null);
    },
    failed: (e) => friendlyErrorMessage(errorMessage(e), "Could not sign you out."),
  });
  const busy = signOut.busy();
  const name = (user?.name ?? "").trim();
  const email = user?.email ?? "";
  const showName = name !== "" && name !== email;
  return (
    <div className="space-y-4">
      <div className="divide-y rounded-xl border">
        {showName && (
          <Row icon={<User className="size-4" />} label="Name">
            {name}
          </Row>
        )}
        {email && (
          <Row icon={<Mail className="size-4" />} label="Email">
            {email}
          </Row>
        )}
        {!showName && !email && (
          <p className="px-4 py-3 text-sm text-muted-foreground">No account information available.</p>
        )}
      </div>
      <PasswordChangeCard />
      <Button variant="outline" busy={busy} onClick={() => void signOut.press()}>
        <LogOut /> {busy ? "Signing out…" : "Sign out"}
      </Button>
    </div>
  );
}

const THEMES: { value: Theme; label: string; icon: ReactNode }[] = [
  { value: "system", label: "System", icon: <Monitor className="size-5" /> },
  { value: "light", label: "Light", icon: <Sun className="size-5" /> },
  { value: "dark", label: "Dark", icon: <Moon className="size-5" /> },
];

function AppearanceTab() {
  const { theme, setTheme } = useTheme();
  return (
    <div className="space-y-3">
      <h3 className="text-sm font-semibold">Theme</h3>
      <div className="grid grid-cols-3 gap-3" role="group" aria-label="Theme">
        {THEMES.map((t) => {
          const current = theme === t.value;
          return (
            <button
              key={t.value}
              type="button"
              aria-pressed={current}
              onClick={() => setTheme(t.value)}
              className={cn(
                "relative flex flex-col items-center gap-2 rounded-xl border p-4 text-sm font-medium transition-colors hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
                current && "border-foreground ring-1 ring-foreground",
              )}
            >
              {current && <Check className="absolute right-2 top-2 size-4" aria-hidden />}
              {t.icon}
              {t.label}
            </button>
          );
        })}
      </div>
    </div>
  );
}

function ConnectionTab() {
  const q = useQuery({ queryKey: BOX_CURRENT_SHARED_KEY, queryFn: boxCurrent });
  if (q.isPending) {
    return <Loading count={4} barClassName="h-10" text="Loading connection details…" />;
  }
  if (q.isError) {
    return (
      <div className="flex gap-3 rounded-xl border border-destructive/40 bg-destructive/10 p-4 text-destructive">
        <CircleDot className="mt-0.5 size-4 shrink-0" aria-hidden />
        <div>
          <p className="text-sm font-semibold">Connection error</p>
          <p className="text-sm">Unable to fetch Tavro One details.</p>
        </div>
      </div>
    );
  }
  const box = q.data;
  if (!box) {
    return (
      <div className="flex flex-col items-center gap-2 py-10 text-center">
        <Server className="size-6 text-muted-foreground" aria-hidden />
        <p className="text-sm font-medium">No Tavro One connected</p>
        <p className="text-sm text-muted-foreground">Connect to your Tavro One to see its details here.</p>
      </div>
    );
  }
  // The two texts this row has; an unpinned plain-HTTP box shows none of them.
  const security = box.pinned ? "Locked to this Tavro One" : box.scheme === "https" ? "Standard HTTPS" : null;
  return (
    <div className="space-y-2">
      <div className="divide-y rounded-xl border">
        {box.name && (
          <Row icon={<Server className="size-4" />} label="Name">
            {box.name}
          </Row>
        )}
        <Row icon={<Globe className="size-4" />} label="Host">
          {box.host}
        </Row>
        {box.port !== 443 && box.port !== 80 && (
          <Row icon={<Network className="size-4" />} label="Port">
            {box.port}
          </Row>
        )}
        <Row icon={<ExternalLink className="size-4" />} label="Scheme">
          {box.scheme.toUpperCase()}
        </Row>
        {security && (
          <Row icon={<ShieldCheck className="size-4" />} label="Security">
            {security}
          </Row>
        )}
      </div>
      {q.isFetching && (
        <p className="flex items-center gap-2 text-xs text-muted-foreground">
          <Spinner className="size-3" /> Refreshing…
        </p>
      )}
    </div>
  );
}

function AboutTab({ updateRows }: { updateRows?: ReactNode }) {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(typeof v === "string" ? v : null),
      () => live && setVersion(null),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="space-y-6">
      <div className="flex items-center gap-3">
        <BrandMark alt="" className="size-10" />
        <div>
          <p className="text-lg font-semibold">Tavro</p>
          <p className="text-sm text-muted-foreground">{version ? `Version ${version}` : "Version unavailable"}</p>
        </div>
      </div>
      <div className="space-y-2">
        <h3 className="text-sm font-semibold">Updates</h3>
        {updateRows}
      </div>
    </div>
  );
}

export interface SettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialTab?: SettingsTab;
  /** The update rows of the about tab (the updater's own component). */
  updateRows?: ReactNode;
}

export function SettingsDialog({ open, onOpenChange, initialTab = "appearance", updateRows }: SettingsDialogProps) {
  const [tab, setTab] = useState<SettingsTab>(initialTab);
  const [seen, setSeen] = useState({ open, initialTab });
  if (seen.open !== open || seen.initialTab !== initialTab) {
    setSeen({ open, initialTab });
    if (open) setTab(initialTab);
  }
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onOpenChange(false)}>
      <DialogContent className="max-w-[720px] gap-3 p-0 sm:max-w-[720px]">
        <DialogTitle className="px-6 pt-5">Settings</DialogTitle>
        <DialogDescription className="sr-only">Account, appearance, connection and version of Tavro</DialogDescription>
        <Tabs
          value={tab}
          onValueChange={(v) => setTab(v as SettingsTab)}
          orientation="vertical"
          className="flex gap-4 px-4 pb-4"
        >
          {/* The shown tab is the list's one Tab stop (the arrows move between tabs): the dialog
              opens on it, and Shift+Tab from it wraps to the dialog's last control. */}
          <TabsList className="h-fit w-40 shrink-0 bg-transparent p-0" tabIndex={-1}>
            {TABS.map((t) => (
              <TabsTrigger
                key={t.value}
                value={t.value}
                tabIndex={t.value === tab ? 0 : -1}
                className="data-[state=active]:bg-foreground data-[state=active]:text-background data-[state=active]:shadow-none data-[state=active]:hover:text-background"
              >
                {t.icon}
                {t.label}
              </TabsTrigger>
            ))}
          </TabsList>
          {/* The scroll area reaches 4 pixels past the content's 460, so that the focus ring of
              the content and of its first control is not cut off at its edges. */}
          <div className="-m-1 h-[468px] min-w-0 flex-1 overflow-y-auto p-1 pr-2">
            <TabsContent value="account">
              <AccountTab />
            </TabsContent>
            <TabsContent value="appearance">
              <AppearanceTab />
            </TabsContent>
            <TabsContent value="connection">
              <ConnectionTab />
            </TabsContent>
            <TabsContent value="about">
              <AboutTab updateRows={updateRows} />
            </TabsContent>
          </div>
        </Tabs>
      </DialogContent>
    </Dialog>
  );
}
