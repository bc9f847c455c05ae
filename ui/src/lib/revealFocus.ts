// A control that takes the keyboard's focus is brought wholly into view, ring and all (its
// scroll margin, index.css). Browsers on their own reveal only a text field's caret, leaving the
// rest of a tall field below a scroll area's edge, and WebKit at times not even that.
export function revealFocusedControls(): void {
  document.addEventListener("focusin", (e) => {
    const el = e.target;
    if (el instanceof Element && el.matches(":focus-visible"))
      el.scrollIntoView({ block: "nearest", inline: "nearest" });
  });
}
