import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { siblingSpacing } from "../src/lib/style/siblingSpacing";
import { reuseMicromarkParser } from "../src/lib/markdown/reuseMicromarkParser";
import { workerEntities } from "../src/lib/markdown/workerEntities";

// The benchmark page: the chat's real provider and message list against an in-page fake bridge.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  plugins: [reuseMicromarkParser(), react(), tailwindcss(), siblingSpacing()],
  // The Markdown parsing worker reuses its micromark parser too, and decodes without a DOM.
  worker: { format: "es", plugins: () => [reuseMicromarkParser(), workerEntities()] },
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
