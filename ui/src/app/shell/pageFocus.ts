// Where the focus goes when the shell replaces what the person was acting on: a page that
// takes the place of another (a link on the page, a pick in the sidebar drawer) leaves the
// focus on the removed control, which the browser turns into the document body. The shell
// then puts it on the new page's heading (tab order carries on from there), or, on the chat
// page, in the message field.
import { requestComposerFocus } from "@/hooks/useComposerFocus";

/** How long a page may take to show (a page's code loads on first use). */
const ARRIVAL_MS = 3000;

export const isChatPath = (path: string) => path === "/chat" || path.startsWith("/chat/");

/** True when nothing a person can act from has the focus. */
export function focusIsLost(): boolean {
  const el = document.activeElement;
  return !el || el === document.body || el === document.documentElement || !el.isConnected;
}

/** The page's own landing place: its heading, else its first control. */
function pageTarget(main: HTMLElement): HTMLElement | null {
  const heading = main.querySelector<HTMLElement>("h1[tabindex]");
  if (heading) return heading;
  return main.querySelector<HTMLElement>(
    'a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])',
  );
}

/**
 * Watches, for a while, for the focus to be lost while the page of `path` shows in `main`, and
 * then puts it on the page. Focus that someone placed meanwhile (the composer taking it, a
 * dialog, the person) ends the watch, as does an element outside the page that still holds it
 * (a link of the wide sidebar). The page being left may stay on screen until the new one has
 * loaded, so the watch goes on after placing the focus, in case that page goes too. Returns
 * the cancel function.
 */
export function landOnPage(main: () => HTMLElement | null, path: string): () => void {
  const held = document.activeElement;
  const until = performance.now() + ARRIVAL_MS;
  let placed: Element | null = null;
  let frame = 0;
  const tick = () => {
    frame = 0;
    const el = document.activeElement;
    const panel = main();
    if (!focusIsLost()) {
      const stillLeaving = el === held && !!panel?.contains(el);
      if (el !== placed && !stillLeaving) return;
    } else if (panel) {
      if (isChatPath(path)) {
        requestComposerFocus();
      } else {
        const target = pageTarget(panel);
        if (target) {
          target.focus({ preventScroll: true });
          placed = target;
        }
      }
    }
    if (performance.now() < until) frame = requestAnimationFrame(tick);
  };
  frame = requestAnimationFrame(tick);
  return () => {
    if (frame) cancelAnimationFrame(frame);
  };
}
