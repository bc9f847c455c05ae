import { lazy } from "react";
import { Navigate, Outlet, createRootRoute, createRoute, createRouter, redirect } from "@tanstack/react-router";
import { ThemeProvider } from "@/providers/ThemeProvider";
import { AuthProvider } from "@/providers/AuthProvider";
import { UpdateProvider } from "@/features/update/UpdateProvider";
import { AppGate } from "@/app/gate/AppGate";

const SignedInHome = lazy(() => import("@/features/home/SignedInHome"));

function Root() {
  return (
    <ThemeProvider>
      <AuthProvider>
        <UpdateProvider>
          <AppGate>
            <div className="flex flex-1 flex-col bg-background">
              <Outlet />
            </div>
          </AppGate>
        </UpdateProvider>
      </AuthProvider>
    </ThemeProvider>
  );
}

const rootRoute = createRootRoute({
  component: Root,
  // Pages of later screens are not routed yet; their paths lead to the chat route.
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

const chatRoute = createRoute({ getParentRoute: () => rootRoute, path: "/chat", component: SignedInHome });

export const router = createRouter({ routeTree: rootRoute.addChildren([indexRoute, entryPageRoute, chatRoute]) });

declare module "@tanstack/react-router" {
  interface Register {
    router: typeof router;
  }
}
