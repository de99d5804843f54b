// Builds the eight pages of the interface into dist/ (the build passes --outDir for its own copy).
// JSX goes through esbuild's automatic runtime; no React plugin is needed.
//
// The generated files come from the build (src/config/CMakeLists.txt): FRAMEWELL_ASSETS_DIR is the
// public folder copied to the bundle's root ("/wallpapers", "/cursors", ...), FRAMEWELL_FONTS_DIR
// the fonts that the main style sheet names as "@framewell-fonts/<file>".
import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { catalogueFaults } from "./src/catalogue/bundleFiles";

const root = import.meta.dirname;
const assetsDir = process.env.FRAMEWELL_ASSETS_DIR ?? resolve(root, "public");
const fontsDir = process.env.FRAMEWELL_FONTS_DIR ?? resolve(root, "fonts");

// Fails the build when a catalogue names a file the assets lack, or a wallpaper is in no list.
function catalogueCheck(): Plugin {
  return {
    name: "framewell-catalogue-check",
    apply: "build",
    buildStart() {
      const faults = catalogueFaults(assetsDir);
      if (faults.length) this.error(`asset catalogue (${assetsDir}):\n  ${faults.join("\n  ")}`);
    },
  };
}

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

// The maker's terms and privacy pages, opened from the welcome window's links, and the support
// address the crash pages show (VITE_FRAMEWELL_SUPPORT_EMAIL replaces it at build time).
const legalPages = {
  terms: "https://framewell.app/terms",
  privacy: "https://framewell.app/privacy",
  support: process.env.VITE_FRAMEWELL_SUPPORT_EMAIL || "support@framewell.app",
};

export default defineConfig({
  root,
  base: "/",
  publicDir: assetsDir,
  resolve: { alias: { "@framewell-fonts": fontsDir } },
  plugins: [catalogueCheck()],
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
    // Generous bounds: a test waits for its conditions, and a loaded two-core machine is slow.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // Vitest's own default is a worker less than the cores, one at a time on two cores; the main
    // process only gathers results, so two cores run two workers.
    maxWorkers: Math.max(2, availableParallelism() - 1),
  },
});
