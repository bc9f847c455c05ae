// One home per signed-in session: the signed-in screens draw inside it, with a query client of
// its own and the session's command client (lib/session.ts), the only way its code asks anything
// of the native side. When the session ends (or its screens are left) the home goes with
// everything in it (records read from the box, work running or settled, outcomes waiting to be
// shown), and the next sign-in, of any account, starts in an empty one. Work of an ended session
// goes nowhere (lib/work.ts); its calls are never sent and their answers reach nobody, so it takes
// no later step; its notices go with it.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { QueryClient, QueryClientProvider, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { CAPABILITIES_KEY } from "@/lib/commands/auth";
import { BOX_CURRENT_KEY, META_VERSION_KEY } from "@/lib/commands/box";
import type { SessionClient } from "@/lib/session";
import { endWith } from "@/lib/work";

// What the page read of the box before signing in, and the session's screens show too.
const BOX_KEYS: QueryKey[] = [BOX_CURRENT_KEY, META_VERSION_KEY, CAPABILITIES_KEY];

class Home {
  readonly client: QueryClient;
  private readonly ended = new AbortController();
  private leaving = false;

  constructor(page: QueryClient, session: SessionClient) {
    this.client = new QueryClient({ defaultOptions: page.getDefaultOptions() });
    for (const key of BOX_KEYS) {
      const data = page.getQueryData(key);
      if (data !== undefined) this.client.setQueryData(key, data);
    }
    endWith(this.client, { ended: this.ended.signal, failed: session.failed });
    if (session.ended.aborted) this.end();
    else session.ended.addEventListener("abort", () => this.end(), { once: true });
  }

  /** The home is drawn; gives its leaving, which ends it unless it is drawn again at once. */
  enter(): () => void {
    this.leaving = false;
    return () => {
      this.leaving = true;
      queueMicrotask(() => {
        if (this.leaving) this.end();
      });
    };
  }

  private end() {
    if (this.ended.signal.aborted) return;
    this.ended.abort();
    void this.client.cancelQueries();
    this.client.clear();
  }
}

const PageClient = createContext<QueryClient | null>(null);
const Session = createContext<SessionClient | null>(null);

/** The session's home; `key` it by the session, so that a new one is a new home. */
export function SessionHome({ session, children }: { session: SessionClient; children: ReactNode }) {
  const page = useQueryClient();
  const [home] = useState(() => new Home(page, session));
  useEffect(() => home.enter(), [home]);
  return (
    <PageClient.Provider value={page}>
      <Session.Provider value={session}>
        <QueryClientProvider client={home.client}>{children}</QueryClientProvider>
      </Session.Provider>
    </PageClient.Provider>
  );
}

/** The command client of the session whose home this is drawn in. */
export function useSessionClient(): SessionClient {
  const session = useContext(Session);
  if (!session) throw new Error("useSessionClient must be used within a SessionHome");
  return session;
}

/** The page's own query client (the box and the sign-in), which outlives every session. */
export function usePageQueryClient(): QueryClient {
  const page = useContext(PageClient);
  if (!page) throw new Error("usePageQueryClient must be used within a SessionHome");
  return page;
}
