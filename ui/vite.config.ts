import { defineConfig } from "vitest/config";

// The shell embeds exactly one document, one script and one style sheet, so the
// build is a single chunk with every asset inlined and stable file names.
export default defineConfig({
  base: "/",
  // `npm run dev` serves the page with live reload and hands its commands to a running
  // quenra-devserver (port 1420 unless QUENRA_DEVSERVER names another address).
  server: {
    proxy: { "/ipc": process.env.QUENRA_DEVSERVER || "http://127.0.0.1:1420" },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 100_000_000,
    cssCodeSplit: false,
    modulePreload: false,
    sourcemap: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index.js",
        assetFileNames: "assets/index[extname]",
      },
    },
  },
  test: {
    include: ["tests/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/setup.ts"],
    environment: "node",
    // Only the bound of a hung test, the same as the C++ tests' own: on a busy two-core machine,
    // where CI runs these beside the builds, a test that types into every field of a screen has
    // taken over a minute.
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
