import { useEffect, useMemo, useRef } from "react";

// Keys typed while the form moves on to its next place (Enter in the address, a remembered
// account picked) belong to that place, whichever of the form's controls has the focus meanwhile.
// They are held here: characters and Backspace edit what is held, Enter does nothing, other keys
// keep their meaning. When the place is ready, the held text goes into it; when the form went
// somewhere that takes no text (the directory's button, the address after a failure), what is
// still being typed is swallowed until the person acts knowingly: Enter (itself swallowed), any
// other key that is not a character, Backspace or an arrow, or a pointer press.

type Phase =
  | { kind: "idle" }
  /** `typing`: a key other than Enter was held since the start or the last Enter. */
  | { kind: "holding"; text: string; typing: boolean }
  | { kind: "swallowing" };

const IDLE: Phase = { kind: "idle" };
/** Keys that are part of typing a character, not an act of their own. */
const NEUTRAL = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "Dead", "Process"]);
const isCharacter = (e: KeyboardEvent) => [...e.key].length === 1 && !e.ctrlKey && !e.metaKey;

export interface TypeAhead {
  /** Starts holding the keys typed from now on (a hold already running goes on). */
  hold(): void;
  /** Ends the hold where the next place is ready: the text held for it, null when nothing was held. */
  place(): string | null;
  /** Ends the hold where the next place takes no text: the rest of what is being typed is swallowed. */
  drop(): void;
}

export function useTypeAhead(): TypeAhead {
  const phase = useRef<Phase>(IDLE);

  useEffect(() => {
    // The key-ups of swallowed keys go too: a Space's key-up presses a button.
    const swallowedKeys = new Set<string>();
    const swallow = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      swallowedKeys.add(e.code);
    };
    const onKeyDown = (e: KeyboardEvent) => {
      const p = phase.current;
      if (p.kind === "idle" || e.isComposing || NEUTRAL.has(e.key)) return;
      if (p.kind === "holding") {
        if (isCharacter(e)) p.text += e.key;
        else if (e.key === "Backspace") p.text = [...p.text].slice(0, -1).join("");
        else if (e.key !== "Enter") return;
        p.typing = e.key !== "Enter";
        swallow(e);
        return;
      }
      if (e.key.startsWith("Arrow")) return;
      if (isCharacter(e) || e.key === "Backspace") {
        swallow(e);
        return;
      }
      phase.current = IDLE;
      if (e.key === "Enter") swallow(e);
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (!swallowedKeys.delete(e.code)) return;
      e.preventDefault();
      e.stopPropagation();
    };
    const onPointerDown = () => {
      if (phase.current.kind === "swallowing") phase.current = IDLE;
    };
    // Capturing on the document: the keys are taken before any control of the page sees them.
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("keyup", onKeyUp, true);
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => {
      phase.current = IDLE;
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("keyup", onKeyUp, true);
      document.removeEventListener("pointerdown", onPointerDown, true);
    };
  }, []);

  return useMemo(
    () => ({
      hold() {
        if (phase.current.kind !== "holding") phase.current = { kind: "holding", text: "", typing: false };
      },
      place() {
        const p = phase.current;
        phase.current = IDLE;
        return p.kind === "holding" ? p.text : null;
      },
      drop() {
        const p = phase.current;
        if (p.kind === "holding") phase.current = p.typing ? { kind: "swallowing" } : IDLE;
      },
    }),
    [],
  );
}
