// The window operations the interface uses, through the shell's granted operations.
import { invoke, listen } from "./ipc";

// Undoes a registration by the id the shell gave it. A failure is reported: the shell would
// go on sending the event to a page that no longer answers it (for close requests, a window
// that cannot be closed).
function unlistenNative(event: string, eventId: number): void {
  invoke("plugin:event|unlisten", { event, eventId }).catch((e: unknown) =>
    console.error(`could not stop listening for ${event} (registration ${eventId})`, e),
  );
}

/**
 * Asks the shell to send the window's close requests to the page instead of closing, and
 * calls `handler` for each. The returned function ends the interception; one that arrives
 * after the caller gave up is ended at once by the caller (see useCloseGuard).
 */
export async function onCloseRequested(handler: () => void): Promise<() => void> {
  const stopLocal = listen("close-requested", handler);
  try {
    const eventId = await invoke<number>("plugin:event|listen", { event: "close-requested" });
    return () => {
      stopLocal();
      unlistenNative("close-requested", eventId);
    };
  } catch (e) {
    stopLocal();
    throw e;
  }
}

/** Closes the window at once, without a close request; the application ends with it. */
export const destroyWindow = () => invoke<null>("plugin:window|destroy");

/** Whether the window fills the screen. */
export const isFullscreen = () => invoke<boolean>("plugin:window|is_fullscreen");

/** Calls `handler` after every change of the window's size (and fullscreen state). */
export async function onResized(handler: () => void): Promise<() => void> {
  const stopLocal = listen("resized", handler);
  const eventId = await invoke<number>("plugin:event|listen", { event: "resized" }).catch(() => null);
  return () => {
    stopLocal();
    if (eventId !== null) unlistenNative("resized", eventId);
  };
}
