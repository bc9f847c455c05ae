import { Toaster as Sonner, toast as sonner } from "sonner";

function currentTheme(): "light" | "dark" {
  return document.documentElement.classList.contains("dark") ? "dark" : "light";
}

/**
 * The one toast area, top right. A notice lies over the page's top-right corner, where page
 * actions and the connection status are drawn: the pointer goes through it to what is beneath,
 * save on the notice's own buttons (close, an action). Nor does a pointer that rests there hold
 * the notice open.
 */
export function Toaster({ theme }: { theme?: "light" | "dark" }) {
  return (
    <Sonner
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

// The toasts raised while a session is signed in are that session's: they go when it ends.
type ToastId = string | number;
let owner: Set<ToastId> | null = null;
const RAISES = new Set(["success", "error", "info", "warning", "message", "loading", "custom"]);
const owned = <F extends (...a: never[]) => unknown>(raise: F): F =>
  ((...a: Parameters<F>) => {
    const id = raise(...a);
    if (typeof id === "string" || typeof id === "number") owner?.add(id);
    return id;
  }) as F;

export const toast: typeof sonner = new Proxy(sonner, {
  apply: (target, _self, args: Parameters<typeof sonner>) => owned(target)(...args),
  get: (target, name, self) => {
    const value: unknown = Reflect.get(target, name, self);
    return typeof name === "string" && RAISES.has(name) && typeof value === "function"
      ? owned(value as (...a: never[]) => unknown)
      : value;
  },
});

/**
 * Makes the toasts raised from now on a session's; gives the session's end, which takes away
 * those still shown.
 */
export function sessionToasts(): () => void {
  const own = new Set<ToastId>();
  owner = own;
  return () => {
    if (owner === own) owner = null;
    for (const id of own) sonner.dismiss(id);
    own.clear();
  };
}
