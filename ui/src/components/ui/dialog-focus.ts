// Where the focus goes around a dialog: into it when it opens, back to the control that opened
// it when it closes (or, when that control is gone, to the nearest sensible place), and never to
// the page body while it is open, when a control that held the focus is disabled or replaced.
import { requestComposerFocus } from "@/hooks/useComposerFocus";

const CANDIDATES = "a[href], button, input, select, textarea, [tabindex], [contenteditable]";
// Rows of a list or table: a control that goes with its row hands the focus to the next row.
const LIST = "table, ul, ol, [role=list], [role=grid], [role=listbox], [role=tree]";
const ROW = "tr, li, [role=row], [role=listitem], [role=option], [role=treeitem]";

function isDisabled(el: Element): boolean {
  return el.matches(":disabled") || el.closest("[inert]") !== null;
}

function isShown(el: HTMLElement): boolean {
  if (el.getClientRects().length === 0) return false;
  return getComputedStyle(el).visibility !== "hidden";
}

/** Can take the focus now, by keyboard or from a script. */
export function canFocus(el: HTMLElement | null | undefined): el is HTMLElement {
  return !!el && el.isConnected && el !== document.body && !isDisabled(el) && isShown(el);
}

/** The controls Tab reaches inside `root`, in document order. */
export function tabbables(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(CANDIDATES)).filter(
    (el) => el.tabIndex >= 0 && !(el instanceof HTMLInputElement && el.type === "hidden") && canFocus(el),
  );
}

/** Focuses `el` and answers whether it took the focus. */
export function focusOn(el: HTMLElement | null | undefined, options?: FocusOptions): boolean {
  if (!canFocus(el)) return false;
  el.focus(options);
  return document.activeElement === el;
}

/** The caret at the end of a filled text field, so that the first key adds to the text. */
function caretToEnd(el: Element | null) {
  if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) return;
  const end = el.value.length;
  try {
    el.setSelectionRange(end, end);
  } catch {
    // Fields without a caret (checkboxes, e-mail and number fields) keep the browser's own.
  }
}

/** The opening focus: the dialog's first control (links skipped), else the dialog itself. */
export function focusFirstControl(content: HTMLElement) {
  const first = tabbables(content).find((el) => el.tagName !== "A");
  if (first && focusOn(first, { preventScroll: true })) caretToEnd(first);
  else content.focus({ preventScroll: true });
}

/** The control that opened a dialog and, when it sits in a list, the others of the list nearest it. */
export interface Opener {
  el: HTMLElement | null;
  /** The list's other controls, the following ones first (nearest first), then the preceding ones. */
  beside: HTMLElement[];
}

export function rememberOpener(content: HTMLElement): Opener {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || active === document.body || content.contains(active))
    return { el: null, beside: [] };
  const list = active.closest(LIST);
  if (!list) return { el: active, beside: [] };
  const all = tabbables(list);
  const at = all.indexOf(active);
  const beside = at < 0 ? all : [...all.slice(at + 1), ...all.slice(0, at).reverse()];
  return { el: active, beside };
}

/**
 * The place the page gives when nothing nearer is left: the chat's message field where there is
 * one, else the page's heading (which takes the focus without becoming a Tab stop).
 */
export function focusPageDefault(): boolean {
  requestComposerFocus();
  if (document.activeElement instanceof HTMLElement && document.activeElement !== document.body) return true;
  const heading = document.querySelector<HTMLElement>("main h1");
  if (!heading) return focusOn(tabbables(document.querySelector("main") ?? document.body)[0]);
  if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
  return focusOn(heading);
}

// How long a closed dialog waits for its opener, disabled while the action it started runs.
const OPENER_WAIT_MS = 60_000;

function focusWhenEnabled(el: HTMLElement) {
  const observer = new MutationObserver(() => {
    if (!el.isConnected) return stop();
    if (isDisabled(el)) return;
    // Only if the person has not moved on in the meantime.
    if (document.activeElement === document.body || document.activeElement === null) el.focus();
    stop();
  });
  const timer = setTimeout(() => stop(), OPENER_WAIT_MS);
  const stop = () => {
    clearTimeout(timer);
    observer.disconnect();
  };
  observer.observe(el.parentElement ?? el, { attributes: true, subtree: true, childList: true });
}

/**
 * The closing focus. `openerGoes` says that the dialog's action removes its opener (the row it
 * stood in, or the control itself): the focus then goes to its neighbour in the list straight away.
 */
export function restoreFocus(
  opener: Opener,
  { openerGoes = false, fallback }: { openerGoes?: boolean; fallback?: () => HTMLElement | null | undefined },
) {
  const { el } = opener;
  if (!openerGoes && focusOn(el)) return;
  // Disabled while the action it started runs (a switch turning on): it takes the focus back after.
  if (!openerGoes && el?.isConnected && isDisabled(el) && isShown(el)) {
    focusWhenEnabled(el);
    return;
  }
  if (fallback && focusOn(fallback())) return;
  const row = openerGoes ? el?.closest(ROW) : null;
  for (const near of opener.beside) if (!(row && row.contains(near)) && focusOn(near)) return;
  focusPageDefault();
}

/**
 * While the dialog is open: a focused control that is disabled (a button busy with its action)
 * leaves the focus on the dialog itself and takes it back when it is enabled again; one that is
 * removed (a view replaced by the next) hands it to the dialog's first control.
 */
export function keepFocusInside(content: HTMLElement): () => void {
  // The control inside that had the focus last, and whether it gave it up by being disabled.
  let last: HTMLElement | null = null;
  let parked = false;
  // The dialog took the focus before this watch began.
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== content && content.contains(active)) last = active;
  const onFocusIn = (e: FocusEvent) => {
    if (e.target === content || !(e.target instanceof HTMLElement)) return;
    last = e.target;
    parked = false;
  };
  const check = () => {
    const active = document.activeElement;
    const onBody = !active || active === document.body;
    if (!last || !(onBody || active === content || active === last)) return;
    if (!last.isConnected) {
      last = null;
      parked = false;
      focusFirstControl(content);
    } else if (isDisabled(last)) {
      if (!parked) {
        parked = true;
        content.focus({ preventScroll: true });
      }
    } else if (parked) {
      parked = false;
      last.focus();
    }
  };
  const observer = new MutationObserver(check);
  observer.observe(content, { attributes: true, attributeFilter: ["disabled"], childList: true, subtree: true });
  content.addEventListener("focusin", onFocusIn);
  return () => {
    observer.disconnect();
    content.removeEventListener("focusin", onFocusIn);
  };
}
