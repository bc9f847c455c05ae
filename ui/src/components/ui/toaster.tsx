import { useEffect } from "react";
import { Toaster as Sonner, toast as sonner } from "sonner";

function currentTheme(): "light" | "dark" {
  return document.documentElement.classList.contains("dark") ? "dark" : "light";
}

/**
 * A toast area, top right: the page's, and each signed-in session's (`id`; while one is drawn,
 * the page's own notices show there too). A notice lies over the page's top-right corner, where page
 * actions and the connection status are drawn: the pointer goes through it to what is beneath,
 * save on the notice's own buttons (close, an action). Nor does a pointer that rests there hold
 * the notice open.
 */
export function Toaster({ id, theme }: { id?: string; theme?: "light" | "dark" }) {
  return (
    <Sonner
      id={id}
      position="top-right"
      theme={theme ?? currentTheme()}
      richColors
      closeButton
      toastOptions={{
        classNames: {
          toast: "pointer-events-none",
          closeButton: "pointer-events-auto",
          actionButton: "pointer-events-auto",
          cancelButton: "pointer-events-auto",
        },
      }}
    />
  );
}

// A signed-in session's notices show in a notice area of their own (`<Toaster id=...>`, drawn for
// as long as the session lives), so that when it ends they are gone at once with it rather than
// fading over the next sign-in; its code raises them through its client (lib/session.ts), never
// through the page's `toast`, and once the session has ended nothing it raises shows anywhere. The
// page's own notices (the update check's) show where notices show now: in the live session's area.
type ToastId = string | number;
type Raise = (...a: never[]) => unknown;
const RAISES = new Set(["success", "error", "info", "warning", "message", "loading", "custom"]);

/** The notice area of session `id`. */
export const toasterOf = (id: number) => `session-${id}`;

let drawnArea: string | undefined;

/** Gives sonner's raise functions `toasterId` (unless the caller chose one); `live` false: none shows. */
function raisingIn(area: () => string | undefined, live: () => boolean, raised?: Set<ToastId>): typeof sonner {
  const raiseIn = <F extends Raise>(raise: F): F =>
    ((...a: unknown[]) => {
      if (!live()) return -1;
      const [message, data, ...rest] = a;
      const toasterId = area();
      const options = toasterId === undefined ? data : { toasterId, ...(data as object | undefined) };
      const id = (raise as unknown as (...b: unknown[]) => unknown)(message, options, ...rest);
      if (typeof id === "string" || typeof id === "number") raised?.add(id);
      return id;
    }) as unknown as F;
  return new Proxy(sonner, {
    apply: (target, _self, args: unknown[]) => raiseIn(target as Raise)(...(args as never[])),
    get: (target, name, self) => {
      const value: unknown = Reflect.get(target, name, self);
      return typeof name === "string" && RAISES.has(name) && typeof value === "function"
        ? raiseIn(value as Raise)
        : value;
    },
  });
}

/** The page's own notices (not an account's): shown in the live session's area, else the page's. */
export const toast: typeof sonner = raisingIn(
  () => drawnArea,
  () => true,
);

/**
 * The notices of the session whose area is `toasterId`: none is raised once `ended` aborts, and
 * those raised before are dismissed then.
 */
export function noticesIn(toasterId: string, ended: AbortSignal): typeof sonner {
  const raised = new Set<ToastId>();
  ended.addEventListener("abort", () => {
    for (const id of raised) sonner.dismiss(id);
    raised.clear();
  });
  return raisingIn(
    () => toasterId,
    () => !ended.aborted,
    raised,
  );
}

/**
 * A failure's notice, as the arguments of `error` (`notices.error(...failureNoticeArgs(text, title))`):
 * its text, under what failed when that is named.
 */
export const failureNoticeArgs = (text: string, title?: string): Parameters<typeof sonner.error> =>
  title ? [title, { description: text }] : [text];

/** A session's notice area, drawn for as long as the session lives (key it by the session). */
export function SessionToaster({ id, theme }: { id: string; theme?: "light" | "dark" }) {
  useEffect(() => {
    drawnArea = id;
    return () => {
      if (drawnArea === id) drawnArea = undefined;
    };
  }, [id]);
  return <Toaster id={id} theme={theme} />;
}
