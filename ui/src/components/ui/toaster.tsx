import { Toaster as Sonner } from "sonner";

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
export { toast } from "sonner";
