import { lazy } from "react";
import { Navigate, Outlet, createRootRoute, createRoute, createRouter, redirect } from "@tanstack/react-router";
import { ThemeProvider } from "@/providers/ThemeProvider";
import { AuthProvider } from "@/providers/AuthProvider";
import { ChatProvider } from "@/providers/chat/ChatProvider";
import { UpdateProvider } from "@/features/update/UpdateProvider";
import { AppGate } from "@/app/gate/AppGate";
import { AppShell } from "@/app/shell/AppShell";
import { PlaceholderPage } from "@/app/shell/PlaceholderPage";

const ChatPage = lazy(() => import("@/features/chat/ChatPage"));
const BoxSettingsPage = lazy(() => import("@/features/boxsettings/BoxSettingsPage"));

function Root() {
  return (
    <ThemeProvider>
      <AuthProvider>
        <UpdateProvider>
          <AppGate>
            <ChatProvider>
              <div className="flex flex-1 flex-col bg-background">
                <AppShell>
                  <Outlet />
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

// The account pages come later; their routes show a plain placeholder until then.
const placeholder = (title: string) => () => <PlaceholderPage title={title} />;

const dashboardRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/dashboard",
  component: placeholder("Dashboard"),
});
const chatRoute = createRoute({ getParentRoute: () => rootRoute, path: "/chat", component: ChatPage });
const activityRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/activity",
  component: placeholder("Analytics"),
});
const filesRoute = createRoute({ getParentRoute: () => rootRoute, path: "/files", component: placeholder("Files") });
const apiKeysRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/api-keys",
  component: placeholder("API keys"),
});
const playgroundRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/api-playground",
  component: placeholder("Playground"),
});
const profileRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/profile",
  component: placeholder("Profile"),
});
const boxSettingsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/settings/box",
  component: BoxSettingsPage,
});
const skillsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/skills",
  component: placeholder("Skills"),
});
const connectionsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/me/connections",
  component: placeholder("Connections"),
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
