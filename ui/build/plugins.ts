// The build plugins of the app and of the benchmark page, in one list so both build alike.
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import type { PluginOption } from "vite";
import { siblingSpacing } from "./siblingSpacing";
import { workerEntities } from "./workerEntities";

export function appPlugins(): PluginOption[] {
  return [react(), tailwindcss(), siblingSpacing()];
}

/** The Markdown parsing worker decodes character references without a DOM. */
export function workerPlugins(): PluginOption[] {
  return [workerEntities()];
}
