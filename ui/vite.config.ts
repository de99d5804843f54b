// Builds the eight pages of the interface into dist/ (the build passes --outDir for its own copy).
// JSX goes through esbuild's automatic runtime; no React plugin is needed.
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

const root = import.meta.dirname;

const pages = [
  "index",
  "selection-overlay",
  "camera-preview",
  "agent-preview",
  "crash-report",
  "sync-calibration",
  "fluid-controls",
  "crash-dialog",
];

// The maker's terms and privacy pages, opened from the welcome window's links.
const legalPages = {
  terms: "https://framewell.app/terms",
  privacy: "https://framewell.app/privacy",
};

export default defineConfig({
  root,
  base: "/",
  esbuild: { jsx: "automatic" },
  define: { __FRAMEWELL_LEGAL_PAGES__: JSON.stringify(legalPages) },
  build: {
    outDir: resolve(root, "dist"),
    emptyOutDir: true,
    // Every file becomes its own bundle entry; nothing is inlined as a data: address.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: Object.fromEntries(pages.map((page) => [page, resolve(root, `${page}.html`)])),
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
