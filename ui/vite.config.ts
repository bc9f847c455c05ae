import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";
import { appPlugins, workerPlugins } from "./build/plugins";
import { readFileSync } from "node:fs";

// The release host of an unconfigured build: the native build's default too (CMake reads the
// same file); TAVRO_UPDATER_PLACEHOLDER_HOST overrides it for a build that overrides it there.
const placeholderHost =
  process.env.TAVRO_UPDATER_PLACEHOLDER_HOST ??
  readFileSync(new URL("../config/updater-placeholder-host", import.meta.url), "utf8").trim();

export default defineConfig({
  plugins: appPlugins(),
  worker: { format: "es", plugins: workerPlugins },
  define: { "import.meta.env.VITE_TAVRO_UPDATER_PLACEHOLDER_HOST": JSON.stringify(placeholderHost) },
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  // The native shell serves dist/ from its own scheme at the root.
  base: "/",
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 600,
  },
});
