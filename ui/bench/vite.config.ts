import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";
import { appPlugins, workerPlugins } from "../build/plugins";

// The benchmark page: the chat's real provider and message list against an in-page fake bridge.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  plugins: appPlugins(),
  worker: { format: "es", plugins: workerPlugins },
  resolve: { alias: { "@": fileURLToPath(new URL("../src", import.meta.url)) } },
  base: "/",
  build: {
    minify: process.env.BENCH_MINIFY !== "0",
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    rolldownOptions: { input: "stream.html" },
  },
});
