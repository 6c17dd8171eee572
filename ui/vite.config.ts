import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vitest/config";
import { HANG_MS, TEST_HANG_MS } from "./src/test/hang";

// Workers have no document: the Markdown parser there decodes character
// references with the package's table instead of through the DOM.
function entitiesWithoutDom(): Plugin {
  const table = fileURLToPath(new URL("./node_modules/decode-named-character-reference/index.js", import.meta.url));
  return {
    name: "entities-without-dom",
    enforce: "pre",
    resolveId: (source) => (source === "decode-named-character-reference" ? table : null),
  };
}

// The unit tests run in a time zone that is not UTC and whose offset is not
// whole hours (Newfoundland, -3:30, with summer time), so that a date shown in
// UTC or cut to whole hours fails on every machine. `DOVRIN_TEST_TZ` names
// another one (CTest runs the date tests in India's +5:30 too).
process.env.TZ = process.env.DOVRIN_TEST_TZ || "America/St_Johns";

// The built files are embedded into the native binary under fixed names, so
// the output carries no content hashes.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  base: "/",
  worker: {
    format: "es",
    plugins: () => [entitiesWithoutDom()],
    rollupOptions: { output: { entryFileNames: "assets/[name].js", chunkFileNames: "assets/[name].js" } },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      // Libraries marked "use client" are fine in a page that has no server side.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
      output: {
        entryFileNames: "assets/[name].js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  test: {
    // Ending the workers after the run may take a while on a loaded machine;
    // as for every limit here, only a hang may reach it.
    teardownTimeout: HANG_MS,
    // Every worker's module loads and reports are answered by the main
    // thread, and a worker gives up on an answer after vitest's fixed
    // minute: a worker for every core on a loaded machine queued the answers
    // past that. A few workers keep the queue short; the suite runs beside
    // other jobs anyway.
    maxWorkers: Math.max(1, Math.min(4, availableParallelism() - 1)),
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          environment: "jsdom",
          // Each file in a fresh VM context of one worker thread: the same
          // isolation as a process a file, at a third of the cost.
          pool: "vmThreads",
          // That loader takes the package's ES module entry, as the page's bundle does;
          // its CommonJS entry requires a module that is ES only.
          alias: { "react-router-dom": fileURLToPath(new URL("./node_modules/react-router-dom/dist/index.mjs", import.meta.url)) },
          include: ["src/**/*.test.{ts,tsx}"],
          setupFiles: ["src/test/waits.ts", "src/test/setup.ts"],
          // Tests wait for conditions; the limits only end a hung test, never a slow one.
          testTimeout: TEST_HANG_MS,
          hookTimeout: TEST_HANG_MS,
          expect: { poll: { timeout: HANG_MS } },
        },
      },
      {
        extends: true,
        test: {
          name: "browser",
          environment: "node",
          include: ["browser/**/*.test.ts"],
          setupFiles: ["src/test/waits.ts"],
          // As for the unit tests: a sweep of every route beside the native
          // tests on two cores takes minutes, and only a hang may fail.
          testTimeout: TEST_HANG_MS,
          hookTimeout: TEST_HANG_MS,
          // expect.poll waits for a condition; its default second is a race with the load.
          expect: { poll: { timeout: HANG_MS } },
          // One chromium and one dovrin per file; run the files one by one.
          pool: "forks",
          poolOptions: { forks: { singleFork: true } },
        },
      },
    ],
  },
});
