// End-to-end checks of the Vehicles and Shocks & Pistons screens in the program's own
// window, driven through WebKitWebDriver. Run by run.sh, which provides the display and
// a fresh data home; this script gives the program a fresh home and download directory
// of its own too.
//
//   node e2e/library.e2e.mjs <path to quenra>

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import * as e2e from "./driver.mjs";
import {
  M_PER_IN,
  assert,
  assertEqual,
  createChecks,
  findDatabase,
  freshHome,
  openWindow,
  programFromArgs,
  setViewport,
  shockFromPiston,
  sql,
  waitFor,
  workDir,
} from "./driver.mjs";

const binary = programFromArgs("library.e2e.mjs");

// A home, data home and download directory of this run only (the window inherits them).
const work = workDir("library-e2e-");
const { downloads, env } = freshHome(work);
Object.assign(process.env, env);

// ---------- small helpers ----------

function assertClose(actual, expected, what, tol = 1e-9) {
  if (typeof actual !== "number" || Math.abs(actual - expected) > tol * Math.max(1, Math.abs(expected))) {
    throw new Error(`${what}: expected ${expected}, got ${actual}`);
  }
}

/** A stored record equals `expected` member by member, whatever the order of its keys; numbers as assertClose. */
function assertRecord(actual, expected, what) {
  if (typeof expected === "number") return assertClose(actual, expected, what);
  if (expected === null || typeof expected !== "object") return assertEqual(actual, expected, what);
  assert(actual !== null && typeof actual === "object" && Array.isArray(actual) === Array.isArray(expected), `${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  assertEqual(Object.keys(actual).sort(), Object.keys(expected).sort(), `${what}: keys`);
  for (const key of Object.keys(expected)) assertRecord(actual[key], expected[key], `${what}.${key}`);
}


const storedShock = (db, id) => JSON.parse(sql(db, `SELECT json FROM shocks WHERE id = '${id}'`));

const { check, finish } = createChecks();
const { driver, stop } = await openWindow(binary);

async function clickButton(text, scope = "") {
  const el = await driver.findElement(By.xpath(`${scope}//button[normalize-space(.)='${text}']`));
  await e2e.pointAndClick(driver, el);
}

async function goTo(label) {
  await clickButton(label, "//nav");
  await waitFor(`the ${label} screen`, () =>
    driver.executeScript(
      `return Array.from(document.querySelectorAll("nav button.active")).some((b) => b.textContent === arguments[0]);`,
      label,
    ),
  );
}

/** The control right after the label `text` (a number field's input, in its own box), inside the element matched by `scope` (XPath). */
function field(text, scope = "") {
  const next = `${scope}//label[normalize-space(.)='${text}']/following-sibling::*[1]`;
  return driver.findElement(By.xpath(`${next}[not(contains(@class,'number-field'))] | ${next}[contains(@class,'number-field')]/input`));
}

const type = (el, text) => e2e.retype(el, text);

async function choose(select, value) {
  await select.findElement(By.css(`option[value='${value}']`)).click();
}

const text = (css) => driver.executeScript(`const e = document.querySelector(${JSON.stringify(css)}); return e ? e.textContent : null;`);
/** The vehicle as its row names it: the name cell's text without the message told in it. */
const ROW_NAME = `const rowName = (td) => Array.from(td.childNodes).filter((n) => !(n.nodeType === 1 && n.matches("[role]"))).map((n) => n.textContent).join("");`;
const listRows = () =>
  driver.executeScript(`${ROW_NAME} return Array.from(document.querySelectorAll(".vl-list td.vl-name")).map(rowName);`);
const editorOpen = () => driver.executeScript(`return !!document.querySelector(".vl-editor h2");`);

async function rowButton(rowText, label) {
  const button = await driver.executeScript(
    `${ROW_NAME}
     const td = Array.from(document.querySelectorAll(".vl-list td.vl-name")).find((c) => rowName(c).replace(/\\s+/g, " ").trim() === arguments[0]);
     return td ? Array.from(td.parentElement.querySelectorAll("button")).find((b) => b.textContent.trim() === arguments[1]) ?? null : null;`,
    rowText,
    label,
  );
  if (!button) throw new Error(`no ${label} button in the row ${rowText}`);
  return button;
}

const REAR = "//div[contains(@class,'vl-shock')][h2='Rear shocks']";
const FRONT = "//div[contains(@class,'vl-shock')][h2='Front shocks']";

const screenshot = (name) => e2e.screenshot(driver, name);

/** Nothing of the screen sticks out sideways: no element wider than the content area. */
const layoutProblems = () =>
  e2e.layoutProblems(driver, { placed: "button, input, select, label, h1, h2, td, th, .hint", clipped: "button, .vl-name, .sub" });

/** Screenshots at each size (and, for a panel that scrolls by itself, at its top, middle and bottom). */
async function lookAt(name, sizes = [[1440, 900], [1100, 700]], scroller = null) {
  for (const [width, height] of sizes) {
    await setViewport(driver, width, height);
    const problems = await layoutProblems();
    if (!scroller) {
      await screenshot(`${name}-${width}x${height}.png`);
    } else {
      for (const [part, f] of [["top", 0], ["middle", 0.5], ["bottom", 1]]) {
        await driver.executeScript(
          `const e = document.querySelector(arguments[0]); e.scrollTop = (e.scrollHeight - e.clientHeight) * arguments[1];`,
          scroller,
          f,
        );
        await screenshot(`${name}-${width}x${height}-${part}.png`);
      }
    }
    assertEqual(problems, [], `layout problems of ${name} at ${width}x${height}`);
  }
  await setViewport(driver, 1440, 900);
}

// ---------- the keyboard ----------

const focused = () => e2e.focusedName(driver);
const waitFocus = (name) => waitFor(`the focus on ${name}`, async () => (await focused()) === name);
const press = (...keys) => driver.actions({ async: true }).sendKeys(...keys).perform();
const tabTo = (el) => e2e.tabTo(driver, el);
/**
 * Where `el` is cut from view: by the window, or by a box around it that scrolls (the content
 * area, the editor that scrolls by itself); empty when the whole of it is in view.
 */
const outOfView = (el) =>
  driver.executeScript(
    `const r = arguments[0].getBoundingClientRect();
     const out = [];
     if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) out.push("the window: " + JSON.stringify([r.top, r.bottom]));
     for (let box = arguments[0].parentElement; box; box = box.parentElement) {
       if (!/(auto|scroll)/.test(getComputedStyle(box).overflowY)) continue;
       const b = box.getBoundingClientRect();
       if (r.top < b.top - 1 || r.bottom > b.bottom + 1) out.push(box.className + ": " + JSON.stringify([r.top, r.bottom, b.top, b.bottom]));
     }
     return out;`,
    el,
  );
/** Scrolls the content area to the fraction `f` of its height (0 its top, 1 its bottom) and waits for it to be drawn. */
async function scrollContent(f) {
  await driver.executeScript(`const c = document.querySelector(".app > .content"); c.scrollTop = (c.scrollHeight - c.clientHeight) * arguments[0];`, f);
  await e2e.framesDrawn(driver);
}
/** The row's top on screen. */
const rowPlace = async (rowText) =>
  driver.executeScript("return { top: arguments[0].closest('tr').getBoundingClientRect().top };", await rowButton(rowText, "edit"));
/** Saves `vehicles` in turn through the commands, each the newest, then starts the page again on the Vehicles screen. */
async function saveInTurnAndList(vehicles) {
  for (const v of vehicles) {
    await e2e.nextMillisecond();
    await e2e.mustInvoke(driver, "save_vehicle", { vehicle: v });
  }
  await driver.navigate().refresh();
  await waitFor("the start sequence", async () => (await text(".app > .content .loading")) === null && (await text("nav")) !== null);
  await goTo("Vehicles");
}
/** The ids of the vehicles stored: the database's rows, and what list_vehicles answers (the same, newest first). */
async function storedVehicles() {
  const rows = sql(db, "SELECT id FROM vehicles ORDER BY id").split("\n").filter((id) => id !== "");
  const listed = (await e2e.mustInvoke(driver, "list_vehicles", {})).map((v) => v.id);
  assertEqual([...listed].sort(), rows, "list_vehicles answers the vehicles the database holds");
  return rows;
}

let db = null;
let vehicleId = null;

try {
  await waitFor("the start sequence", async () => (await text(".app > .content .loading")) === null && (await text("nav")) !== null);
  db = await waitFor("quenra.sqlite", async () => findDatabase(process.env.XDG_DATA_HOME));

  await check("a new vehicle with an added load and a rear bypass tube is stored in SI", async () => {
    await goTo("Vehicles");
    assertEqual(await text(".vl-list td"), "No vehicles yet — create one.", "empty list");
    await clickButton("+ New vehicle");
    assertEqual(await text(".vl-editor h2"), "New vehicle", "heading of a new vehicle");
    assertEqual(await text(".vl-sprung"), "Sprung/corner ≈ 375 kg front, 415 kg rear.", "sprung hint");
    await type(await field("Make"), "Acme");
    assertEqual(await text(".vl-editor h2"), "Edit vehicle", "heading once a make is typed");
    await type(await field("Model"), "Trail");
    await type(await field("Year"), "2024");
    await type(await field("Wheelbase (in)"), "112.5");

    await clickButton("+ item");
    const load = await driver.findElements(By.css(".vl-load-line input"));
    await type(load[0], "winch");
    await type(load[1], "40");
    await type(load[2], "0.05");

    await clickButton("Guided unsprung estimator…");
    await clickButton("→ rear");
    assertEqual(await text(".vl-estimator .metric .v"), "68.5", "estimate");
    assertEqual(await text(".vl-sprung"), "Sprung/corner ≈ 375 kg front, 432 kg rear.", "sprung hint after → rear");

    const style = await field("Driving style — trail ←→ race (0.40)");
    await style.sendKeys(Key.ARROW_RIGHT);
    await waitFor("the driving style label", async () => (await driver.findElements(By.xpath("//label[contains(.,'race (0.45)')]"))).length === 1);

    await clickButton("+ tube", REAR);
    assertEqual((await driver.findElements(By.xpath(`${REAR}//div[contains(@class,'vl-tube-line')]`))).length, 1, "rear tube lines");
    assertEqual(await (await driver.findElement(By.xpath(`${REAR}//div[contains(@class,'vl-tubes-head')]/span`))).getText(), "Bypass tubes (1)", "tube count");
    await type(await field("Stroke (in)", REAR), "14.5");
    await choose(await field("Shocks / corner", REAR), "2");
    await choose(await (await field("Motion ratio", FRONT)).findElement(By.css("select")), "angle");
    assertEqual(await text(".vl-mr-hint"), "→ MR 1.06", "effective motion ratio");
    await lookAt("vehicles-editor", undefined, ".vl-editor");
    await clickButton("Save vehicle");
    await waitFor("the editor to close", async () => !(await editorOpen()));
    assertEqual(await listRows(), ["Acme Trail 2024"], "list after the save");

    vehicleId = sql(db, "SELECT id FROM vehicles");
    assert(/^veh-[0-9a-z]+-[0-9a-z]+$/.test(vehicleId), `vehicle id ${vehicleId}`);
    assertEqual(sql(db, "SELECT make || '|' || model || '|' || year FROM vehicles"), "Acme|Trail|2024", "vehicle columns");
    const v = JSON.parse(sql(db, "SELECT json FROM vehicles"));
    assertClose(v.wheelbase_m, 112.5 * M_PER_IN, "wheelbase");
    assertEqual(v.added_load, [{ name: "winch", mass_kg: 40, position_fraction: 0.05, lateral_bias: 0 }], "added load");
    assertEqual(v.mass, { AxleSplit: { front_axle_kg: 900, rear_axle_kg: 1000, front_unsprung_kg: 75, rear_unsprung_kg: 68.5 } }, "masses");
    assertEqual(v.use_case.driving_style, 0.45, "driving style");

    assertEqual(
      sql(db, `SELECT id || '|' || vehicle_id || '|' || corner FROM shocks ORDER BY id`).split("\n"),
      ["FrontLeft", "FrontRight", "RearLeft", "RearRight"].map((c) => `${vehicleId}:${c}|${vehicleId}|${c}`),
      "shock rows",
    );
    // Both axles on the first piston by name, from the page's default shock with the edits above.
    const fox = (await e2e.mustInvoke(driver, "list_pistons", {}))[0];
    assertEqual(fox.id, "fox-2.0", "the first piston");
    for (const corner of ["FrontLeft", "FrontRight"]) {
      const expected = { ...shockFromPiston(fox), motion_ratio: { Angle: { wheel_to_shock_geom: 1, mount_angle_deg: 20 } } };
      assertRecord(storedShock(db, `${vehicleId}:${corner}`), expected, corner);
    }
    for (const corner of ["RearLeft", "RearRight"]) {
      const expected = {
        ...shockFromPiston(fox),
        shock_type: "InternalBypass",
        stroke_m: 14.5 * M_PER_IN,
        shocks_per_corner: 2,
        bypass_tubes: [{ on_compression: true, area_m2: 4e-6, open_from_fraction: 0.2, open_to_fraction: 0.8 }],
      };
      assertRecord(storedShock(db, `${vehicleId}:${corner}`), expected, corner);
    }
  });

  await check("opening and saving a vehicle keeps stored values the form shows rounded or cannot edit", async () => {
    assert(vehicleId, "no vehicle from the first check");
    const fl = storedShock(db, `${vehicleId}:FrontLeft`);
    const edited = { ...fl, stroke_m: 0.32, spring: { DualRate: { soft_n_per_m: 30000, stiff_n_per_m: 52000.5, crossover_travel_m: 0.0762 } } };
    sql(db, `UPDATE shocks SET json = '${JSON.stringify(edited)}' WHERE id = '${vehicleId}:FrontLeft'`);
    const v = JSON.parse(sql(db, "SELECT json FROM vehicles"));
    v.track_front_m = 1.7901;
    sql(db, `UPDATE vehicles SET json = '${JSON.stringify(v)}'`);
    await driver.navigate().refresh();
    await waitFor("the start sequence", async () => (await text(".app > .content .loading")) === null && (await text("nav")) !== null);
    await goTo("Vehicles");
    await e2e.pointAndClick(driver, await rowButton("Acme Trail 2024", "edit"));
    await waitFor("the editor", editorOpen);
    assertEqual(await (await field("Stroke (in)", FRONT)).getAttribute("value"), "12.598", "stroke shown with its decimals");
    assertEqual(await (await field("Spring (lbf/in)", FRONT)).getAttribute("value"), "", "no single rate for a dual-rate spring");
    assertEqual(await (await field("Spring (lbf/in)", FRONT)).getAttribute("placeholder"), "dual rate, kept as stored", "spring placeholder");
    assertEqual(await (await field("Stroke (in)", REAR)).getAttribute("value"), "14.5", "rear stroke");
    await clickButton("Save vehicle");
    await waitFor("the editor to close", async () => !(await editorOpen()));
    for (const corner of ["FrontLeft", "FrontRight"]) {
      const s = storedShock(db, `${vehicleId}:${corner}`);
      assertEqual(s.stroke_m, 0.32, `${corner} stroke kept`);
      assertEqual(s.spring, edited.spring, `${corner} spring kept`);
    }
    assertEqual(JSON.parse(sql(db, "SELECT json FROM vehicles")).track_front_m, 1.7901, "track kept");
  });

  await check("a save the back end refuses is shown and leaves the editor open", async () => {
    await e2e.pointAndClick(driver, await rowButton("Acme Trail 2024", "edit"));
    await waitFor("the editor", editorOpen);
    await type(await field("Year"), "2024.5");
    await clickButton("Save vehicle");
    const message = await waitFor("the failure", () => text(".vl-error"));
    assert(message.startsWith("Save failed: invalid args `vehicle` for command `save_vehicle`"), `message: ${message}`);
    assert(message.endsWith("Nothing was saved."), `message: ${message}`);
    assert(await editorOpen(), "the editor stays open");
    assertEqual(sql(db, "SELECT year FROM vehicles"), "2024", "stored year");
    await clickButton("Cancel");
    assert(!(await editorOpen()), "Cancel closes the editor");
  });

  await check("while a save runs Save and del are disabled; a vehicle with per-corner masses opens no editor", async () => {
    await e2e.pointAndClick(driver, await rowButton("Acme Trail 2024", "edit"));
    await waitFor("the editor", editorOpen);
    // Every state of Save and the del buttons while the save runs, as [Save disabled, every del disabled].
    await driver.executeScript(`
      const screen = document.querySelector(".vehicle-library");
      const buttons = (label) => Array.from(screen.querySelectorAll("button")).filter((b) => b.textContent === label);
      window.__states = [];
      window.__watch = new MutationObserver(() =>
        window.__states.push([buttons("Save vehicle").map((b) => b.disabled)[0] ?? null, buttons("del").every((b) => b.disabled)]));
      window.__watch.observe(screen, { subtree: true, attributes: true, attributeFilter: ["disabled"] });`);
    await clickButton("Save vehicle");
    await waitFor("the editor to close", async () => !(await editorOpen()));
    const states = await driver.executeScript("window.__watch.disconnect(); return window.__states;");
    assertEqual(states[0], [true, true], "Save and del disabled as the save starts");
    assertEqual(await (await rowButton("Acme Trail 2024", "del")).isEnabled(), true, "del after the save");

    const corners = { ...e2e.vehicleRecord("veh-e2e-corners", "Corner", "Masses", 2020) };
    corners.mass = { PerCorner: Array(4).fill({ total_kg: 480, unsprung_kg: 70 }) };
    await e2e.mustInvoke(driver, "save_vehicle", { vehicle: corners });
    await driver.navigate().refresh();
    await waitFor("the start sequence", async () => (await text(".app > .content .loading")) === null && (await text("nav")) !== null);
    await goTo("Vehicles");
    await e2e.pointAndClick(driver, await rowButton("Corner Masses 2020", "edit"));
    const message = await waitFor("the message", () => text(".vl-error"));
    assertEqual(message, "This vehicle's masses are stored per corner; the editor sets axle masses only.", "message");
    assert(!(await editorOpen()), "no editor for per-corner masses");
    await e2e.pointAndClick(driver, await rowButton("Corner Masses 2020", "del"));
    await waitFor("the per-corner vehicle to go", async () => (await listRows()).length === 1);
  });

  await check("clone copies the vehicle record only; del removes the copy's row", async () => {
    await e2e.pointAndClick(driver, await rowButton("Acme Trail 2024", "clone"));
    await waitFor("the copy in the list", async () => (await listRows()).length === 2);
    assertEqual(await listRows(), ["Acme (copy) Trail 2024", "Acme Trail 2024"], "list after the clone");
    const copyId = sql(db, "SELECT id FROM vehicles WHERE make = 'Acme (copy)'");
    assert(copyId.startsWith(`${vehicleId}-copy-`) && /^[0-9a-z]+$/.test(copyId.slice(vehicleId.length + 6)), `copy id ${copyId}`);
    assertEqual(sql(db, `SELECT COUNT(*) FROM shocks WHERE vehicle_id = '${copyId}'`), "0", "shock setups of the copy");
    assertEqual(await text(".vl-list h2"), "Vehicles (2)", "list heading");
    await e2e.pointAndClick(driver, await rowButton("Acme (copy) Trail 2024", "edit"));
    await waitFor("the copy's editor", editorOpen);
    assertEqual(await (await field("Make")).getAttribute("value"), "Acme (copy)", "the copy is open");
    await e2e.pointAndClick(driver, await rowButton("Acme (copy) Trail 2024", "del"));
    await waitFor("the copy to go", async () => (await listRows()).length === 1);
    // The list re-renders when its refresh answers; the editor closes in the update after it.
    await waitFor("deleting the open vehicle closes the editor", async () => !(await editorOpen()));
    assertEqual(sql(db, "SELECT COUNT(*) FROM vehicles"), "1", "vehicle rows");
    assertEqual(sql(db, `SELECT COUNT(*) FROM shocks WHERE vehicle_id = '${vehicleId}'`), "4", "the original's setups stay");
    await lookAt("vehicles-list");
  });

  let exported = null;
  await check("Export calibration saves quenra-calibration.json in the download directory, two-space indented", async () => {
    await goTo("Shocks & Pistons");
    await lookAt("pistons");
    await clickButton("Export calibration");
    await waitFor("the message", async () => (await text(".sp-message")) === "Exported calibration backup.");
    const file = join(downloads, "quenra-calibration.json");
    await waitFor("the downloaded file", async () => existsSync(file) && readFileSync(file, "utf8").endsWith("}"));
    exported = readFileSync(file, "utf8");
    const answer = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch("/ipc/export_calibration", { method: "POST", body: "{}" }).then((r) => r.json())
        .then((v) => done(JSON.stringify(v, null, 2)), (e) => done("failed: " + e));
    `);
    assertEqual(exported, answer, "file text");
    const backup = JSON.parse(exported);
    assertEqual(backup.version, 1, "version");
    assertEqual(backup.pistons.map((p) => p.id).sort(), ["fox-2.0", "fox-2.5-hf", "fox-3.0", "king-2.5", "king-3.0", "king-3.5"], "pistons");
    assert(exported.startsWith('{\n  "version": 1,\n  "pistons": [\n    {\n      "'), "two-space indentation");
    // A second export does not overwrite the first file.
    writeFileSync(file, "kept");
    await clickButton("Export calibration");
    const second = join(downloads, "quenra-calibration (1).json");
    await waitFor("the second file", async () => existsSync(second) && readFileSync(second, "utf8").endsWith("}"));
    assertEqual(readFileSync(file, "utf8"), "kept", "the first file");
    assertEqual(readFileSync(second, "utf8"), exported, "the second file");
  });

  await check("Import of a picked backup writes the pistons and refreshes the table; a bad file is reported", async () => {
    assert(exported, "no exported backup");
    const pickedDir = join(work, "picked");
    mkdirSync(pickedDir, { recursive: true });
    const changed = JSON.parse(exported);
    const king = changed.pistons.find((p) => p.id === "king-2.5");
    king.calibration.area_scale = 0.9;
    king.calibration.stack_lift_offset_pa = 12600;
    king.calibration_state = "partially_calibrated";
    king.backing_runs = 2;
    const changedFile = join(pickedDir, "changed.json");
    writeFileSync(changedFile, JSON.stringify(changed, null, 2));
    const input = await driver.findElement(By.css(".sp-import input[type=file]"));
    await input.sendKeys(changedFile);
    await waitFor("the import message", async () => (await text(".sp-message")) === "Imported 6 piston calibrations.");
    const kingRow = () =>
      driver.executeScript(`
        const tr = Array.from(document.querySelectorAll(".sp-table tbody tr")).find((r) => r.cells[0].textContent === "King 2.5");
        return Array.from(tr.cells).map((c) => c.textContent);
      `);
    assertEqual(await kingRow(), ["King 2.5", "King", "2.50″", "0.875″", "8", "partially calibrated", "2", "0.90", "1.00", "1.00", "13 kPa"], "King 2.5 after the import");
    assertEqual(sql(db, "SELECT calibration_state || '|' || backing_runs FROM pistons WHERE id = 'king-2.5'"), "partially_calibrated|2", "stored piston");

    const badFile = join(pickedDir, "broken.json");
    writeFileSync(badFile, "{ not json");
    await input.sendKeys(badFile);
    const message = await waitFor("the failure", async () => {
      const m = await text(".sp-message");
      return m && m.startsWith("Import failed: ") ? m : null;
    });
    assert(message.startsWith("Import failed: SyntaxError"), `message: ${message}`);
    const colour = () => driver.executeScript("return getComputedStyle(document.querySelector('.sp-message')).color;");
    assertEqual(await colour(), "rgb(255, 84, 112)", "a failure in the danger colour");

    // A file over 16 MiB is refused before it is read.
    const bigFile = join(pickedDir, "big.json");
    writeFileSync(bigFile, Buffer.alloc(16 * 1024 * 1024 + 1, 0x20));
    await input.sendKeys(bigFile);
    await waitFor("the size refusal", async () => (await text(".sp-message")) === "Import failed: the file is larger than 16 MiB (16777217 bytes).");
    await screenshot("pistons-import-too-large.png");

    const original = join(pickedDir, "quenra-calibration.json");
    writeFileSync(original, exported);
    await input.sendKeys(original);
    await waitFor("the second import", async () => (await text(".sp-message")) === "Imported 6 piston calibrations.");
    assertEqual(await colour(), "rgb(255, 176, 32)", "a success in amber");
    assertEqual((await kingRow()).slice(5), ["theoretical", "0", "1.00", "1.00", "1.00", "0 kPa"], "King 2.5 restored");
    assertEqual(sql(db, "SELECT COUNT(*) FROM pistons"), "6", "piston rows");
    await lookAt("pistons-imported", [[1100, 700]]);
  });

  await check("Enter twice on the first row's del deletes that vehicle only: the focus goes on to the next row's edit, never to a del", async () => {
    assert(vehicleId, "no vehicle from the first check");
    const keyboard = ["One", "Two", "Three"].map((model, i) => e2e.vehicleRecord(`veh-e2e-keys-${i + 1}`, "Keyboard", model, 2001 + i));
    // The list shows Three, Two, One, then the first check's vehicle.
    await saveInTurnAndList(keyboard);
    const all = [vehicleId, ...keyboard.map((v) => v.id)].sort();
    assertEqual(await listRows(), ["Keyboard Three 2003", "Keyboard Two 2002", "Keyboard One 2001", "Acme Trail 2024"], "the list");
    assertEqual(await storedVehicles(), all, "stored before");
    const without = (...ids) => all.filter((id) => !ids.includes(id));

    // Enter, and Enter again once the row has gone, as a user who sees the list change.
    await tabTo(await rowButton("Keyboard Three 2003", "del"));
    await press(Key.ENTER);
    await waitFor("the first row to go", async () => (await listRows()).length === 3);
    await waitFocus("edit Keyboard Two 2002");
    await screenshot("vehicles-deleted-focus.png");
    await press(Key.ENTER);
    // The second Enter opens the next vehicle in the editor; it deletes nothing.
    await waitFor("the editor of the next vehicle", async () => (await editorOpen()) && (await (await field("Model")).getAttribute("value")) === "Two");
    assertEqual(await listRows(), ["Keyboard Two 2002", "Keyboard One 2001", "Acme Trail 2024"], "the list after two Enters");
    assertEqual(await storedVehicles(), without("veh-e2e-keys-3"), "stored after two Enters");
    await clickButton("Cancel");
    await waitFocus("edit Keyboard Two 2002");

    // Two Enters at once, as a quick double press: whichever control the second one finds, only the first vehicle goes.
    await tabTo(await rowButton("Keyboard Two 2002", "del"));
    await press(Key.ENTER, Key.ENTER);
    await waitFor("the row to go", async () => (await listRows()).length === 2);
    await waitFocus("edit Keyboard One 2001");
    await e2e.framesDrawn(driver);
    assertEqual(await listRows(), ["Keyboard One 2001", "Acme Trail 2024"], "the list after a quick double Enter");
    assertEqual(await storedVehicles(), without("veh-e2e-keys-3", "veh-e2e-keys-2"), "stored after a quick double Enter");
    // The second Enter may have come while the row was still there (the same del: the same vehicle),
    // or once the focus was on the next row's edit (its editor opens).
    if (await editorOpen()) await clickButton("Cancel");

    // The last row deleted: on to the row now last; the only row deleted: on to + New vehicle.
    await tabTo(await rowButton("Acme Trail 2024", "del"));
    await press(Key.ENTER);
    await waitFor("the last row to go", async () => (await listRows()).length === 1);
    await waitFocus("edit Keyboard One 2001");
    assertEqual(await storedVehicles(), ["veh-e2e-keys-1"], "stored after the last row's del");
    await tabTo(await rowButton("Keyboard One 2001", "del"));
    await press(Key.ENTER);
    await waitFor("the list empty", async () => (await text(".vl-list td")) === "No vehicles yet — create one.");
    await waitFocus("+ New vehicle");
    assertEqual(await storedVehicles(), [], "stored after the only row's del");
    // The shock setups stay stored with a deleted vehicle, as the back end keeps them: the first check's four.
    assertEqual(sql(db, `SELECT COUNT(*) FROM shocks WHERE vehicle_id = '${vehicleId}'`), "4", "the deleted vehicle's setups");
  });

  await check("in a library of 130 vehicles an editor opened from a row, or by + New vehicle, is in view with the focus on Make, and stays in view as the list scrolls", async () => {
    const bulk = Array.from({ length: 130 }, (_, i) => e2e.vehicleRecord(`veh-e2e-bulk-${i + 1}`, "Bulk", `Truck ${i + 1}`, 2001));
    // Truck 1 is listed last.
    await saveInTurnAndList(bulk);
    await waitFor("the 130 rows", async () => (await listRows()).length === 130);
    const LAST = "Bulk Truck 1 2001";
    for (const [width, height] of [[1100, 700], [1440, 900]]) {
      await setViewport(driver, width, height);
      await tabTo(await rowButton(LAST, "edit"));
      await press(Key.ENTER);
      await waitFocus("Make");
      assertEqual(await (await field("Make")).getAttribute("value"), "Bulk", `the last row's vehicle is open at ${width}x${height}`);
      assertEqual(await outOfView(await field("Make")), [], `Make in view at ${width}x${height}, the list scrolled to its last row`);
      await screenshot(`vehicles-edit-last-row-${width}x${height}.png`);
      for (const [part, f] of [["top", 0], ["middle", 0.5], ["bottom", 1]]) {
        await scrollContent(f);
        assertEqual(await outOfView(await field("Make")), [], `Make in view with the list scrolled to its ${part} at ${width}x${height}`);
        assertEqual(await outOfView(await driver.findElement(By.css(".vl-editor"))), [], `the editor's box in view, the list at its ${part}`);
      }
      await screenshot(`vehicles-edit-list-bottom-${width}x${height}.png`);
      await tabTo(await driver.findElement(By.xpath("//button[normalize-space(.)='Cancel']")));
      await press(Key.ENTER);
      await waitFocus(`edit ${LAST}`);
      assertEqual(await outOfView(await rowButton(LAST, "edit")), [], "the row's edit, given the focus back, in view");

      // + New vehicle, reached from the bottom of the list: the same.
      await tabTo(await driver.findElement(By.xpath("//button[normalize-space(.)='+ New vehicle']")));
      await press(Key.ENTER);
      await waitFocus("Make");
      assertEqual(await (await field("Make")).getAttribute("value"), "", "a new vehicle is open");
      await scrollContent(1);
      assertEqual(await outOfView(await field("Make")), [], `a new vehicle's Make in view with the list at its bottom at ${width}x${height}`);
      await screenshot(`vehicles-new-list-bottom-${width}x${height}.png`);
      await clickButton("Cancel");
      await waitFocus("+ New vehicle");
    }
  });

  await check("at 1100 x 700 and 1440 x 900 a Save refused for a field far above it puts the focus on that field, which tells its reason under itself, both in view; mended, the reason and the refusal go", async () => {
    for (const [width, height] of [[1100, 700], [1440, 900]]) {
      await setViewport(driver, width, height);
      await tabTo(await driver.findElement(By.xpath("//button[normalize-space(.)='+ New vehicle']")));
      await press(Key.ENTER);
      await waitFocus("Make");
      const axle = await field("Front axle");
      await type(axle, "1150,5");
      const save = await driver.findElement(By.xpath("//button[normalize-space(.)='Save vehicle']"));
      await tabTo(save);
      const startedOut = (await outOfView(axle)).length > 0;
      // The smallest window is the case in point: there the editor scrolls by itself.
      if (width === 1100) assert(startedOut, "Front axle out of view once Save has the focus");
      await press(Key.ENTER);
      await waitFor("the refusal beside Save", async () => (await text(".vl-editor > [role=alert]")) === 'Front axle: "1150,5" is not a number');
      await waitFocus("Front axle");
      assertEqual(await driver.executeScript("return document.activeElement === arguments[0];", axle), true, "the focus on the Front axle input");
      await e2e.framesDrawn(driver);
      const seen = await e2e.refusedField(driver, axle);
      assertEqual(
        [seen.reason, seen.tied, seen.cut],
        ['"1150,5" is not a number', true, []],
        `at ${width}x${height} Front axle tells its reason, tied to it, and the field, its label and its reason are in the window and in every box that scrolls`,
      );
      if (startedOut) assert(seen.edge <= 1, `scrolled no further than it took: the field's group ${seen.edge} px from the view's edge at ${width}x${height}`);
      assertEqual(await outOfView(axle), [], "Front axle in view");
      await screenshot(`vehicles-save-refused-${width}x${height}.png`);
      // Mended, its reason goes, and the refusal with it.
      await type(axle, "1150.5");
      await waitFor("the refusal gone", async () => (await text(".vl-editor > [role=alert]")) === "");
      assertEqual([(await e2e.refusedField(driver, axle)).reason, await axle.getAttribute("aria-describedby")], [null, null], "Front axle's reason and description once mended");
      await clickButton("Cancel");
      await waitFocus("+ New vehicle");
    }
    await setViewport(driver, 1440, 900);
  });

  await check("in the load estimator a refusal naming wheel and tire follows them: wheel mended and left drops out of it at once, with its reason; tire mended, it goes; a load line's field tells its reason within its column", async () => {
    await setViewport(driver, 1100, 700);
    await tabTo(await driver.findElement(By.xpath("//button[normalize-space(.)='+ New vehicle']")));
    await press(Key.ENTER);
    await waitFocus("Make");
    await tabTo(await driver.findElement(By.xpath("//button[normalize-space(.)='Guided unsprung estimator…']")));
    await press(Key.ENTER);
    await waitFocus("wheel");
    const wheel = await field("wheel");
    const tire = await field("tire");
    await type(wheel, "1e");
    await type(tire, "-");
    await tabTo(await driver.findElement(By.xpath("//button[normalize-space(.)='→ front']")));
    await press(Key.ENTER);
    const refusal = () => text(".vl-estimator > [role=alert]");
    await waitFor("the refusal beside → front", async () => (await refusal()) === 'wheel: "1e" is not a number; tire: "-" is not a number');
    await waitFocus("wheel");
    for (const [el, reason] of [[wheel, '"1e" is not a number'], [tire, '"-" is not a number']]) {
      const seen = await e2e.refusedField(driver, el);
      assertEqual([seen.reason, seen.tied, seen.cut], [reason, true, []], `${reason}: told, tied and in view`);
    }
    await screenshot("vehicles-estimator-refused-1100x700.png");
    await type(wheel, "15");
    await press(Key.TAB);
    await waitFor("wheel out of the refusal", async () => (await refusal()) === 'tire: "-" is not a number');
    assertEqual([(await e2e.refusedField(driver, wheel)).reason, await wheel.getAttribute("aria-describedby")], [null, null], "wheel's reason and tie once mended");
    assertEqual((await e2e.refusedField(driver, tire)).reason, '"-" is not a number', "tire's reason stays");
    await type(tire, "22");
    await waitFor("the refusal gone", async () => (await refusal()) === "");
    assertEqual((await e2e.refusedField(driver, tire)).reason, null, "tire's reason once mended");
    // A narrow field of a line tells its reason under itself too, within its column, the line's other boxes in their places.
    await clickButton("+ item");
    const kg = await driver.findElement(By.css("input[aria-label='load 1 kg']"));
    // The tops of the line's boxes, from the line's own.
    const line = () =>
      driver.executeScript(
        `const top = arguments[0].closest(".vl-load-line").getBoundingClientRect().top;
         return Array.from(arguments[0].closest(".vl-load-line").querySelectorAll("input, button"), (e) => e.getBoundingClientRect().top - top);`,
        kg,
      );
    const tops = await line();
    await type(kg, "1,5");
    await clickButton("Save vehicle");
    await waitFor("the refusal beside Save", async () => (await text(".vl-editor > [role=alert]")) === 'load 1 kg: "1,5" is not a number');
    const seen = await e2e.refusedField(driver, kg);
    assertEqual([seen.reason, seen.tied, seen.cut], ['"1,5" is not a number', true, []], "load 1 kg tells its reason, in view");
    // Within 2 px: the ✕, a little taller than the boxes, goes from centred on the line to its top.
    const moved = (await line()).filter((top, i) => Math.abs(top - tops[i]) > 2);
    assertEqual(moved, [], `the line's boxes keep their row: ${JSON.stringify(tops)} then ${JSON.stringify(await line())}`);
    assertEqual(await layoutProblems(), [], "layout with a line field's reason");
    await screenshot("vehicles-load-refused-1100x700.png");
    await clickButton("Cancel");
    await waitFocus("+ New vehicle");
    await setViewport(driver, 1440, 900);
  });

  await check("a clone far down the list says where its copy went, announced in view beside the row, and the view does not jump", async () => {
    await setViewport(driver, 1100, 700);
    const LAST = "Bulk Truck 1 2001";
    await tabTo(await rowButton(LAST, "clone"));
    const before = await rowPlace(LAST);
    await press(Key.ENTER);
    await waitFor("the copy in the list", async () => (await listRows()).length === 131);
    const told = await waitFor("the clone's message", async () =>
      driver.executeScript(
        `const region = arguments[0].closest("tr").querySelector("[role=alert]");
         return region && region.textContent !== "" ? region.textContent : null;`,
        await rowButton(LAST, "clone"),
      ),
    );
    await e2e.framesDrawn(driver);
    assertEqual(told, 'Saved "Bulk (copy) Truck 1 2001" at the top of the list', "the message in the row");
    assertEqual((await listRows())[0], "Bulk (copy) Truck 1 2001", "the copy listed first");
    const after = await rowPlace(LAST);
    assert(Math.abs(after.top - before.top) <= 1, `the row kept its place on screen: ${before.top} then ${after.top}`);
    const message = await driver.executeScript(`return arguments[0].closest("tr").querySelector("[role=alert] > div");`, await rowButton(LAST, "clone"));
    assertEqual(await outOfView(message), [], "the message in view");
    assertEqual(await focused(), `clone ${LAST}`, "the focus stays on clone");
    await screenshot("vehicles-clone-told-1100x700.png");
    await setViewport(driver, 1440, 900);
    await screenshot("vehicles-clone-told-1440x900.png");
  });
} finally {
  await stop();
}

finish("e2e library");
