import { lazy, Suspense } from "react";
import { Navigate, Outlet, createRootRoute, createRoute, createRouter, redirect } from "@tanstack/react-router";
import { ThemeProvider } from "@/providers/ThemeProvider";
import { AuthProvider } from "@/providers/AuthProvider";
import { ChatProvider } from "@/providers/chat/ChatProvider";
import { UpdateProvider } from "@/features/update/UpdateProvider";
import { UpdateBadge } from "@/features/update/UpdateBadge";
import { UpdateRows } from "@/features/update/UpdateRows";
import { AppGate } from "@/app/gate/AppGate";
import { AppShell } from "@/app/shell/AppShell";

const ChatPage = lazy(() => import("@/features/chat/ChatPage"));
const BoxSettingsPage = lazy(() => import("@/features/boxsettings/BoxSettingsPage"));
const DashboardPage = lazy(() => import("@/features/console/DashboardPage"));
const PlaygroundPage = lazy(() => import("@/features/console/PlaygroundPage"));
const ActivityPage = lazy(() => import("@/features/activity/ActivityPage"));
const FilesPage = lazy(() => import("@/features/files/FilesPage"));
const ApiKeysPage = lazy(() => import("@/features/api-keys/ApiKeysPage"));
const ProfilePage = lazy(() => import("@/features/profile/ProfilePage"));
const SkillsPage = lazy(() => import("@/features/skills/SkillsPage"));
const ConnectionsPage = lazy(() => import("@/features/connections/ConnectionsPage"));

function Root() {
  return (
    <ThemeProvider>
      <AuthProvider>
        <UpdateProvider>
          <AppGate>
            <ChatProvider>
              <div className="flex min-h-0 flex-1 flex-col bg-background">
                <AppShell updateBadge={<UpdateBadge />} updateRows={<UpdateRows />}>
                  {/* A page loading on demand keeps the frame in place. */}
                  <Suspense fallback={null}>
                    <Outlet />
                  </Suspense>
                </AppShell>
              </div>
            </ChatProvider>
          </AppGate>
        </UpdateProvider>
      </AuthProvider>
    </ThemeProvider>
  );
}

const rootRoute = createRootRoute({
  component: Root,
  notFoundComponent: () => <Navigate to="/chat" replace />,
});

const indexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  beforeLoad: () => {
    throw redirect({ to: "/chat", replace: true });
  },
});

// The shell may open its entry page by name; that is the start too.
const entryPageRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/index.html",
  beforeLoad: () => {
    throw redirect({ to: "/chat", replace: true });
  },
});

const dashboardRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/dashboard",
  component: DashboardPage,
});
const chatRoute = createRoute({ getParentRoute: () => rootRoute, path: "/chat", component: ChatPage });
const activityRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/activity",
  component: ActivityPage,
});
const filesRoute = createRoute({ getParentRoute: () => rootRoute, path: "/files", component: FilesPage });
const apiKeysRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/api-keys",
  component: ApiKeysPage,
});
const playgroundRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/api-playground",
  component: PlaygroundPage,
});
const profileRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/profile",
  component: ProfilePage,
});
const boxSettingsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/settings/box",
  component: BoxSettingsPage,
});
const skillsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/skills",
  component: SkillsPage,
});
const connectionsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/connections",
  component: ConnectionsPage,
});

export const router = createRouter({
  routeTree: rootRoute.addChildren([
    indexRoute,
    entryPageRoute,
    dashboardRoute,
    chatRoute,
    activityRoute,
    filesRoute,
    apiKeysRoute,
    playgroundRoute,
    profileRoute,
    boxSettingsRoute,
    skillsRoute,
    connectionsRoute,
  ]),
});

declare module "@tanstack/react-router" {
  interface Register {
    router: typeof router;
  }
}
