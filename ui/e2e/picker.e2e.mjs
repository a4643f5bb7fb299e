// The backup download and the file picker as a user meets them: the real window
// without automation, driven by pointer clicks and key presses on the X display
// (e2e/xinput.py), so the window's own download handling and GTK file dialog are
// what is exercised. The coordinates are those of the window's default 1440 x 900.
//
//   node e2e/picker.e2e.mjs <path to quenra>

import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

const binary = process.argv[2];
if (!binary) {
  console.error("usage: node e2e/picker.e2e.mjs <path to quenra>");
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "artifacts");
mkdirSync(artifacts, { recursive: true });

const probe = spawnSync("python3", [join(here, "xinput.py"), "click"], { encoding: "utf8" });
if (probe.error || /cannot open|No such file|OSError/.test(probe.stderr || "")) {
  console.log("e2e picker: skipped (needs python3 and libXtst for real input events)");
  process.exit(0);
}

// Where the sidebar entry and the screen's buttons are in the default window.
const AT = { pistonsNav: "75,147", exportButton: "1249,34", importButton: "1379,34" };

const work = mkdtempSync(join(process.env.XDG_RUNTIME_DIR || tmpdir(), "picker-e2e-"));
const home = join(work, "home");
const downloads = join(home, "Downloads");
const config = join(work, "config");
const data = join(work, "data");
for (const d of [home, config, data]) mkdirSync(d, { recursive: true });
writeFileSync(join(config, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: config, XDG_DATA_HOME: data };

function assert(cond, message) {
  if (!cond) throw new Error(message);
}

async function waitFor(what, probeFn, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const v = await probeFn();
    if (v) return v;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function findDatabase(root) {
  for (const entry of readdirSync(root)) {
    const path = join(root, entry);
    if (entry === "quenra.sqlite") return path;
    if (statSync(path).isDirectory()) {
      const found = findDatabase(path);
      if (found) return found;
    }
  }
  return null;
}

const sql = (db, statement) => execFileSync("sqlite3", ["-batch", "-noheader", db, statement], { encoding: "utf8" }).trim();
const xinput = (...args) => execFileSync("python3", [join(here, "xinput.py"), ...args], { env, stdio: "inherit" });
const shoot = (name) => {
  const file = join(artifacts, name);
  execFileSync("import", ["-window", "root", file]);
  console.log(`  screenshot: ${file}`);
};

const program = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
let stderr = "";
program.stderr.on("data", (d) => (stderr += d));
let failed = false;
try {
  const db = await waitFor("the seeded database", () => {
    const found = findDatabase(data);
    try {
      return found && sql(found, "SELECT COUNT(*) FROM shim_inventory") === "30" ? found : null;
    } catch {
      return null;
    }
  });
  await sleep(1500); // the page draws once its start sequence has answered

  xinput("click", AT.pistonsNav, AT.exportButton);
  const file = join(downloads, "quenra-calibration.json");
  await waitFor("the downloaded backup", () => existsSync(file) && readFileSync(file, "utf8").endsWith("}"));
  const backup = JSON.parse(readFileSync(file, "utf8"));
  assert(backup.version === 1 && backup.pistons.length === 6, "the backup holds the six pistons");
  console.log("ok - Export calibration saves quenra-calibration.json in the download directory");

  const picked = join(work, "picked.json");
  const fox = backup.pistons.find((p) => p.id === "fox-3.0");
  fox.calibration.area_scale = 0.77;
  fox.calibration_state = "calibrated";
  writeFileSync(picked, JSON.stringify(backup, null, 2));
  xinput("click", AT.importButton);
  await sleep(1500);
  shoot("picker-dialog.png");
  xinput("type", picked);
  await waitFor("the picked backup in the database", () => sql(db, "SELECT calibration_state FROM pistons WHERE id = 'fox-3.0'") === "calibrated");
  assert(JSON.parse(sql(db, "SELECT json FROM pistons WHERE id = 'fox-3.0'")).calibration.area_scale === 0.77, "the imported factor");
  await sleep(500);
  shoot("picker-imported.png");
  console.log("ok - Import through the window's file dialog writes the picked backup");
} catch (e) {
  failed = true;
  console.log(`FAIL - ${e && e.stack ? e.stack : e}\n${stderr}`);
} finally {
  program.kill("SIGTERM");
  await Promise.race([new Promise((r) => program.once("exit", r)), sleep(3000)]);
  if (program.exitCode === null) program.kill("SIGKILL");
}
console.log(`e2e picker: ${failed ? "failed" : "2 passed"}`);
process.exit(failed ? 1 : 0);
