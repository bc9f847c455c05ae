// Keeps the window open while `active`: its close request is answered by `onRequest` instead.
// The shell intercepts the window's close only while the page listens for "close-requested"
// ("plugin:event|listen"); `close` destroys the window without asking again.
import { useCallback, useEffect, useRef } from "react";
import { invoke, listen } from "@/lib/ipc";

export const CLOSE_REQUESTED = "close-requested";

export function useCloseGuard(active: boolean, onRequest: () => void) {
  const latest = useRef(onRequest);
  useEffect(() => {
    latest.current = onRequest;
  }, [onRequest]);

  useEffect(() => {
    if (!active) return;
    let live = true;
    const unsubscribe = listen(CLOSE_REQUESTED, () => {
      if (live) latest.current();
    });
    const unlistenNative = () => void invoke("plugin:event|unlisten", { event: CLOSE_REQUESTED }).catch(() => {});
    invoke("plugin:event|listen", { event: CLOSE_REQUESTED }).then(
      // A registration that completes after the guard ended is undone at once.
      () => {
        if (!live) unlistenNative();
      },
      () => {},
    );
    return () => {
      live = false;
      unsubscribe();
      unlistenNative();
    };
  }, [active]);

  const close = useCallback(() => {
    void invoke("plugin:window|destroy").catch(() => {});
  }, []);
  return { close };
}
