// What a press of the pointer is, for every control of the interface at once.
//
// A double click is two presses aimed at one place. The first may take its control away (Send
// gives way to Stop, a chip is removed and the next one moves up into its place), and the second
// then lands on whatever stands there now. That second press is not aimed at it: the second (or
// third) click of a series presses only the control that was under the pointer when the series'
// first click came. Any other is left alone: its mouse-down (which would move the focus there)
// and its click are stopped before the page sees them.
//
// A press that counts (the person chose something with the pointer) is one that reaches a control
// that takes it: not a stray click of a series, and not a press on a busy or disabled control,
// which does nothing at all.

/** What a press of the pointer can land on, as one control. */
const CONTROL =
  'button, a[href], input, select, textarea, summary, label, [contenteditable=""], [contenteditable="true"], [role="button"], [role="link"], [role="switch"], [role="checkbox"], [role="radio"], [role="tab"], [role="menuitem"], [role="option"]';

interface Aimed {
  /** The control under the pointer at the first click, or null (plain text, the page). */
  control: Element | null;
  /** What it said then: a control drawn anew in the same element says something else. */
  name: string | null;
}

const controlOf = (target: EventTarget | null): Element | null => {
  if (!(target instanceof Element)) return null;
  const control = target.closest(CONTROL);
  // A label stands for the field it belongs to (its click is handed on to that field).
  return control instanceof HTMLLabelElement ? (control.control ?? control) : control;
};
const nameOf = (control: Element | null) =>
  control && (control.getAttribute("aria-label") ?? control.textContent?.trim() ?? "");
const aimedAt = (target: EventTarget | null): Aimed => {
  const control = controlOf(target);
  return { control, name: nameOf(control) };
};

/** Where the current series of clicks was aimed. */
let first: Aimed = { control: null, name: null };

/**
 * True for the second or later click of a series (its mouse-down, click or double click) that
 * lands on another control than the first click did. Keys' clicks (detail 0) are never stray.
 */
export function isStrayRepeat(e: MouseEvent): boolean {
  if (e.detail <= 1) return false;
  const now = aimedAt(e.target);
  return now.control !== first.control || now.name !== first.name;
}

/** A busy control (its work runs) or a disabled one takes no press. */
const takesNoPress = (target: EventTarget | null) =>
  target instanceof Element && target.closest('[aria-disabled="true"], :disabled') !== null;

/**
 * Whether a press of the pointer is the person's choice: it reaches a control that takes it. A
 * press on a busy or disabled control, or a stray click of a series, changes nothing anywhere.
 */
export function pressCounts(e: MouseEvent): boolean {
  return !takesNoPress(e.target) && !isStrayRepeat(e);
}

function guard() {
  if (typeof window === "undefined") return;
  const onPress = (e: MouseEvent) => {
    if (e.detail === 1 && e.type !== "dblclick") first = aimedAt(e.target);
    else if (isStrayRepeat(e)) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  };
  // On the window, capturing: before any control or the page's own listeners hear of it.
  for (const type of ["mousedown", "click", "dblclick"] as const) window.addEventListener(type, onPress, true);
}
guard();
