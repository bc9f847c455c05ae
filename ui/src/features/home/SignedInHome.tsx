import { useState } from "react";
import { LogOut } from "lucide-react";
import { useAuth } from "@/providers/AuthProvider";
import { BrandMark } from "@/components/BrandMark";
import { Button } from "@/components/ui/button";

/**
 * What the signed-in area holds until the application shell and its pages are built:
 * who is signed in, and a way to sign out.
 */
export default function SignedInHome() {
  const { user, logout } = useAuth();
  const [busy, setBusy] = useState(false);
  const name = user?.name?.trim() || user?.email || "";
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-6 px-6 py-16 text-center">
      <BrandMark className="size-14" />
      <div>
        <h1 className="text-2xl font-semibold tracking-tight">Signed in to Tavro</h1>
        <p className="mt-2 text-sm text-muted-foreground" data-testid="signed-in-user">
          {name}
          {user?.name?.trim() && user.email ? ` · ${user.email}` : ""}
        </p>
      </div>
      <Button
        variant="outline"
        disabled={busy}
        onClick={async () => {
          setBusy(true);
          try {
            await logout();
          } catch {
            // the user stays signed in; the button is usable again
          } finally {
            setBusy(false);
          }
        }}
      >
        <LogOut /> {busy ? "Signing out…" : "Sign out"}
      </Button>
    </div>
  );
}
