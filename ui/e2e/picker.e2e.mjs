// The backup download and the file picker as a user meets them: the real window
// without automation, driven by pointer clicks and key presses on the X display
// (e2e/xinput.py), so the window's own download handling and GTK file dialog are
// what is exercised. The coordinates are those of the window's default 1440 x 900.
//
//   node e2e/picker.e2e.mjs <path to quenra>

import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  assert,
  findDatabase,
  freshHome,
  openDisplay,
  programFromArgs,
  shootScreen,
  sql,
  startProgram,
  themeColour,
  waitFor,
  workDir,
  xinputWorks,
} from "./driver.mjs";

const binary = programFromArgs("picker.e2e.mjs");

if (!xinputWorks()) {
  console.log("e2e picker: skipped (needs python3 and libXtst for real input events)");
  process.exit(0);
}

// Where the sidebar entry and the screen's buttons are in the default window, a point of the
// sidebar below its entries, and the row just above the Import label where its focus ring is drawn.
const AT = { pistonsNav: "75,147", exportButton: "1249,34", importButton: "1379,34", sidebar: "3,450", importRing: "1379,15,35" };

const work = workDir("picker-e2e-");
const home = freshHome(work);
const env = { ...process.env, ...home.env };

const program = startProgram(binary, { env });
const screen = openDisplay(env);
let failed = false;
try {
  const db = await waitFor("the seeded database", () => {
    const found = findDatabase(home.data);
    try {
      return found && sql(found, "SELECT COUNT(*) FROM shim_inventory") === "30" ? found : null;
    } catch {
      return null;
    }
  });
  // The sidebar works from the page's first drawing; the screen's buttons once the start has answered.
  await screen.colour("the page's sidebar", AT.sidebar, themeColour("--panel"));
  await screen.click(AT.pistonsNav);
  await screen.chosen("Shocks & Pistons", AT.pistonsNav);
  await screen.colour("the Export calibration button", `${AT.exportButton},40`, themeColour("--accent"));
  await screen.click(AT.exportButton);
  const file = join(home.downloads, "quenra-calibration.json");
  await waitFor("the downloaded backup", () => existsSync(file) && readFileSync(file, "utf8").endsWith("}"));
  const backup = JSON.parse(readFileSync(file, "utf8"));
  assert(backup.version === 1 && backup.pistons.length === 6, "the backup holds the six pistons");
  console.log("ok - Export calibration saves quenra-calibration.json in the download directory");

  const picked = join(work, "picked.json");
  const fox = backup.pistons.find((p) => p.id === "fox-3.0");
  fox.calibration.area_scale = 0.77;
  fox.calibration_state = "calibrated";
  writeFileSync(picked, JSON.stringify(backup, null, 2));
  await screen.click(AT.importButton);
  await screen.windows("the file dialog", 2);
  await screen.settled("the file dialog drawn");
  shootScreen("picker-dialog.png");
  // "/" opens the dialog's location entry, which takes the rest of the path once it is drawn.
  await screen.keys("the dialog's location entry", "/");
  await screen.type(picked.slice(1));
  await waitFor("the picked backup in the database", () => sql(db, "SELECT calibration_state FROM pistons WHERE id = 'fox-3.0'") === "calibrated");
  assert(JSON.parse(sql(db, "SELECT json FROM pistons WHERE id = 'fox-3.0'")).calibration.area_scale === 0.77, "the imported factor");
  await screen.windows("the file dialog to close", 1);
  await screen.settled("the imported table drawn");
  shootScreen("picker-imported.png");
  console.log("ok - Import through the window's file dialog writes the picked backup");

  // By keyboard alone: from the chosen sidebar entry, Tab passes the two later entries, the unit
  // toggle and Export calibration to the chooser, whose label is ringed; Space opens the window's
  // file dialog, Escape closes it with the focus kept, and Enter opens it again.
  const byKeys = join(work, "by-keys.json");
  fox.calibration.area_scale = 0.66;
  writeFileSync(byKeys, JSON.stringify(backup, null, 2));
  await screen.click(AT.pistonsNav);
  await screen.press("Tab", "Tab", "Tab", "Tab", "Tab", "Tab");
  await screen.colour("the focus ring around Import", AT.importRing, themeColour("--accent"));
  await screen.settled("the focused Import drawn");
  shootScreen("picker-import-focused.png");
  await screen.press("space");
  await screen.windows("the file dialog opened by Space", 2);
  await screen.settled("the file dialog drawn");
  await screen.press("Escape");
  await screen.windows("the file dialog closed by Escape", 1);
  await screen.colour("the focus still on Import", AT.importRing, themeColour("--accent"));
  await screen.press("Return");
  await screen.windows("the file dialog opened by Enter", 2);
  await screen.settled("the file dialog drawn again");
  shootScreen("picker-dialog-by-keys.png");
  await screen.keys("the dialog's location entry", "/");
  await screen.type(byKeys.slice(1));
  await waitFor("the backup picked by keys in the database", () => JSON.parse(sql(db, "SELECT json FROM pistons WHERE id = 'fox-3.0'")).calibration.area_scale === 0.66);
  await screen.windows("the file dialog to close", 1);
  console.log("ok - Tab reaches the calibration import, Space and Enter open the window's file dialog");
} catch (e) {
  failed = true;
  console.log(`FAIL - ${e && e.stack ? e.stack : e}\n${program.stderr()}`);
} finally {
  screen.close();
  await program.end();
}
console.log(`e2e picker: ${failed ? "failed" : "3 passed"}`);
process.exit(failed ? 1 : 0);
