// What the page tells beyond its pixels, in the program's own window at 1440 × 900 and
// 1100 × 700: every control of every screen has a name of its own (in each state that shows
// more controls), the pressed toggles and the current screen say so, a refused dyno import is
// announced at the import panel and is in view wherever the content was scrolled to, and Tab
// goes from "Export calibration" to the calibration chooser, ringed. (That Enter and Space
// open the window's own file dialog is picker.e2e.mjs's, which sends real key presses.)
// With the devserver given, the same checks run in a plain WebKit browser on it.
// Run by run.sh, which provides the display and a fresh data home.
//
//   node e2e/a11y.e2e.mjs <path to quenra> [<path to quenra-devserver>]

import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import * as e2e from "./driver.mjs";
import {
  BROWSER,
  assert,
  assertEqual,
  createChecks,
  openWindow,
  programFromArgs,
  shockFromPiston,
  startDevserver,
  themeColour,
  vehicleRecord,
  waitFor,
  workDir,
} from "./driver.mjs";
import { names } from "./page.mjs";

const binary = programFromArgs("a11y.e2e.mjs");
const devserver = process.argv[3];

const work = workDir("a11y-e2e-");
process.env.XDG_DATA_HOME = join(work, "data");
mkdirSync(process.env.XDG_DATA_HOME, { recursive: true });

const VEHICLE_ID = "veh-e2e-a11y";
// No force at any velocity: the back end refuses to calibrate on it.
const NO_FORCE_ROWS = ["1, 0, 0", "10, 0, 0"];

const { check, finish } = createChecks();
/** The session of the page under test: the window's, then the browser's on the devserver. */
let driver = null;

const byText = (text, scope = "") => driver.findElement(By.xpath(`${scope}//button[normalize-space(.)='${text}']`));
const byName = (name) => driver.findElement(By.css(`[aria-label="${name}"]`));
async function click(el) {
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", el);
  await e2e.pointAndClick(driver, el);
}
const clickText = async (text, scope = "") => click(await byText(text, scope));
const clickName = async (name) => click(await byName(name));
const text = (css) => driver.executeScript(`const e = document.querySelector(${JSON.stringify(css)}); return e ? e.textContent : null;`);
const screenshot = (name) => e2e.screenshot(driver, name);

/** What is wrong with the names of the controls the window shows now (none, when all is well). */
async function nameProblems(state) {
  const controls = await driver.executeScript(`return (${names.controlNames})(document.body);`);
  assert(controls.length > 7, `${state}: only ${controls.length} controls found`);
  return names.nameProblems(controls).map((p) => `${state}: ${p}`);
}

async function openScreen(label, heading) {
  // The sidebar may still be drawing when a check begins (a browser on a busy machine).
  await waitFor(`the ${label} entry`, async () => (await driver.findElements(By.xpath(`//nav//button[normalize-space(.)='${label}']`))).length > 0);
  await clickText(label, "//nav");
  await waitFor(`the ${label} screen`, async () => (await text(".app > .content h1")) === heading);
}

/** The sidebar's current entry, and the pressed buttons of a group (by its name). */
const told = (group) =>
  driver.executeScript(
    `const pressed = (name) => Array.from(document.querySelectorAll('[role="group"][aria-label="' + name + '"] button'))
       .map((b) => b.textContent + "=" + b.getAttribute("aria-pressed"));
     return {
       current: Array.from(document.querySelectorAll("nav button[aria-current='page']")).map((b) => b.textContent),
       pressed: pressed(arguments[0]),
     };`,
    group,
  );

async function waitIdle() {
  await waitFor("the session free", async () => (await byText("Simulate run (demo)").isEnabled()) && (await byText("Suggest stack").isEnabled()), 60000);
}

/**
 * The Valving Session from its target to a correction: a suggestion, then a simulated run.
 * `atTarget` runs once the target is shown.
 */
async function reachCorrection(atTarget = async () => {}) {
  await openScreen("Valving Session", "Valving Session");
  await waitFor("the target", async () => (await text(".target-panel")) !== null, 60000);
  await atTarget();
  await clickText("Suggest stack");
  await waitFor("the suggestion", async () => (await text(".suggestion-panel")) !== null, 60000);
  await waitIdle();
  await clickText("Simulate run (demo)");
  await waitFor("the correction", async () => (await text(".correction-panel")) !== null, 60000);
  await waitIdle();
}

/** The records the checks work on, made through the commands, and the picture the trace tool opens. */
async function prepare() {
  await waitFor("the page to start", async () => (await text(".app > .content .loading")) === null && (await text("nav")) !== null);
  const pistons = await e2e.mustInvoke(driver, "list_pistons", {});
  const king = pistons.find((p) => p.id === "king-2.5");
  // A vehicle that reads the same in the list as the one the session works on, as a user may make
  // one; saved first, so that the session's (the newest) is the one chosen at start.
  await e2e.mustInvoke(driver, "save_vehicle", { vehicle: vehicleRecord(`${VEHICLE_ID}-2`, "Toyota", "Tacoma", 2021) });
  await e2e.mustInvoke(driver, "save_vehicle", { vehicle: vehicleRecord(VEHICLE_ID, "Toyota", "Tacoma", 2021) });
  for (const corner of ["FrontLeft", "FrontRight", "RearLeft", "RearRight"]) {
    await e2e.mustInvoke(driver, "save_shock", { vehicleId: VEHICLE_ID, corner, shock: shockFromPiston(king) });
  }
  await driver.navigate().refresh();
  const picture = join(work, "plot.png");
  // Any picture opens the trace tool's tracing view: a white one, drawn by the window's own engine.
  const png = await driver.executeScript(
    `const c = document.createElement("canvas"); c.width = 66; c.height = 42;
     const g = c.getContext("2d"); g.fillStyle = "#fff"; g.fillRect(0, 0, 66, 42);
     return c.toDataURL("image/png").split(",")[1];`,
  );
  writeFileSync(picture, Buffer.from(png, "base64"));
  return picture;
}

/** Every check at each of `sizes` (the window's inner size), `where` naming the page's host. */
async function checksAt(where, sizes, picture) {
  for (const [width, height] of sizes) {
    const size = `${where}-${width}x${height}`;
    if (where === "window") await e2e.setViewport(driver, width, height);
    // A browser's window holds its own toolbar: its outer size is set, the page gets what is left.
    else await driver.manage().window().setRect({ width, height });

    await check(`${size}: no control of a screen lacks a name or shares one, in each state that shows more controls`, async () => {
      const problems = [];
      await reachCorrection(async () => problems.push(...(await nameProblems("session with a target"))));
      problems.push(...(await nameProblems("session with a correction")));
      await clickText("Trace from image…");
      problems.push(...(await nameProblems("trace tool, loading view")));
      await driver.findElement(By.css(".trace-tool input[type=file]")).sendKeys(picture);
      await waitFor("the tracing view", async () => (await driver.findElements(By.css(".trace-canvas"))).length === 1);
      await clickText("Trace compression (0)");
      problems.push(...(await nameProblems("trace tool, tracing view")));
      assertEqual(
        await driver.executeScript("return Array.from(document.querySelectorAll('.trace-tool button[aria-pressed=\"true\"]')).map((b) => b.textContent);"),
        ["Trace compression (0)"],
        "the pressed trace mode",
      );
      await screenshot(`a11y-trace-${size}.png`);
      await clickText("close", "//div[contains(@class,'trace-tool')]");

      await openScreen("Vehicles", "Vehicle Library");
      problems.push(...(await nameProblems("vehicle list")));
      await clickText("+ New vehicle");
      await clickText("Guided unsprung estimator…");
      for (let i = 0; i < 2; i++) await clickText("+ item");
      for (const axle of ["front", "rear"]) for (let i = 0; i < 2; i++) await clickName(`+ tube (${axle})`);
      problems.push(...(await nameProblems("vehicle editor, direct motion ratios")));
      await driver.executeScript(
        `const s = document.querySelector('[aria-label="front motion ratio: direct or from angle"]');
         s.value = "angle"; s.dispatchEvent(new Event("change", { bubbles: true }));`,
      );
      await waitFor("the angle fields", async () => (await driver.findElements(By.css('[aria-label="front mount angle (deg)"]'))).length === 1);
      problems.push(...(await nameProblems("vehicle editor, a motion ratio from angle")));
      await screenshot(`a11y-vehicle-editor-${size}.png`);
      await clickText("Cancel");

      await openScreen("Shocks & Pistons", "Shocks & Pistons");
      problems.push(...(await nameProblems("pistons")));

      await openScreen("Stack Builder", "Stack Builder");
      for (const side of ["compression", "compression", "rebound"]) await clickName(`+ shim (${side})`);
      await waitFor("the added shims", async () => (await driver.findElements(By.css('[aria-label="compression shim 4 OD"], [aria-label="rebound shim 3 OD"]'))).length === 2);
      problems.push(...(await nameProblems("Stack Builder with shims added")));
      await screenshot(`a11y-builder-${size}.png`);

      await openScreen("Run History", "Run History");
      problems.push(...(await nameProblems("run history")));
      assertEqual(problems, [], "names");
    });

    await check(`${size}: the sidebar says which screen is current, the unit toggle and the corner pills which is pressed`, async () => {
      await openScreen("Valving Session", "Valving Session");
      await waitFor("the target", async () => (await text(".target-panel")) !== null, 60000);
      assertEqual(await told("Units"), { current: ["Valving Session"], pressed: ["imperial=true", "metric=false"] }, "units");
      await clickText("RR", "//div[contains(@class,'corner-pills')]");
      await clickText("metric", "//div[contains(@class,'unit-toggle')]");
      assertEqual((await told("Corner")).pressed, ["FL=false", "FR=false", "RL=false", "RR=true"], "corner pills");
      assertEqual((await told("Units")).pressed, ["imperial=false", "metric=true"], "units after the switch");
      await clickText("imperial", "//div[contains(@class,'unit-toggle')]");
      await clickText("FL", "//div[contains(@class,'corner-pills')]");
      await openScreen("Run History", "Run History");
      assertEqual((await told("Units")).current, ["Run History"], "current screen");
    });

    await check(`${size}: a refused import is announced at the import panel, in view and in the danger colour; the earlier correction stays`, async () => {
      await reachCorrection();
      const correction = await text(".correction-panel");
      const box = await byName("pasted rows: velocity_ips, comp_lbf, reb_lbf");
      await click(box);
      for (const [i, line] of NO_FORCE_ROWS.entries()) await box.sendKeys(line, ...(i < NO_FORCE_ROWS.length - 1 ? [Key.ENTER] : []));
      // The tuner has scrolled down to the import panel, the correction under it.
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'end' });", await driver.findElement(By.css(".correction-panel")));
      await e2e.pointAndClick(driver, await byText("Import & correct"));
      const alert = await waitFor("the announced refusal", async () => (await driver.findElements(By.css(".dyno-import-panel [role=alert]")))[0], 60000);
      await e2e.framesDrawn(driver);
      const seen = await driver.executeScript(
        `const a = arguments[0], r = a.getBoundingClientRect(), c = document.querySelector(".app > .content").getBoundingClientRect();
         const top = document.querySelector(".session-error");
         return {
           text: a.textContent,
           inView: r.top >= Math.max(0, c.top) && r.bottom <= Math.min(innerHeight, c.bottom) && r.left >= c.left && r.right <= c.right,
           colour: getComputedStyle(a).color,
           alerts: document.querySelectorAll("[role=alert]").length,
           topText: top ? top.textContent : null,
           topBelowView: top ? top.getBoundingClientRect().bottom < c.top : null,
           correction: document.querySelector(".correction-panel")?.textContent ?? null,
           correctionBelow: !!(a.compareDocumentPosition(document.querySelector(".correction-panel")) & Node.DOCUMENT_POSITION_FOLLOWING),
         };`,
        alert,
      );
      const danger = themeColour("--danger");
      const rgb = `rgb(${[0, 2, 4].map((i) => parseInt(danger.slice(i, i + 2), 16)).join(", ")})`;
      assert(/no force/.test(seen.text), `the refusal: ${seen.text}`);
      assertEqual(
        [seen.inView, seen.colour, seen.alerts, seen.topText, seen.correction, seen.correctionBelow],
        [true, rgb, 1, seen.text, correction, true],
        "in view, in the danger colour, announced once, also in the error panel, the earlier correction kept under it",
      );
      await screenshot(`a11y-import-refused-${size}.png`);
      // Cleared for the next round: a new choice of corner starts again from the target.
      await box.clear();
    });

    await check(`${size}: Tab goes from Export calibration to the calibration chooser, which is ringed, and Shift+Tab back`, async () => {
      await openScreen("Shocks & Pistons", "Shocks & Pistons");
      const exportButton = await byText("Export calibration");
      await driver.executeScript("arguments[0].focus();", exportButton);
      await driver.actions({ async: true }).sendKeys(Key.TAB).perform();
      const accent = themeColour("--accent");
      const rgb = `rgb(${[0, 2, 4].map((i) => parseInt(accent.slice(i, i + 2), 16)).join(", ")})`;
      // Focus moves first and the ring is drawn with the next style update, so wait for both.
      const focused = await waitFor("the chooser focused and ringed", () =>
        driver.executeScript(
          `const a = document.activeElement;
           if (!a || !a.matches(".sp-import input[type=file]")) return null;
           const label = a.closest("label"), s = getComputedStyle(label), r = label.getBoundingClientRect();
           const seen = { name: label.textContent, accept: a.accept, outline: s.outlineStyle + " " + s.outlineColor, rect: [r.left, r.top, r.right, r.bottom].map(Math.round) };
           return seen.outline === arguments[0] ? seen : null;`,
          `solid ${rgb}`,
        ),
      );
      console.log(`  the Import label at ${focused.rect.join(",")}`);
      assertEqual([focused.name, focused.accept, focused.outline], ["Import", "application/json", `solid ${rgb}`], "the focused chooser and its ring");
      await screenshot(`a11y-import-focus-${size}.png`);
      await driver.actions({ async: true }).keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
      await waitFor("Export calibration focused again", () => driver.executeScript("return document.activeElement === arguments[0];", exportButton));
    });
  }
}

try {
  const shell = await openWindow(binary);
  driver = shell.driver;
  try {
    await e2e.setViewport(driver, 1440, 900);
    const picture = await prepare();
    await checksAt(
      "window",
      [
        [1440, 900],
        [1100, 700],
      ],
      picture,
    );
  } finally {
    await shell.stop();
  }
  if (devserver && existsSync(BROWSER)) {
    const server = startDevserver(devserver, join(work, "browser"));
    let browser = null;
    try {
      const base = await server.address;
      browser = await openWindow(BROWSER);
      driver = browser.driver;
      await driver.manage().window().setRect({ width: 1440, height: 900 });
      await driver.get(base + "/");
      const picture = await prepare();
      await checksAt("browser", [[1100, 700]], picture);
    } finally {
      if (browser) await browser.stop();
      await server.end();
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}

finish("e2e a11y");
