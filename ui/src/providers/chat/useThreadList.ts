// The sidebar's thread list: the first page for the current search, in a query that lives as long
// as the chat session, and the further pages appended to it. A load replaces one still under
// way, whose answer is then dropped; a failed load leaves the list as it was.
import { useCallback, useMemo, useRef } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { CHAT_THREADS_KEY, chatThreadsQuery, listThreadPage, type ThreadPage } from "@/lib/commands/chat";
import { threadFromView, type ThreadSummary } from "@/lib/chat/messages";
import { useSessionClient } from "@/providers/SessionHome";

export interface ThreadList {
  threads: ThreadSummary[];
  /** "ready" once a thread list has arrived, "failed" when none has and the last try failed. */
  threadsStatus: "loading" | "ready" | "failed";
  hasMoreThreads: boolean;
  refreshThreads(search?: string): Promise<void>;
  loadMoreThreads(): Promise<void>;
}

const NO_THREADS: ThreadSummary[] = [];

export function useThreadList(): ThreadList {
  const qc = useQueryClient();
  const s = useSessionClient();
  // The first page without a search loads when the session starts.
  const { data, errorUpdateCount } = useQuery(chatThreadsQuery(s));
  const searchRef = useRef<string | undefined>(undefined);
  const loadingMore = useRef(false);

  const refreshThreads = useCallback(
    async (search?: string) => {
      const q = search?.trim() || undefined;
      searchRef.current = q;
      void qc.cancelQueries({ queryKey: CHAT_THREADS_KEY, exact: true });
      try {
        await qc.fetchQuery({ ...chatThreadsQuery(s, q), staleTime: 0 });
      } catch {
        // The list stays as it was.
      }
    },
    [qc, s],
  );

  const loadMoreThreads = useCallback(async () => {
    const cursor = qc.getQueryData<ThreadPage>(CHAT_THREADS_KEY)?.next_cursor;
    if (!cursor || loadingMore.current) return;
    loadingMore.current = true;
    try {
      const page = await listThreadPage(s, searchRef.current, cursor);
      qc.setQueryData<ThreadPage>(CHAT_THREADS_KEY, (prev) => {
        const have = new Set((prev?.data ?? []).map((t) => t.id));
        return {
          data: [...(prev?.data ?? []), ...page.data.filter((t) => !have.has(t.id))],
          next_cursor: page.next_cursor ?? null,
        };
      });
    } catch {
      // ignored
    } finally {
      loadingMore.current = false;
    }
  }, [qc, s]);

  const threads = useMemo(() => data?.data.map(threadFromView) ?? NO_THREADS, [data]);
  const threadsStatus = data ? "ready" : errorUpdateCount > 0 ? "failed" : "loading";
  const hasMoreThreads = !!data?.next_cursor;
  return useMemo(
    () => ({ threads, threadsStatus, hasMoreThreads, refreshThreads, loadMoreThreads }),
    [threads, threadsStatus, hasMoreThreads, refreshThreads, loadMoreThreads],
  );
}
