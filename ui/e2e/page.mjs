// The page's own modules for the end-to-end scripts, so that they build records and
// expectations with the page's unit factors and record defaults instead of copies.
// The sources are TypeScript: Vite's module runner (already a dependency of the page)
// compiles them in memory when a script starts; nothing is written to disk.

import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";

async function pageModule(path) {
  const file = fileURLToPath(new URL(path, import.meta.url));
  const { module } = await runnerImport(file, { configFile: false, logLevel: "silent" });
  return module;
}

/** src/lib/units.ts */
export const units = await pageModule("../src/lib/units.ts");
/** src/lib/defaults.ts */
export const defaults = await pageModule("../src/lib/defaults.ts");
/** tests/controlNames.ts: the accessible name of every control, as the screen tests compute it. */
export const names = await pageModule("../tests/controlNames.ts");
