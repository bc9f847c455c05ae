// Account details, role and verification, "Sign out everywhere" and the password change.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Badge } from "@/components/console/Badge";
import { PageFrame } from "@/components/console/PageFrame";
import { PasswordChangeCard } from "@/components/password/PasswordChangeCard";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { ErrorLine } from "@/components/ui/notice";
import { PageHeader } from "@/components/ui/page-header";
import { Loading } from "@/components/ui/skeleton";
import { useWork } from "@/hooks/useWork";
import { useWorkEnds } from "@/hooks/useWorkEnds";
import { meQuery } from "@/lib/commands/account";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import { useAuth } from "@/providers/AuthProvider";
import { displayName, roleText } from "./roleText";
import { useSessionClient } from "@/providers/SessionHome";

const LOGOUT_ALL = ["session", "logout-all"];

function Pair({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 py-2 text-sm">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="min-w-0 truncate text-right">{children}</dd>
    </div>
  );
}

const signOutFailure = (e: unknown) => friendlyErrorMessage(errorMessage(e), "Could not sign you out everywhere.");

export default function ProfilePage() {
  const { logoutAll } = useAuth();
  const me = useQuery(meQuery(useSessionClient()));
  const [open, setOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // On success the session provider signs the interface out, this page with it; a failure shows
  // in the question, whether it was pressed or asked again while it ran.
  const signOutAll = useWork({ key: LOGOUT_ALL, run: logoutAll, failed: (e) => signOutFailure(e) });
  useWorkEnds(LOGOUT_ALL, { onError: (e) => setError(signOutFailure(e)) });
  const confirm = () => {
    if (signOutAll.press()) setError(null);
  };

  const close = () => {
    setOpen(false);
    setError(null);
  };

  return (
    <PageFrame scroll>
      <PageHeader title="Profile" description="Account details and security" />
      <div className="grid items-start gap-4 lg:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>Account</CardTitle>
            <CardDescription>Who you are on your Tavro One</CardDescription>
          </CardHeader>
          <CardContent className="space-y-5">
            {me.isPending ? (
              <Loading count={3} barClassName="h-5" />
            ) : me.isError ? (
              <ErrorLine>{friendlyErrorMessage(errorMessage(me.error), "Could not load your profile.")}</ErrorLine>
            ) : (
              <dl className="divide-y">
                <Pair label="Name">{displayName(me.data.name)}</Pair>
                <Pair label="Email">{me.data.email}</Pair>
                <Pair label="Role">{roleText(me.data)}</Pair>
                <Pair label="Status">
                  {me.data.is_verified === true ? (
                    <Badge variant="default">Verified</Badge>
                  ) : (
                    <span className="text-muted-foreground">Unverified</span>
                  )}
                </Pair>
              </dl>
            )}
            <div className="border-t pt-4">
              <h4 className="text-sm font-medium">Sessions</h4>
              <p className="mt-1 text-sm text-muted-foreground">
                Sign out on every device and revoke all active sessions.
              </p>
              <Button variant="destructive" className="mt-3" onClick={() => setOpen(true)}>
                Sign out everywhere
              </Button>
            </div>
          </CardContent>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle>Security</CardTitle>
            <CardDescription>Your sign-in password</CardDescription>
          </CardHeader>
          <CardContent>
            <PasswordChangeCard />
          </CardContent>
        </Card>
      </div>
      <ConfirmDialog
        open={open}
        title="Sign out everywhere"
        description="This signs you out on all devices and revokes every active session. You'll need to sign in again."
        error={error}
        action="Sign out everywhere"
        busyText="Signing out…"
        busy={signOutAll.busy()}
        onConfirm={confirm}
        onCancel={close}
        onDismiss={close}
      />
    </PageFrame>
  );
}
