// The build plugins of the app and of the benchmark page, in one list so both build alike.
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import type { PluginOption } from "vite";
import { reuseMicromarkParser } from "./reuseMicromarkParser";
import { siblingSpacing } from "./siblingSpacing";
import { workerEntities } from "./workerEntities";

export function appPlugins(): PluginOption[] {
  return [reuseMicromarkParser(), react(), tailwindcss(), siblingSpacing()];
}

/** The Markdown parsing worker reuses its micromark parser too, and decodes without a DOM. */
export function workerPlugins(): PluginOption[] {
  return [reuseMicromarkParser(), workerEntities()];
}
