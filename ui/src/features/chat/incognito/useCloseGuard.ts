// Keeps the window open while `active`: its close request is answered by `onRequest` instead.
// The shell intercepts the window's close only while the page listens for "close-requested";
// `close` destroys the window without asking again.
import { useCallback, useEffect, useRef } from "react";
import { destroyWindow, onCloseRequested } from "@/lib/window";

export function useCloseGuard(active: boolean, onRequest: () => void) {
  const latest = useRef(onRequest);
  useEffect(() => {
    latest.current = onRequest;
  }, [onRequest]);

  useEffect(() => {
    if (!active) return;
    let live = true;
    let stop: (() => void) | null = null;
    onCloseRequested(() => {
      if (live) latest.current();
    }).then(
      (unlisten) => {
        // A registration that completes after the guard ended is undone at once.
        if (live) stop = unlisten;
        else unlisten();
      },
      (e: unknown) => console.error("the close guard could not listen for close requests", e),
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [active]);

  const close = useCallback(() => {
    void destroyWindow().catch(() => {});
  }, []);
  return { close };
}
