// Where the keyboard's focus is, when it counts as lost, and the one way to give it back.
//
// The focus is lost only when the control that held it last has left the document or can no
// longer take keys (disabled, inert, hidden) and nothing else has taken it. The page body
// holding the focus is not enough: a person's click into plain text puts it there too, and
// moving it then would take their place and clear the text they selected. So the control that
// had the focus is tracked, and a press of the pointer anywhere counts as the person choosing
// where the focus goes.

/** The control that had the focus last; null once the person pressed the pointer somewhere. */
let held: HTMLElement | null = null;
/** Whether anything has had the focus, or the person has pressed the pointer, since the start. */
let touched = false;
/** The give-backs that wait for their place; the focus arriving anywhere, or the person acting, ends them. */
const pending = new Set<() => void>();
const endWaits = () => [...pending].forEach((stop) => stop());

const onBody = (el: Element | null) => !el || el === document.body || el === document.documentElement;

/** Can take keys now: in the document, enabled, not inert and shown. */
export function canTakeFocus(el: Element | null | undefined): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected || onBody(el)) return false;
  if (el.matches(":disabled") || el.closest("[inert]") !== null) return false;
  if (el.getClientRects().length === 0) return false;
  return getComputedStyle(el).visibility !== "hidden";
}

/** Focuses `el` and answers whether it took the focus. */
export function focusOn(el: HTMLElement | null | undefined, options?: FocusOptions): boolean {
  if (!canTakeFocus(el)) return false;
  el.focus(options);
  return document.activeElement === el;
}

/** The control that has the focus, or had it last and lost it; null when the person put it elsewhere. */
export function heldControl(): HTMLElement | null {
  return held;
}

/**
 * True when the control that held the focus went away or can no longer take keys and nothing
 * else has the focus. Never true merely because the body has it.
 */
export function focusIsLost(): boolean {
  if (!held) return false;
  const active = document.activeElement;
  // The usual case, checked on every change of the page while a give-back waits: cheap, with
  // no style read (a hidden control loses the focus to the body, handled below).
  if (active === held) return !held.isConnected || held.matches(":disabled") || held.closest("[inert]") !== null;
  if (!onBody(active) && active?.isConnected) return false;
  return !canTakeFocus(held);
}

/** True when the person put the focus on the page itself: a press of the pointer on its text, say. */
export function focusLeftOnPage(): boolean {
  return touched && held === null && onBody(document.activeElement);
}

/** True when the focus is lost, or nothing has had it yet: a control that arrives may take it. */
export function focusIsFree(): boolean {
  return focusIsLost() || (!touched && onBody(document.activeElement));
}

/**
 * Where a page takes the focus when nothing nearer is left: its marked place (the chat's
 * message field), else its heading (which takes the focus without becoming a Tab stop), else
 * its first control.
 */
export function pageLandingPlace(page: ParentNode | null | undefined): HTMLElement | null {
  if (!page) return null;
  const marked = page.querySelector<HTMLElement>("[data-page-focus]");
  if (canTakeFocus(marked)) return marked;
  const heading = page.querySelector<HTMLElement>("h1");
  if (heading) {
    if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    if (canTakeFocus(heading)) return heading;
  }
  return tabbables(page)[0] ?? null;
}

const CANDIDATES = "a[href], button, input, select, textarea, [tabindex], [contenteditable]";

/** The controls Tab reaches inside `root`, in document order. */
export function tabbables(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(CANDIDATES)).filter(
    (el) => el.tabIndex >= 0 && !(el instanceof HTMLInputElement && el.type === "hidden") && canTakeFocus(el),
  );
}

/**
 * Gives the focus back when it is lost: to `place()`, now, or, when that cannot take it yet (a
 * page still loading, a control busy with the action that took the focus from it), as soon as
 * it can, for as long as the focus stays lost. With `until`, the wait also goes on while the
 * focus is not lost yet, until `until()` holds (the control that has it may still go with the
 * page being replaced). The person pressing the pointer or the focus arriving anywhere ends the
 * wait. Returns the function that ends it.
 */
export function giveFocusBack(
  place: () => HTMLElement | null | undefined,
  { until }: { until?: () => boolean } = {},
): () => void {
  // True once there is nothing more to do.
  const attempt = () => {
    if (!focusIsLost()) return !until || until();
    return focusOn(place());
  };
  if (attempt()) return () => {};
  const observer = new MutationObserver(() => {
    if (attempt()) stop();
  });
  const stop = () => {
    observer.disconnect();
    pending.delete(stop);
  };
  observer.observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["disabled", "inert", "hidden", "class", "style"],
  });
  pending.add(stop);
  return stop;
}

/** True while a give-back waits for its place: the part of the page that started it places the focus. */
export function givingFocusBack(): boolean {
  return pending.size > 0;
}

function track() {
  if (typeof document === "undefined") return;
  if (!onBody(document.activeElement)) held = document.activeElement as HTMLElement;
  document.addEventListener(
    "focusin",
    (e) => {
      if (e.target instanceof HTMLElement) held = e.target;
      touched = true;
      endWaits();
    },
    true,
  );
  document.addEventListener(
    "pointerdown",
    (e) => {
      // A press on the control that has the focus leaves it there, and no focusin follows: that
      // control is still where the person put it (pressed a second time, say).
      const active = document.activeElement;
      const onHeld = active instanceof HTMLElement && !onBody(active) && e.target instanceof Node;
      held = onHeld && active.contains(e.target as Node) ? active : null;
      touched = true;
      endWaits();
    },
    true,
  );
}
track();
