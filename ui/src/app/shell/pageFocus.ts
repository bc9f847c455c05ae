// Where the focus goes when the shell replaces what the person was acting on: a page that
// takes the place of another (a link on the page, a pick in the sidebar drawer) takes the focus
// that the removed control lost, on its heading (tab order carries on from there) or, on the
// chat page, in the message field.
import { giveFocusBack, heldControl, pageLandingPlace } from "@/lib/focus";

/**
 * Gives the focus to the page shown in `main` when the control that held it goes with the page
 * being left. That page may stay on screen until the new one has loaded (its code loads on first
 * use), so the wait lasts while the control is still in the page, unless the person moves the
 * focus first. Returns the function that ends the wait.
 */
export function landOnPage(main: () => HTMLElement | null): () => void {
  const from = heldControl();
  return giveFocusBack(() => pageLandingPlace(main()), { until: () => !from || !main()?.contains(from) });
}
