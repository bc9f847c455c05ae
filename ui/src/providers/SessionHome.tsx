// One home per signed-in session: the signed-in screens draw inside it, with a query client of
// its own. When the session ends the home goes with everything in it (records read from the box,
// work running or settled, outcomes waiting to be shown, the session's notices), and the next
// sign-in, of any account, starts in an empty one. Work of an ended session goes nowhere
// (lib/work.ts) and starts no later steps (the signal its run is given).
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { QueryClient, QueryClientProvider, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { sessionToasts } from "@/components/ui/toaster";
import { CAPABILITIES_KEY } from "@/lib/commands/auth";
import { BOX_CURRENT_KEY, META_VERSION_KEY } from "@/lib/commands/box";
import { endWith } from "@/lib/work";

// What the page read of the box before signing in, and the session's screens show too.
const BOX_KEYS: QueryKey[] = [BOX_CURRENT_KEY, META_VERSION_KEY, CAPABILITIES_KEY];

class Home {
  readonly client: QueryClient;
  private readonly ended = new AbortController();
  private endToasts: (() => void) | null = null;
  private leaving = false;

  constructor(page: QueryClient) {
    this.client = new QueryClient({ defaultOptions: page.getDefaultOptions() });
    for (const key of BOX_KEYS) {
      const data = page.getQueryData(key);
      if (data !== undefined) this.client.setQueryData(key, data);
    }
    endWith(this.client, this.ended.signal);
  }

  /** The home is drawn; gives its leaving, which ends it unless it is drawn again at once. */
  enter(): () => void {
    this.leaving = false;
    this.endToasts ??= sessionToasts();
    return () => {
      this.leaving = true;
      queueMicrotask(() => {
        if (this.leaving) this.end();
      });
    };
  }

  private end() {
    this.ended.abort();
    this.endToasts?.();
    void this.client.cancelQueries();
    this.client.clear();
  }
}

const PageClient = createContext<QueryClient | null>(null);

/** The session's home; `key` it by the session, so that a new one is a new home. */
export function SessionHome({ children }: { children: ReactNode }) {
  const page = useQueryClient();
  const [home] = useState(() => new Home(page));
  useEffect(() => home.enter(), [home]);
  return (
    <PageClient.Provider value={page}>
      <QueryClientProvider client={home.client}>{children}</QueryClientProvider>
    </PageClient.Provider>
  );
}

/** The page's own query client (the box and the sign-in), which outlives every session. */
export function usePageQueryClient(): QueryClient {
  const page = useContext(PageClient);
  if (!page) throw new Error("usePageQueryClient must be used within a SessionHome");
  return page;
}
