// What the page tells beyond its pixels, in the program's own window at 1440 × 900 and
// 1100 × 700: every control of every screen has a name of its own (in each state that shows
// more controls), the pressed toggles and the current screen say so, a refused dyno import or
// save is announced beside the button that started it and is in view wherever the content was
// scrolled to, a refused predict is told politely in a region that was there before it, the
// focus goes on from where a closed panel or a removed row was (and Tab from there), a slider
// and a button are ringed when focused, the overlay chart is no Tab stop, and Tab goes from
// "Export calibration" to the calibration chooser, ringed. (That Enter and Space open the
// window's own file dialog is picker.e2e.mjs's, which sends real key presses.)
// With the devserver given, the same checks run in a plain WebKit browser on it.
// Run by run.sh, which provides the display and a fresh data home.
//
//   node e2e/a11y.e2e.mjs <path to quenra> [<path to quenra-devserver>]

import { existsSync, rmSync, writeFileSync } from "node:fs";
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
  workWithDataHome,
} from "./driver.mjs";
import { names } from "./page.mjs";

const binary = programFromArgs("a11y.e2e.mjs");
const devserver = process.argv[3];

const work = workWithDataHome("a11y-e2e-");

const VEHICLE_ID = "veh-e2e-a11y";
/** How the list names the session's vehicle (the newest), which reads the same as the one saved before it. */
const TACOMA = "Toyota Tacoma 2021 (1 of 2)";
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

/** The first of the live regions `arguments[0]` (CSS) that holds a text, or null. */
const HOLDING_TEXT = "return Array.from(document.querySelectorAll(arguments[0])).find((r) => r.textContent !== '') ?? null;";

/** What a live region holding a text tells, and whether its message is in view within the content and every box that scrolls it. */
const regionSays = (region) =>
  driver.executeScript(
    `const region = arguments[0], shown = region.firstElementChild, r = shown.getBoundingClientRect();
     let inView = r.top >= 0 && r.bottom <= innerHeight;
     for (let box = shown.parentElement; box; box = box.parentElement) {
       if (!/(auto|scroll)/.test(getComputedStyle(box).overflowY)) continue;
       const b = box.getBoundingClientRect();
       inView = inView && r.top >= b.top - 1 && r.bottom <= b.bottom + 1;
     }
     return {
       text: region.textContent,
       role: region.getAttribute("role"),
       inView,
       holding: Array.from(document.querySelectorAll("[role=alert], [role=status]")).filter((x) => x.textContent !== "").length,
     };`,
    region,
  );

/** The focus ring every control shows: 2 px in the accent colour, 2 px off the control. */
const RING = (() => {
  const accent = themeColour("--accent");
  return { visible: true, outline: `solid 2px rgb(${[0, 2, 4].map((i) => parseInt(accent.slice(i, i + 2), 16)).join(", ")})`, offset: "2px" };
})();
/** The focused control's ring as drawn: whether it counts as focused from the keyboard, its outline and offset. */
const ring = () =>
  driver.executeScript(`
    const a = document.activeElement, s = getComputedStyle(a);
    return { visible: a.matches(":focus-visible"), outline: s.outlineStyle + " " + s.outlineWidth + " " + s.outlineColor, offset: s.outlineOffset };`);

const focused = () => e2e.focusedName(driver);
const tab = () => driver.actions({ async: true }).sendKeys(Key.TAB).perform();
const shiftTab = () => driver.actions({ async: true }).keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
const waitFocus = (name) => waitFor(`the focus on ${name}`, async () => (await focused()) === name, 60000);
const tabTo = (el) => e2e.tabTo(driver, el);
/** Presses Enter on the control, from the keyboard. */
async function enterOn(el) {
  await tabTo(el);
  await driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
}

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
      const alert = await waitFor("the announced refusal", () => driver.executeScript(HOLDING_TEXT, ".dyno-import-panel [role=alert]"), 60000);
      await e2e.framesDrawn(driver);
      const seen = await driver.executeScript(
        `const a = arguments[0].firstElementChild, r = a.getBoundingClientRect(), c = document.querySelector(".app > .content").getBoundingClientRect();
         const top = document.querySelector(".session-error");
         return {
           text: a.textContent,
           inView: r.top >= Math.max(0, c.top) && r.bottom <= Math.min(innerHeight, c.bottom) && r.left >= c.left && r.right <= c.right,
           colour: getComputedStyle(a).color,
           alerts: Array.from(document.querySelectorAll("[role=alert]")).filter((r) => r.textContent !== "").length,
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

    await check(`${size}: a refused save is told under Save vehicle, in view and announced once; Cancel gives the focus to the vehicle's row, and Tab goes on from there`, async () => {
      await openScreen("Vehicles", "Vehicle Library");
      await enterOn(await byName(`edit ${TACOMA}`));
      const save = await waitFor("the editor", async () => (await driver.findElements(By.xpath("//button[normalize-space(.)='Save vehicle']")))[0]);
      await e2e.retype(await driver.findElement(By.xpath("//label[normalize-space(.)='Year']/following-sibling::*[1]/descendant-or-self::input")), "2021.5");
      await enterOn(save);
      const region = await waitFor("the refusal", () => driver.executeScript(HOLDING_TEXT, ".vl-editor [role=alert]"), 60000);
      await e2e.framesDrawn(driver);
      const seen = await regionSays(region);
      assert(seen.text.startsWith("Save failed: invalid args `vehicle` for command `save_vehicle`") && seen.text.endsWith("Nothing was saved."), `the refusal: ${seen.text}`);
      assertEqual([seen.role, seen.inView, seen.holding], ["alert", true, 1], "an alert, in view, the only message announced");
      assertEqual(await driver.executeScript("return arguments[0].previousElementSibling.contains(arguments[1]);", region, save), true, "right under Save");
      await screenshot(`a11y-save-refused-${size}.png`);
      // Save was only disabled while the save ran: it keeps the focus.
      await waitFocus("Save vehicle");
      await tab();
      await waitFocus("Cancel");
      await driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
      await waitFocus(`edit ${TACOMA}`);
      await tab();
      await waitFocus(`clone ${TACOMA}`);
    });

    await check(`${size}: the focus goes on from the estimator, a removed load or tube row, Cancel and Save; a slider and a button are ringed`, async () => {
      await openScreen("Vehicles", "Vehicle Library");
      await enterOn(await byText("+ New vehicle"));
      await enterOn(await waitFor("the editor", async () => (await driver.findElements(By.xpath("//button[normalize-space(.)='Guided unsprung estimator…']")))[0]));
      await waitFocus("wheel");
      await tab();
      await waitFocus("tire");
      await enterOn(await byText("close", "//div[contains(@class,'vl-estimator')]"));
      await waitFocus("Guided unsprung estimator…");
      await tab();
      await waitFocus("+ item");
      for (let i = 0; i < 2; i++) await driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
      await waitFor("two loads", async () => (await driver.findElements(By.css(".vl-load-line"))).length === 2);
      await enterOn(await byName("remove load 1"));
      // The second line took the first's place, and its ✕ the focus.
      await waitFor("one load", async () => (await driver.findElements(By.css(".vl-load-line"))).length === 1);
      await waitFocus("remove load 1");
      await driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
      await waitFocus("+ item");
      await tab();
      await waitFocus("rock crawl (1.0)");
      const slider = await ring();
      assertEqual(slider, RING, "the ring of the focused slider");
      await screenshot(`a11y-slider-focus-${size}.png`);
      await enterOn(await byName("+ tube (front)"));
      await waitFor("a tube", async () => (await driver.findElements(By.css(".vl-tube-line"))).length === 1);
      await waitFocus("+ tube (front)");
      assertEqual(await ring(), RING, "the ring of the focused button");
      await screenshot(`a11y-button-focus-${size}.png`);
      await enterOn(await byName("remove front tube 1"));
      await waitFocus("+ tube (front)");
      await tab();
      await waitFocus("rear piston");
      await enterOn(await byText("Cancel"));
      await waitFocus("+ New vehicle");
      await tab();
      await waitFocus(`edit ${TACOMA}`);
      await driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
      await enterOn(await waitFor("the editor", async () => (await driver.findElements(By.xpath("//button[normalize-space(.)='Save vehicle']")))[0]));
      await waitFor("the editor to close", async () => (await driver.findElements(By.css(".vl-editor"))).length === 0, 60000);
      await waitFocus(`edit ${TACOMA}`);
      await tab();
      await waitFocus(`clone ${TACOMA}`);
    });

    await check(`${size}: the focus goes on from the trace tool and Apply correction; the overlay chart is no Tab stop`, async () => {
      await reachCorrection();
      assertEqual(
        await driver.executeScript(`return document.querySelectorAll("[role=application], .recharts-wrapper [tabindex]:not([tabindex='-1'])").length;`),
        0,
        "chart parts that Tab stops at or that call themselves an application",
      );
      const paste = "pasted rows: velocity_ips, comp_lbf, reb_lbf";
      await tabTo(await byText("Suggest stack"));
      await tab();
      await waitFocus(paste);
      await enterOn(await byText("Trace from image…"));
      await waitFocus("Choose image…");
      await shiftTab();
      await waitFocus("close");
      await driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
      await waitFocus("Trace from image…");
      await driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
      await waitFocus("Choose image…");
      await driver.findElement(By.css(".trace-tool input[type=file]")).sendKeys(picture);
      await waitFocus("Value for next ref");
      await enterOn(await byText("close", "//div[contains(@class,'trace-tool')]"));
      await waitFocus("Trace from image…");
      await enterOn(await byText("Apply correction → new suggested stack"));
      await waitFor("the correction applied", async () => (await text(".correction-panel")) === null);
      await waitFocus(paste);
      const pasted = await driver.executeScript("return document.activeElement.value;");
      await tab();
      await waitFocus(pasted.trim() === "" ? "Trace from image…" : "Import & correct");
    });

    await check(`${size}: a refused predict is told politely in a region there before it; a removed shim gives the focus to the next shim's ✕, or + shim after the last`, async () => {
      await openScreen("Stack Builder", "Stack Builder");
      const region = await driver.findElement(By.css(".builder-plot [role=status]"));
      assertEqual(await region.getText(), "", "the region before a refusal");
      const count = await byName("compression shim 1 count");
      // A whole value in one change event, as the builder's own suite sets it.
      const setCount = (value) =>
        driver.executeScript(
          `const input = arguments[0];
           Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[1]);
           input.dispatchEvent(new Event("input", { bubbles: true }));`,
          count,
          value,
        );
      await setCount("1.5");
      // The region found before is the one that tells it (a new one would make that reference stale).
      await waitFor("the refusal", async () => (await region.getText()).startsWith("Not predicted: "), 60000);
      const seen = await regionSays(region);
      assertEqual([seen.role, seen.holding], ["status", 1], "polite, the only message announced");
      await setCount("2");
      await waitFor("the refusal gone", async () => (await region.getText()) === "", 60000);
      await enterOn(await byName("remove compression shim 1"));
      await waitFocus("remove compression shim 1");
      await enterOn(await byName("remove compression shim 1"));
      await waitFocus("+ shim (compression)");
      await tab();
      await waitFocus("+ shim (rebound)");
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
