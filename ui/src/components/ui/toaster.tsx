import { Toaster as Sonner } from "sonner";

function currentTheme(): "light" | "dark" {
  return document.documentElement.classList.contains("dark") ? "dark" : "light";
}

/** The one toast area, top right. */
export function Toaster({ theme }: { theme?: "light" | "dark" }) {
  return <Sonner position="top-right" theme={theme ?? currentTheme()} richColors closeButton />;
}
export { toast } from "sonner";
