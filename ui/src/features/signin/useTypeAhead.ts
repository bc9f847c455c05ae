import { useEffect, useMemo, useRef } from "react";
import { pressCounts } from "@/components/ui/press";

// Keys typed while a form moves on to its next place (Enter in the address, a remembered account
// picked, an enrolment code checked) belong to that place, whichever of the form's controls has
// the focus meanwhile. They are held here: characters and Backspace edit what is held, Enter does
// nothing, other keys keep their meaning. When the place is ready, the held text goes into it;
// when the form went somewhere that takes no text (the directory's button, the address after a
// failure), the rest of what is being typed is swallowed.
//
// Keys typed ahead belong to the burst they were typed in. Once the person has paused (a second
// without a key), pressed an arrow, Home or End, or pressed the pointer, the next key is theirs:
// nothing more is held or swallowed, and it lands where the focus is. Enter, or any other key
// that is not a character or Backspace, also ends a swallowing (Enter itself swallowed). A press
// that does not count (on a busy button, say: the second click of a double click on Continue)
// is no press: the burst goes on.

type Phase =
  | { kind: "idle" }
  /**
   * `open`: keys are still being taken (a closed hold only keeps its text for the place);
   * `enter`: the last key taken was Enter, which ended what was being typed.
   */
  | { kind: "holding"; text: string; open: boolean; enter: boolean }
  | { kind: "swallowing" };

const IDLE: Phase = { kind: "idle" };
/** A gap this long between two keys ends the burst. */
const BURST_PAUSE_MS = 1000;
/** Keys that are part of typing a character, not an act of their own. */
const NEUTRAL = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "Dead", "Process"]);
/** Keys that move the caret: the person is placing it knowingly. */
const MOVES = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"]);
const isCharacter = (e: KeyboardEvent) => [...e.key].length === 1 && !e.ctrlKey && !e.metaKey;

export interface TypeAhead {
  /** Starts holding the keys typed from now on (a hold still taking keys goes on). */
  hold(): void;
  /** Ends the hold where the next place is ready: the text held for it, null when nothing was held. */
  place(): string | null;
  /** Ends the hold where the next place takes no text: the rest of the burst is swallowed. */
  drop(): void;
}

export function useTypeAhead(): TypeAhead {
  const phase = useRef<Phase>(IDLE);
  /** When the person last typed a key or pressed the pointer (the events' own time). */
  const lastInput = useRef(-Infinity);

  useEffect(() => {
    // The key-ups of swallowed keys go too: a Space's key-up presses a button.
    const swallowedKeys = new Set<string>();
    const swallow = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      swallowedKeys.add(e.code);
    };
    /** The burst is over: a hold keeps its text but takes no more keys, a swallowing ends. */
    const endBurst = () => {
      const p = phase.current;
      if (p.kind === "holding") p.open = false;
      else phase.current = IDLE;
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.isComposing || NEUTRAL.has(e.key)) return;
      const paused = e.timeStamp - lastInput.current >= BURST_PAUSE_MS;
      lastInput.current = e.timeStamp;
      if (paused || MOVES.has(e.key)) endBurst();
      const p = phase.current;
      if (p.kind === "idle" || (p.kind === "holding" && !p.open)) return;
      if (p.kind === "holding") {
        if (isCharacter(e)) p.text += e.key;
        else if (e.key === "Backspace") p.text = [...p.text].slice(0, -1).join("");
        else if (e.key !== "Enter") return;
        p.enter = e.key === "Enter";
        swallow(e);
        return;
      }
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
    const onPress = (e: MouseEvent) => {
      if (!pressCounts(e)) return;
      lastInput.current = e.timeStamp;
      endBurst();
    };
    // Capturing on the document: the keys are taken before any control of the page sees them.
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("keyup", onKeyUp, true);
    document.addEventListener("mousedown", onPress, true);
    return () => {
      phase.current = IDLE;
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("keyup", onKeyUp, true);
      document.removeEventListener("mousedown", onPress, true);
    };
  }, []);

  return useMemo(
    () => ({
      hold() {
        const p = phase.current;
        if (p.kind !== "holding" || !p.open) phase.current = { kind: "holding", text: "", open: true, enter: false };
      },
      place() {
        const p = phase.current;
        phase.current = IDLE;
        return p.kind === "holding" ? p.text : null;
      },
      drop() {
        const p = phase.current;
        // A burst that is over (or ended with an Enter) leaves nothing to swallow; one that is
        // over by a pause is found so at its next key.
        if (p.kind === "holding") phase.current = p.open && !p.enter ? { kind: "swallowing" } : IDLE;
      },
    }),
    [],
  );
}
