// Where the focus goes around a dialog: into it when it opens, back to the control that opened
// it when it closes (or, when that control is gone, to the nearest sensible place), and never to
// the page body while it is open, when a control that held the focus is disabled or replaced.
import {
  canTakeFocus,
  focusLeftOnPage,
  focusIsLost,
  focusOn,
  giveFocusBack,
  heldControl,
  pageLandingPlace,
  tabbables,
} from "@/lib/focus";

// Rows of a list or table: a control that goes with its row hands the focus to the next row.
const LIST = "table, ul, ol, [role=list], [role=grid], [role=listbox], [role=tree]";
const ROW = "tr, li, [role=row], [role=listitem], [role=option], [role=treeitem]";

function isDisabled(el: Element): boolean {
  return el.matches(":disabled") || el.closest("[inert]") !== null;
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
  /** No control had the focus because the person had put it on the page (a click into text). */
  onPage?: boolean;
}

const onBody = (el: Element | null) => !el || el === document.body || el === document.documentElement;

export function rememberOpener(content: HTMLElement): Opener {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || onBody(active) || content.contains(active))
    return { el: null, beside: [], onPage: focusLeftOnPage() };
  const list = active.closest(LIST);
  if (!list) return { el: active, beside: [] };
  const all = tabbables(list);
  const at = all.indexOf(active);
  const beside = at < 0 ? all : [...all.slice(at + 1), ...all.slice(0, at).reverse()];
  return { el: active, beside };
}

/** The place the page gives when nothing nearer is left: the chat's message field, else the page's heading. */
export function focusPageDefault(): boolean {
  return focusOn(pageLandingPlace(document.querySelector("main")));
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
  // Something has placed the focus since the dialog closed (the shell, for one opened from its
  // drawer), or the person had it on the page before the dialog opened: it stays.
  if (!focusIsLost() && !onBody(document.activeElement)) return;
  if (!el && opener.onPage) return;
  if (!openerGoes && focusOn(el)) return;
  // Disabled while the action it started runs (a switch turning on): it takes the focus back
  // when the action ends, unless the person has moved on (even into text) by then.
  if (!openerGoes && el?.isConnected && isDisabled(el) && el.getClientRects().length > 0) {
    giveFocusBack(() => el);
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
 * removed (a view replaced by the next) hands it to the dialog's first control. A person who
 * has put the focus elsewhere meanwhile (a click into the dialog's text) keeps it there.
 */
export function keepFocusInside(content: HTMLElement): () => void {
  // The control inside that had the focus last (the dialog may have focused it before this
  // watch began), and whether the dialog holds the focus for it while it is disabled.
  const first = heldControl();
  let last: HTMLElement | null = first !== content && content.contains(first) ? first : null;
  let parked = false;
  const onFocusIn = (e: FocusEvent) => {
    if (e.target === content || !(e.target instanceof HTMLElement)) return;
    last = e.target;
    parked = false;
  };
  // The person pressing the pointer in the dialog (into its text too) chooses the focus.
  const onPointerDown = () => {
    last = null;
    parked = false;
  };
  const check = () => {
    if (!last) return;
    const active = document.activeElement;
    // The dialog itself may have taken the focus as its control went (the dialog's own fix-up).
    const held = heldControl();
    if ((held !== last && held !== content) || !(onBody(active) || active === content || active === last)) return;
    if (parked) {
      if (!last.isConnected) {
        last = null;
        parked = false;
        focusFirstControl(content);
      } else if (focusOn(last)) parked = false;
      return;
    }
    if (canTakeFocus(last) && active === last) return;
    if (last.isConnected && isDisabled(last)) {
      parked = true;
      content.focus({ preventScroll: true });
    } else if (!last.isConnected) {
      last = null;
      focusFirstControl(content);
    }
  };
  const observer = new MutationObserver(check);
  observer.observe(content, { attributes: true, attributeFilter: ["disabled"], childList: true, subtree: true });
  content.addEventListener("focusin", onFocusIn);
  content.addEventListener("pointerdown", onPointerDown);
  return () => {
    observer.disconnect();
    content.removeEventListener("focusin", onFocusIn);
    content.removeEventListener("pointerdown", onPointerDown);
  };
}
