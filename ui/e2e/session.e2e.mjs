// End-to-end checks of the Valving Session in the program's own window, driven
// through WebKitWebDriver: a vehicle with shocks made through the commands, then
// target, suggest, a simulated run, apply, a second run, a pasted run and a run
// traced from a picture the test draws, each checked in the database too.
// Run by run.sh, which provides the display and a fresh data home.
//
//   node e2e/session.e2e.mjs <path to quenra>

import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { By, Key, Origin } from "selenium-webdriver";
import * as e2e from "./driver.mjs";
import {
  M_PER_IN,
  N_PER_LBF,
  assert,
  assertEqual,
  createChecks,
  findDatabase,
  openWindow,
  programFromArgs,
  shockFromPiston,
  sql,
  vehicleRecord,
  velocityTickLabels,
  waitFor,
  workWithDataHome,
} from "./driver.mjs";

const binary = programFromArgs("session.e2e.mjs");

// The sizes at which the trace tool's buttons are checked: the smallest window, and one at which a
// reference button grown by its mark took the next one onto a second row at the first reference.
const TRACE_SIZES = [[1100, 700], [1400, 800]];

const work = workWithDataHome("session-e2e-");

const VEHICLE_ID = "veh-e2e-session";

/** The polyline through the points (ascending), held at its ends, as the page interpolates. */
function interpolate(xs, ys, x) {
  if (x <= xs[0]) return ys[0];
  if (x >= xs[xs.length - 1]) return ys[ys.length - 1];
  for (let i = 1; i < xs.length; i++) {
    if (x <= xs[i]) return ys[i - 1] + ((x - xs[i - 1]) / (xs[i] - xs[i - 1])) * (ys[i] - ys[i - 1]);
  }
  return ys[ys.length - 1];
}

// ---------- a PNG the test draws: a white plot with axes and two curves ----------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

/** An RGB PNG of width × height whose pixel (x, y) is colour(x, y) = [r, g, b]. */
function png(width, height, colour) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0; // no filter
    for (let x = 0; x < width; x++) {
      const [r, g, b] = colour(x, y);
      const o = y * (width * 3 + 1) + 1 + x * 3;
      raw[o] = r;
      raw[o + 1] = g;
      raw[o + 2] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// The traced plot, in canvas units (660 × 420): x 100 is 0 in/s and x 600 is 20 in/s;
// y 210 is 0 lbf and y 30 is 1800 lbf (10 lbf a unit); rebound is drawn below the axis.
const COMP_POINTS = [
  [2, 150],
  [8, 500],
  [20, 1000],
];
const REB_POINTS = [
  [2, 300],
  [8, 900],
  [20, 1800],
];
const toU = (ips) => 100 + ips * 25;
const compV = (lbf) => 210 - lbf / 10;
const rebV = (lbf) => 210 + lbf / 10;

/** The picture at half the canvas size, so the tool stretches it. */
function plotPicture() {
  const near = (a, b, d) => Math.abs(a - b) <= d;
  const onPolyline = (pts, u, v, vOf) => {
    for (let i = 1; i < pts.length; i++) {
      const [x0, f0] = pts[i - 1];
      const [x1, f1] = pts[i];
      const u0 = toU(x0);
      const u1 = toU(x1);
      if (u >= u0 && u <= u1) {
        const vv = vOf(f0) + ((u - u0) / (u1 - u0)) * (vOf(f1) - vOf(f0));
        if (near(v, vv, 3)) return true;
      }
    }
    return false;
  };
  return png(330, 210, (x, y) => {
    const u = x * 2;
    const v = y * 2;
    if (onPolyline(COMP_POINTS, u, v, compV)) return [20, 160, 60];
    if (onPolyline(REB_POINTS, u, v, rebV)) return [200, 30, 50];
    if (near(v, 210, 1) || near(u, 100, 1)) return [40, 40, 40];
    if (u % 50 === 0 || v % 30 === 0) return [225, 225, 225];
    return [255, 255, 255];
  });
}

// ---------- the session ----------

const { check, finish } = createChecks();
const { driver, stop } = await openWindow(binary);
const mustInvoke = (command, args) => e2e.mustInvoke(driver, command, args);

function button(text, scope = "") {
  return driver.findElement(By.xpath(`${scope}//button[normalize-space(.)='${text}']`));
}

async function clickButton(text, scope = "") {
  const el = await button(text, scope);
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", el);
  await e2e.pointAndClick(driver, el);
}

const isEnabled = async (text, scope = "") => (await button(text, scope)).isEnabled();

/** What the session screen shows now, read in one script. */
const view = () =>
  driver.executeScript(`
    const q = (s) => document.querySelector(s);
    const t = (s) => (q(s) ? q(s).textContent : null);
    return {
      vehicle: q(".session-vehicle select") ? q(".session-vehicle select").value : null,
      vehicleDisabled: q(".session-vehicle select") ? q(".session-vehicle select").disabled : null,
      // Whether each of the buttons a suggest or an import may hold is disabled (null: not shown).
      disabled: Object.fromEntries(
        ["Suggest stack", "Import & correct", "Trace from image…", "Simulate run (demo)", "Apply correction → new suggested stack"].map((text) => [
          text,
          Array.from(document.querySelectorAll("button")).find((b) => b.textContent === text)?.disabled ?? null,
        ]),
      ),
      pills: Array.from(document.querySelectorAll(".corner-pills .cp")).map((b) => [b.textContent, b.className, b.disabled]),
      error: t(".session-error"),
      target: t(".target-panel"),
      suggestion: t(".suggestion-panel"),
      shimLines: Array.from(document.querySelectorAll(".suggestion-panel .stack-side .mono")).map((e) => e.textContent),
      correction: t(".correction-panel"),
      advice: Array.from(document.querySelectorAll(".correction-panel .advice")).map((e) => e.className),
      convergence: Array.from(document.querySelectorAll(".convergence-panel .metric .k")).map((e) => e.textContent),
      overlayEmpty: t(".overlay-panel .plot-empty"),
      overlayCurves: document.querySelectorAll(".overlay-panel .recharts-line").length,
      legend: Array.from(document.querySelectorAll(".overlay-legend-item")).map((e) => e.textContent),
      trace: t(".trace-tool h2"),
      traceMessage: t(".trace-message"),
      pasteMessage: t(".paste-message"),
      // A refused import's line under the import buttons: its text, whether it is in view, and announced.
      importFailure: q(".import-failure")
        ? (() => {
            const r = q(".import-failure").getBoundingClientRect();
            return {
              text: q(".import-failure").textContent,
              inView: r.height > 0 && r.top >= 0 && r.bottom <= innerHeight,
              announced: !!q(".import-failure").closest("[role=alert], [aria-live]"),
            };
          })()
        : null,
      foot: t(".session-foot"),
    };
  `);

const screenshot = (name) => e2e.screenshot(driver, name);

/** A stack's shim lines as the suggestion panel shows them under imperial, compression first. */
const shimLinesOf = (stack) =>
  ["compression", "rebound"].flatMap((side) =>
    stack[side].shims.map((s) => `${s.count}× ${(s.od_m / M_PER_IN).toFixed(2)}in OD · ${(s.thickness_m / M_PER_IN).toFixed(3)}in · ${s.role}`),
  );

/**
 * Each run names a stack of its own, stored in its own row, and that stack is the one the
 * suggestion panel showed when the run was imported (`shown`: its shim lines, run by run).
 */
function assertStacksOfRuns(shown) {
  const ids = sql(db, `SELECT id FROM dyno_runs WHERE vehicle_id = '${VEHICLE_ID}' ORDER BY created_at, rowid`).split("\n");
  assertEqual(ids.length, shown.length, "runs stored");
  const stackIds = ids.map((id) => sql(db, `SELECT stack_id FROM dyno_runs WHERE id = '${id}'`));
  for (const [i, stackId] of stackIds.entries()) {
    assert(/^stack-[0-9a-z]+-[0-9a-z]+$/.test(stackId), `stack id ${stackId}`);
    const stack = JSON.parse(sql(db, `SELECT json FROM stacks WHERE id = '${stackId}'`));
    assertEqual(stack.id, stackId, "the stack stored under its own id");
    assertEqual(shimLinesOf(stack), shown[i], `the stack of run ${i + 1}`);
  }
  assertEqual(new Set(stackIds).size, shown.length, "a stack id per run");
  assertEqual(sql(db, "SELECT COUNT(*) FROM stacks"), String(shown.length), "one stacks row per import");
}

/** Nothing of the screen sticks out sideways or is clipped. */
const layoutProblems = () =>
  e2e.layoutProblems(driver, {
    placed: "button, input, select, textarea, label, h1, h2, canvas, .hint, .mono, .metric",
    clipped: "button, .sub, .mono",
  });

/**
 * Opens the trace tool on `picture`; answers a click at canvas units, through the pointer, and the
 * setting of a reference: its value typed into "Value for next ref", its button, its point.
 */
async function openTracing(picture) {
  await clickButton("Trace from image…");
  assertEqual((await view()).trace, "Trace from graph image", "the trace tool");
  await driver.findElement(By.css(".trace-tool input[type=file]")).sendKeys(picture);
  const canvas = await waitFor("the tracing view", async () => (await driver.findElements(By.css(".trace-canvas")))[0]);
  // The loaded picture sends the focus to the reference value, which may scroll the page: a click
  // aimed before that lands elsewhere.
  await waitFor("the focus on the reference value", () =>
    driver.executeScript("return document.activeElement === document.querySelector('.trace-value input');"),
  );
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", canvas);

  // At viewport positions read just before each click (the buttons scroll the page, and the
  // in-view centre of a partly hidden canvas would move).
  const clickAt = async (u, v) => {
    await driver.executeScript(`arguments[0].scrollIntoView({ block: "center" });`, canvas);
    await e2e.framesDrawn(driver); // as pointAndClick does
    const at = await driver.executeScript(
      `const c = arguments[0];
       const r = c.getBoundingClientRect();
       return { x: r.left + c.clientLeft + (arguments[1] * c.clientWidth) / 660, y: r.top + c.clientTop + (arguments[2] * c.clientHeight) / 420 };`,
      canvas,
      u,
      v,
    );
    await driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: Math.round(at.x), y: Math.round(at.y) }).click().perform();
  };
  const valueField = await driver.findElement(By.css(".trace-value input"));
  const setRef = async (label, value, u, v) => {
    await e2e.retype(valueField, value);
    await clickButton(label);
    await clickAt(u, v);
  };
  return { clickAt, setRef };
}

/** Every row of every table of the file, as sqlite3 prints them. */
function everyTable(db) {
  const tables = sql(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").split("\n");
  return Object.fromEntries(tables.map((t) => [t, sql(db, `SELECT * FROM "${t}"`)]));
}

/** Waits for the import to be refused with `text`, told in view under the import buttons and announced. */
async function waitForRefusal(text) {
  const v = await waitFor(`the refusal "${text}"`, async () => {
    const s = await view();
    return s.importFailure?.text === text && s.disabled["Simulate run (demo)"] === false ? s : null;
  });
  assertEqual([v.importFailure.inView, v.importFailure.announced], [true, true], `"${text}" in view and announced`);
  return v;
}

/** Waits for the trace tool's message to read `text` (null: none): a click's answer is drawn after the click returns. */
async function waitForTraceMessage(text, what) {
  let shown;
  try {
    await waitFor(what, async () => (shown = (await view()).traceMessage) === text);
  } catch {
    assertEqual(shown, text, what);
  }
}

/** Whether the focused field tells `reason` under itself, tied to it, and where the field, its label or the reason are cut from view (none: []). */
async function focusedTells(reason) {
  const seen = await e2e.refusedField(driver, await driver.switchTo().activeElement());
  return [seen.reason === reason && seen.tied, seen.cut];
}

const runs = (db) => sql(db, `SELECT COUNT(*) FROM dyno_runs WHERE vehicle_id = '${VEHICLE_ID}'`);
const lastRun = (db) =>
  JSON.parse(sql(db, `SELECT json FROM dyno_runs WHERE vehicle_id = '${VEHICLE_ID}' ORDER BY created_at DESC, rowid DESC LIMIT 1`));

/** Waits for the n-th convergence figure, the sign that the n-th import has answered. */
async function waitForRun(n) {
  return waitFor(
    `convergence run ${n}`,
    async () => {
      const v = await view();
      if (v.error) throw new Error(`the import failed: ${v.error}`);
      // The import is over when its piston refresh has answered too and the screen is no longer busy.
      return v.convergence.length === n && v.disabled["Simulate run (demo)"] === false ? v : null;
    },
    60000,
  );
}

/** Checks a stored run's forces against the curve the page should have built from the points (in/s, lbf). */
function assertCurveFollows(curve, compPts, rebPts, tolLbf, what) {
  const grid = curve.grid.points_mps;
  assert(grid.length > 1, `${what}: grid of ${grid.length} points`);
  grid.forEach((g, i) => {
    const ips = g / M_PER_IN;
    for (const [side, pts] of [["compression_n", compPts], ["rebound_n", rebPts]]) {
      const expected = interpolate(pts.map((p) => p[0]), pts.map((p) => p[1]), ips);
      const actual = curve[side][i] / N_PER_LBF;
      const tol = tolLbf + 0.02 * Math.abs(expected);
      assert(Math.abs(actual - expected) <= tol, `${what}: ${side} at ${ips.toFixed(2)} in/s is ${actual.toFixed(1)} lbf, expected ${expected.toFixed(1)}`);
    }
  });
}

let db = null;
// The suggestion panel's shim lines at each import, in import order.
const shownStacks = [];

try {
  await e2e.setViewport(driver, 1440, 900);

  await check("a vehicle with shocks made through the commands is chosen at start, with its target", async () => {
    await waitFor("the page to start", async () => (await view()).vehicle !== null);
    assertEqual((await view()).vehicle, "", "no vehicle in a fresh database");
    const pistons = await mustInvoke("list_pistons", {});
    const king = pistons.find((p) => p.id === "king-2.5");
    assert(king, "the built-in King 2.5 piston");
    await mustInvoke("save_vehicle", { vehicle: vehicleRecord(VEHICLE_ID, "Toyota", "Tacoma", 2021) });
    const shock = shockFromPiston(king);
    // RearRight is left without a shock setup on purpose.
    for (const corner of ["FrontLeft", "FrontRight", "RearLeft"]) {
      await mustInvoke("save_shock", { vehicleId: VEHICLE_ID, corner, shock });
    }
    // A new start lists the vehicle and chooses it.
    await driver.navigate().refresh();
    const v = await waitFor("the target panel", async () => {
      const s = await view();
      return s.target ? s : null;
    });
    assertEqual(v.vehicle, VEHICLE_ID, "chosen vehicle");
    assertEqual(v.pills.map((p) => p[1]), ["cp active", "cp", "cp", "cp"], "corner pills");
    assert(v.target.startsWith("Target — corner"), `target panel: ${v.target}`);
    for (const caption of ["sprung kg", "wheel rate lbf/in", "ride freq Hz", "static sag", "ride height", "shaft C comp", "shaft C reb"]) {
      assert(v.target.includes(caption), `target caption ${caption}: ${v.target}`);
    }
    assert(/spring (OK for load|TOO SOFT|TOO STIFF)/.test(v.target), `spring fit line: ${v.target}`);
    assertEqual(v.foot, "Toyota Tacoma · corner FL", "closing hint");
    assertEqual(v.legend, ["target", "suggested (predicted)", "measured"], "overlay legend");
    assertEqual(v.overlayEmpty, null, "the target curve is plotted");
    assert(await isEnabled("Suggest stack"), "Suggest stack is enabled with a target");
    assert(!(await isEnabled("Simulate run (demo)")), "no demo run before a suggestion");
    db = findDatabase(process.env.XDG_DATA_HOME);
    assert(db, "quenra.sqlite in the data home");
  });

  await check("Suggest stack shows a buildable stack, its fit and worst points", async () => {
    await clickButton("Suggest stack");
    const v = await waitFor(
      "the suggestion",
      async () => {
        const s = await view();
        if (s.error) throw new Error(s.error);
        return s.suggestion ? s : null;
      },
      60000,
    );
    assert(/^Suggested stack \(buildable\)fit rms \d+ lbf/.test(v.suggestion), `suggestion panel: ${v.suggestion}`);
    assert(v.shimLines.length >= 2, `shim lines: ${v.shimLines}`);
    for (const line of v.shimLines) {
      assert(/^\d+× \d+\.\d{2}in OD · \d+\.\d{3}in · (face|crossover|clamp|pivot|spacer)$/.test(line), `shim line: ${line}`);
    }
    assert(v.suggestion.includes("150gas psi"), `gas figure: ${v.suggestion}`);
    assert(v.suggestion.includes("bleed mm²"), `bleed figure: ${v.suggestion}`);
    assert(await isEnabled("Simulate run (demo)"), "demo run enabled");
    assert(!(await isEnabled("Import & correct")), "Import & correct waits for pasted text");
  });

  await check("a simulated run imports while the choice stays free, and shows the overlay, advice and convergence", async () => {
    shownStacks.push((await view()).shimLines);
    await clickButton("Simulate run (demo)");
    const during = await view();
    assertEqual(during.vehicleDisabled, false, "vehicle drop-down during the import");
    assertEqual(during.pills.map((p) => p[2]), [false, false, false, false], "corner pills during the import");
    assertEqual(during.disabled["Suggest stack"], true, "Suggest stack during the import");
    const v = await waitForRun(1);
    assertEqual(v.convergence, ["run 1 rms (lbf)"], "convergence");
    assertEqual(v.vehicleDisabled, false, "vehicle drop-down after the import");
    assert(/^Correctioncalibration: (theoretical|partially_calibrated|calibrated) · residual (\d+\.\d%|—)/.test(v.correction), `correction: ${v.correction}`);
    assert(v.correction.endsWith("Apply correction → new suggested stack"), `apply button: ${v.correction}`);
    assert(v.advice.length > 0 || v.correction.includes("On target across all zones. Stack is dialed."), "advice or on target");
    for (const c of v.advice) assert(/^advice (Under|Over|OnTarget)$/.test(c), `advice class ${c}`);
    assertEqual(v.overlayCurves, 6, "three curves, compression and rebound each");
    // This vehicle's grid ends at 21.5 in/s: the axis reads in round steps and leaves the end unlabelled.
    assertEqual(await velocityTickLabels(driver, ".overlay-panel"), ["0", "5", "10", "15", "20"], "velocity ticks");
    assertEqual(runs(db), "1", "runs stored");
    const run = lastRun(db);
    assertEqual([run.source, run.corner, run.piston_id, run.temperature_c, run.samples], ["laba7_csv", "FrontLeft", "king-2.5", null, []], "stored run");
    assert(/^run-[0-9a-z]+-[0-9a-z]+$/.test(run.id), `run id ${run.id}`);
    assertStacksOfRuns(shownStacks);

    const overlay = await driver.findElement(By.css(".overlay-panel"));
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'start' });", overlay);
    await screenshot("session-overlay.png");
    await driver.executeScript("document.querySelector('.content').scrollTop = 0;");
    await screenshot("session-after-import.png");
  });

  await check("Apply correction makes the corrected stack the suggestion; a second import adds run 2", async () => {
    const before = (await view()).shimLines;
    await clickButton("Apply correction → new suggested stack");
    let v = await view();
    assertEqual(v.correction, null, "correction after Apply");
    assert(v.suggestion, "a suggestion after Apply");
    assertEqual(v.convergence, ["run 1 rms (lbf)"], "convergence kept");
    console.log(`  stack before: ${before.join(" | ")}\n  stack after:  ${v.shimLines.join(" | ")}`);
    shownStacks.push(v.shimLines);
    await clickButton("Simulate run (demo)");
    v = await waitForRun(2);
    assertEqual(v.convergence, ["run 1 rms (lbf)", "run 2 rms (lbf)"], "convergence after two runs");
    assertEqual(runs(db), "2", "runs stored");
    assertEqual(sql(db, "SELECT COUNT(*) FROM corrections"), "2", "corrections stored");
    assertEqual(sql(db, `SELECT COUNT(*) FROM sessions WHERE vehicle_id = '${VEHICLE_ID}' AND corner = 'FrontLeft'`), "2", "sessions stored");
    assertEqual(sql(db, "SELECT json_extract(json, '$.backing_runs') FROM pistons WHERE id = 'king-2.5'"), "2", "runs behind the King 2.5 calibration");
    // Two imports, two stacks: the first run's stack is not replaced by the second's.
    assertStacksOfRuns(shownStacks);
  });

  await check("a pasted curve imports as run 3, read on the target's grid", async () => {
    const box = await driver.findElement(By.css(".dyno-paste"));
    assertEqual(await box.getAttribute("placeholder"), "1, 120, 180\n3, 260, 420\n10, 700, 1150\n...", "placeholder");
    await box.sendKeys("   ");
    assert(!(await isEnabled("Import & correct")), "white space only");
    await box.clear();
    // One usable row is not a curve: nothing is imported, and the panel says why.
    await box.sendKeys("velocity_ips, comp_lbf, reb_lbf", Key.ENTER, "1, 120, 180");
    await clickButton("Import & correct");
    assertEqual((await view()).pasteMessage, "Paste at least two rows of three numbers: velocity_ips, comp_lbf, reb_lbf.", "paste message");
    assertEqual(runs(db), "2", "nothing imported");
    await screenshot("session-paste-too-few.png");
    await box.sendKeys(Key.ENTER);
    assertEqual((await view()).pasteMessage, null, "the message goes with the next edit");
    await box.clear();
    // A curve without force at any velocity is no measurement: refused, and the calibration stays.
    const calibration = () => sql(db, "SELECT json FROM pistons WHERE id = 'king-2.5'");
    const before = calibration();
    await box.sendKeys("1, 0, 0", Key.ENTER, "20, 0, 0");
    await clickButton("Import & correct");
    const refused = await waitFor("the refusal", async () => {
      const s = await view();
      return s.error ? s : null;
    });
    assertEqual(refused.error, "measured curve has no force at any velocity", "the refusal");
    assertEqual([runs(db), calibration()], ["2", before], "nothing stored, the calibration as it was");
    await driver.executeScript("document.querySelector('.session-error').scrollIntoView({ block: 'start' });");
    await screenshot("session-paste-no-force.png");
    await box.clear();
    // Rebound written negative, as some dynos write it, is no measurement of the rebound side.
    const tables = everyTable(db);
    await box.sendKeys("1, 120, -180", Key.ENTER, "20, 700, -1150");
    await clickButton("Import & correct");
    await waitForRefusal("measured curve has no rebound force at any velocity");
    assertEqual(everyTable(db), tables, "every table after the refusal");
    await screenshot("session-paste-negative-rebound.png");
    await box.clear();
    // (No tabs: typed, a tab moves the focus out of the box.)
    const rows = "velocity_ips, comp_lbf, reb_lbf\n1, 120, 180\n3; 260; 420\n10  700 1150\n25, 1400, 2300";
    // Typed line by line: WebDriver sends a line break as the Enter key.
    const lines = rows.split("\n");
    for (const [i, line] of lines.entries()) await box.sendKeys(line, ...(i < lines.length - 1 ? [Key.ENTER] : []));
    assertEqual(await box.getAttribute("value"), rows, "typed rows");
    await clickButton("Import & correct");
    await waitForRun(3);
    assertEqual(runs(db), "3", "runs stored");
    const run = lastRun(db);
    assertCurveFollows(run.curve, [[1, 120], [3, 260], [10, 700], [25, 1400]], [[1, 180], [3, 420], [10, 1150], [25, 2300]], 1e-6, "pasted run");
    assertEqual(await box.getAttribute("value"), rows, "the text box keeps its text");
  });

  await check("a trace of the compression curve alone is refused, and every table stays as it was", async () => {
    const picture = join(work, "dyno-plot.png");
    writeFileSync(picture, plotPicture());
    const { clickAt, setRef } = await openTracing(picture);
    await setRef("X ref 1 (in/s)", 0, 100, 215);
    await setRef("X ref 2 (in/s)", 20, 600, 215);
    await setRef("Y ref 1 (lbf)", 0, 95, 210);
    await setRef("Y ref 2 (lbf)", 1800, 95, 30);
    await clickButton("Trace compression (0)");
    for (const [ips, lbf] of COMP_POINTS) await clickAt(toU(ips), compV(lbf));
    const tables = everyTable(db);
    // The tool builds the curve, rebound 0 at every velocity; the import refuses it.
    await clickButton("Build curve → import & correct");
    const v = await waitForRefusal("measured curve has no rebound force at any velocity");
    assertEqual(v.trace, null, "the tool closes on a built curve");
    assertEqual(everyTable(db), tables, "every table after the refusal");
    await screenshot("session-trace-compression-alone.png");
  });

  await check("a curve traced on a picture imports as run 4", async () => {
    const picture = join(work, "dyno-plot.png");
    const { clickAt, setRef } = await openTracing(picture);
    await clickButton("Build curve → import & correct");
    await waitForTraceMessage("Set both X and both Y reference points first.", "message without references");
    await setRef("X ref 1 (in/s)", 0, 100, 215);
    await setRef("X ref 2 (in/s)", 20, 600, 215);
    await setRef("Y ref 1 (lbf)", 0, 95, 210);
    // Left at Y ref 1's value, Y ref 2 gives the force axis no scale: set right below, once traced.
    await setRef("Y ref 2 (lbf)", 0, 95, 30);
    for (const label of ["✓ X ref 1 (in/s)", "✓ X ref 2 (in/s)", "✓ Y ref 1 (lbf)", "✓ Y ref 2 (lbf)"]) await button(label);

    await clickButton("Trace compression (0)");
    await clickAt(toU(COMP_POINTS[0][0]), compV(COMP_POINTS[0][1]));
    await clickButton("Build curve → import & correct");
    await waitForTraceMessage("Trace at least two points on a curve.", "message with one point");
    for (const [ips, lbf] of COMP_POINTS.slice(1)) await clickAt(toU(ips), compV(lbf));
    await waitForTraceMessage(null, "the message goes once two points are traced");
    await clickButton("Build curve → import & correct");
    await waitForTraceMessage("Give Y ref 1 and Y ref 2 different values.", "message with one Y value");
    assertEqual(runs(db), "3", "no curve without force is imported");
    await screenshot("session-trace-same-y-values.png");
    // A comma is no decimal mark: the field keeps the text and its mark once left, and the click
    // that would set a reference from it is refused, naming it; mended, the click sets 1800.
    const valueField = await driver.findElement(By.css(".trace-value input"));
    await e2e.retype(valueField, "1800,5");
    assertEqual(await valueField.getAttribute("aria-invalid"), "true", "Value for next ref with a comma");
    await clickButton("✓ Y ref 2 (lbf)");
    await clickAt(95, 30);
    await waitForTraceMessage('Value for next ref: "1800,5" is not a number', "the refused reference");
    assertEqual(await focusedTells('"1800,5" is not a number'), [true, []], "the focus on Value for next ref, which tells its reason, both in view");
    assertEqual([await valueField.getAttribute("value"), await valueField.getAttribute("aria-invalid")], ["1800,5", "true"], "Value for next ref once left");
    await screenshot("session-trace-refused-reference.png");
    await e2e.retype(valueField, "1800");
    await waitForTraceMessage("Give Y ref 1 and Y ref 2 different values.", "the refusal goes once the value is mended");
    await clickAt(95, 30);
    await waitForTraceMessage(null, "the message goes once the Y references differ");
    await clickButton("Trace rebound (0)");
    for (const [ips, lbf] of REB_POINTS) await clickAt(toU(ips), rebV(lbf));
    await clickAt(640, 400); // a slip, taken back
    await button("Trace rebound (4)");
    await clickButton("undo reb");
    await button("Trace rebound (3)");
    await button("Trace compression (3)");
    await screenshot("session-trace.png");

    // The import reads the gas field: while it holds no number the built curve stays in the tool,
    // which names the field, and nothing is imported; mended, the curve is imported.
    const gas = await driver.findElement(By.css(".session-gas input"));
    await e2e.retype(gas, "150,5");
    await clickButton("Build curve → import & correct");
    await waitForTraceMessage('Gas / IFP (psi): "150,5" is not a number', "the import refused for the gas");
    assertEqual(await focusedTells('"150,5" is not a number'), [true, []], "the focus on the gas, which tells its reason, both in view");
    assertEqual(runs(db), "3", "no curve is imported while the gas is no number");
    await e2e.retype(gas, "150");
    await waitForTraceMessage(null, "the refusal goes once the gas is mended");
    await clickButton("Build curve → import & correct");
    const v = await waitForRun(4);
    assertEqual(v.trace, null, "the tool closes on a built curve");
    assertEqual(runs(db), "4", "runs stored");
    const run = lastRun(db);
    assertEqual(run.source, "laba7_csv", "traced runs are stored as laba7_csv");
    assertCurveFollows(run.curve, COMP_POINTS, REB_POINTS, 15, "traced run");
  });

  await check("under metric the figures and the plot switch units", async () => {
    await clickButton("metric", "//div[contains(@class,'unit-toggle')]");
    const v = await view();
    assertEqual(v.convergence, ["run 1 rms (N)", "run 2 rms (N)", "run 3 rms (N)", "run 4 rms (N)"], "convergence captions");
    const worst = /Worst fit: (.*)$/.exec(v.suggestion ?? "");
    if (worst) assert(/^[CR]@\d+\.\d{2}m\/s [+-]?\d+(, [CR]@\d+\.\d{2}m\/s [+-]?\d+)?$/.test(worst[1]), `metric worst fit: ${worst[1]}`);
    assert(v.target.includes("wheel rate N/m"), `rate caption: ${v.target}`);
    for (const line of v.shimLines) assert(/mm OD · \d+\.\d{3}mm · /.test(line), `metric shim line: ${line}`);
    assert(v.suggestion.includes("gas psi") && v.suggestion.includes("bleed mm²"), "gas and bleed keep their units");
    const axes = await driver.executeScript(
      `return Array.from(document.querySelectorAll(".overlay-panel .recharts-label")).map((e) => e.textContent);`,
    );
    assert(axes.includes("shaft velocity (m/s)"), `axis titles: ${axes}`);
    assertEqual(await velocityTickLabels(driver, ".overlay-panel"), ["0", "0.1", "0.2", "0.3", "0.4", "0.5"], "metric velocity ticks");
    const overlay = await driver.findElement(By.css(".overlay-panel"));
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'start' });", overlay);
    await screenshot("session-overlay-metric.png");
    await clickButton("imperial", "//div[contains(@class,'unit-toggle')]");
  });

  await check("at the minimum window size 1100 x 700 nothing sticks out, with the trace tool open too", async () => {
    await e2e.setViewport(driver, 1100, 700);
    assertEqual(await layoutProblems(), [], "layout with suggestion, correction and convergence");
    await driver.executeScript("document.querySelector('.content').scrollTop = 0;");
    await screenshot("session-1100x700.png");
    await clickButton("Trace from image…");
    const picture = join(work, "dyno-plot.png");
    await driver.findElement(By.css(".trace-tool input[type=file]")).sendKeys(picture);
    await waitFor("the tracing view", async () => (await driver.findElements(By.css(".trace-canvas")))[0]);
    assertEqual(await layoutProblems(), [], "layout with the trace tool");
    await driver.executeScript("document.querySelector('.trace-tool').scrollIntoView({ block: 'start' });");
    await screenshot("session-trace-1100x700.png");
    await clickButton("close", "//div[contains(@class,'trace-tool')]");
    assertEqual((await view()).trace, null, "closed");
    await e2e.setViewport(driver, 1440, 900);
  });

  await check("the trace tool's buttons keep their size and place as its references are set, at 1100 x 700 and where a grown button would wrap", async () => {
    const picture = join(work, "dyno-plot.png");
    // Each button of the tool's two rows of buttons, by its text without the mark, and its box within the tool.
    const places = () =>
      driver.executeScript(`
        const tool = document.querySelector(".trace-tool").getBoundingClientRect();
        return Array.from(document.querySelectorAll(".trace-row button"), (b) => {
          const r = b.getBoundingClientRect();
          return [b.textContent.replace(/^✓ /, ""), r.left - tool.left, r.top - tool.top, r.width, r.height].map((n) => (typeof n === "number" ? Math.round(n * 10) / 10 : n));
        });`);
    for (const [width, height] of TRACE_SIZES) {
      await e2e.setViewport(driver, width, height);
      const { setRef } = await openTracing(picture);
      const before = await places();
      for (const [label, value, u, v] of [["X ref 1 (in/s)", 0, 100, 215], ["X ref 2 (in/s)", 20, 600, 215], ["Y ref 1 (lbf)", 0, 95, 210], ["Y ref 2 (lbf)", 1800, 95, 30]]) {
        await setRef(label, value, u, v);
        await button(`✓ ${label}`);
        await e2e.framesDrawn(driver);
        assertEqual(await places(), before, `the buttons' boxes once ${label} is set, at ${width} x ${height}`);
      }
      await driver.executeScript("document.querySelector('.trace-tool').scrollIntoView({ block: 'start' });");
      await screenshot(`session-trace-refs-set-${width}x${height}.png`);
      await clickButton("close", "//div[contains(@class,'trace-tool')]");
    }
    await e2e.setViewport(driver, 1440, 900);
  });

  await check("at 1100 x 700 a pasted import and Apply, refused for the gas far above their buttons, put the focus on the gas, which tells its reason under itself, both in view; mended, the reason and the refusals go", async () => {
    await e2e.setViewport(driver, 1100, 700);
    const press = (...keys) => driver.actions({ async: true }).sendKeys(...keys).perform();
    const gas = await driver.findElement(By.css(".session-gas input"));
    const typedBefore = await gas.getAttribute("value");
    await e2e.tabTo(driver, gas);
    await e2e.retype(gas, "-");
    const box = await driver.findElement(By.css(".dyno-paste"));
    await e2e.tabTo(driver, box);
    await e2e.retype(box, "1, 120, 180");
    await box.sendKeys(Key.ENTER, "10, 700, 1150");
    const tables = everyTable(db);
    for (const [label, region, shot] of [
      ["Import & correct", ".import-failure", "session-import-refused-1100x700.png"],
      ["Apply correction → new suggested stack", ".apply-refusal", "session-apply-refused-1100x700.png"],
    ]) {
      await e2e.tabTo(driver, await button(label));
      assert((await e2e.refusedField(driver, gas)).cut.some((c) => c.startsWith("field")), `the gas out of view once ${label} has the focus`);
      await press(Key.ENTER);
      await waitFor(`the refusal beside ${label}`, async () =>
        driver.executeScript("return document.querySelector(arguments[0])?.textContent === arguments[1];", region, 'Gas / IFP (psi): "-" is not a number'),
      );
      await waitFor("the focus on the gas", () => driver.executeScript("return document.activeElement === arguments[0];", gas));
      await e2e.framesDrawn(driver);
      const seen = await e2e.refusedField(driver, gas);
      assertEqual([seen.reason, seen.tied, seen.cut], ['"-" is not a number', true, []], `${label} refused: the gas tells its reason, tied, the field, its label and its reason in view`);
      assert(seen.edge <= 1, `${label} refused: scrolled no further than it took, the gas's group ${seen.edge} px from the view's edge`);
      await screenshot(shot);
    }
    assertEqual(everyTable(db), tables, "every table after the refusals");
    await e2e.retype(gas, typedBefore);
    await waitFor("the refusal gone", () => driver.executeScript("return document.querySelector('.apply-refusal') === null;"));
    assertEqual((await e2e.refusedField(driver, gas)).reason, null, "the gas's reason once mended");
    await e2e.setViewport(driver, 1440, 900);
  });

  await check("a corner without a shock setup shows its error and drops the session's runs", async () => {
    await clickButton("RR", "//div[contains(@class,'corner-pills')]");
    const v = await waitFor("the error", async () => {
      const s = await view();
      return s.error ? s : null;
    });
    assertEqual(v.error, "no shock setup for RearRight", "error text");
    const after = await waitFor("no target", async () => {
      const s = await view();
      return s.target === null ? s : null;
    });
    assertEqual([after.suggestion, after.correction, after.convergence], [null, null, []], "emptied on the change");
    assertEqual(after.overlayEmpty, "No curve yet — pick a vehicle + corner.", "overlay");
    assert(!(await isEnabled("Suggest stack")), "no suggest without a target");
    assertEqual(after.foot, "Toyota Tacoma · corner RR", "closing hint");
    await screenshot("session-no-shock.png");
    // Back on FL the target returns and the error stays until a suggest or an import.
    await clickButton("FL", "//div[contains(@class,'corner-pills')]");
    const back = await waitFor("the FL target", async () => {
      const s = await view();
      return s.target ? s : null;
    });
    assertEqual(back.error, "no shock setup for RearRight", "error kept");
  });

  await check("while an import runs only Suggest and the import buttons wait; a corner chosen meanwhile gets nothing of its answer", async () => {
    await clickButton("Suggest stack");
    await waitFor("a suggestion", async () => (await view()).suggestion !== null, 60000);
    await clickButton("Simulate run (demo)");
    await waitForRun(1);
    const stored = Number(runs(db));
    // The next import's answer is held in the page until released, after the back end has stored it.
    // (The window's bridge posts each call with the page's fetch; the calls after it wait their turn.)
    await driver.executeScript(`
      const send = window.fetch;
      window.__e2eHeld = { answered: false, release: null, send };
      window.fetch = (url, init) => {
        const answer = send(url, init);
        if (!String(url).endsWith("/ipc/import_run_and_correct")) return answer;
        answer.then(() => (window.__e2eHeld.answered = true), () => (window.__e2eHeld.answered = true));
        return new Promise((resolve, reject) => (window.__e2eHeld.release = () => answer.then(resolve, reject)));
      };`);
    try {
      await clickButton("Simulate run (demo)");
      await waitFor("the held import answer", () => driver.executeScript("return window.__e2eHeld.answered"), 60000);
      assertEqual(runs(db), String(stored + 1), "the run stored");
      const busy = await view();
      const buttons = ["Suggest stack", "Import & correct", "Trace from image…", "Simulate run (demo)", "Apply correction → new suggested stack"];
      assertEqual(buttons.map((b) => busy.disabled[b]), [true, true, true, true, false], `${buttons.join(", ")} disabled while the import runs`);
      assertEqual([busy.vehicleDisabled, busy.pills.map((p) => p[2])], [false, [false, false, false, false]], "vehicle and corners while the import runs");
      assertEqual(await driver.findElement(By.css(".session-gas input")).isEnabled(), true, "the gas field while the import runs");
      await clickButton("FR", "//div[contains(@class,'corner-pills')]");
      const changed = await waitFor("FR chosen", async () => {
        const v = await view();
        return v.foot === "Toyota Tacoma · corner FR" ? v : null;
      });
      assertEqual([changed.suggestion, changed.correction, changed.convergence], [null, null, []], "FR while the FL import runs");
      await driver.executeScript("window.__e2eHeld.release()");
      // The import is over once Suggest is free again (FR has a target, so only busy held it).
      const after = await waitFor("the import to end", async () => {
        const v = await view();
        return v.target && v.disabled["Suggest stack"] === false ? v : null;
      });
      assertEqual([after.correction, after.convergence, after.suggestion, after.error], [null, [], null, null], "FR after the FL import answered");
      assertEqual(lastRun(db).corner, "FrontLeft", "the run belongs to the corner it was measured on");
      await screenshot("session-corner-changed-during-import.png");
    } finally {
      await driver.executeScript("if (window.__e2eHeld) { window.__e2eHeld.release?.(); window.fetch = window.__e2eHeld.send; }");
    }
  });
} finally {
  await stop();
  rmSync(work, { recursive: true, force: true });
}

finish("e2e session");
