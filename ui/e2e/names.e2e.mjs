// Long names stay inside the screen, in the program's own window at 1100 × 700 (and 1440 × 900):
// with vehicles and pistons of 80-character names stored (one name of words, one of a single
// unbroken word), none of the five screens scrolls sideways, neither the document nor any box in
// it, nothing sticks out of the content area, and every name that is cut short (a drop-down's
// chosen entry, an ellipsis) carries the whole name in its `title`. Screenshots of each screen go
// to e2e/artifacts/names-*.png.
// Run by run.sh, which provides the display and a fresh data home.
//
//   node e2e/names.e2e.mjs <path to quenra>

import { By } from "selenium-webdriver";
import * as e2e from "./driver.mjs";
import {
  PA_PER_PSI,
  assert,
  assertEqual,
  createChecks,
  mustInvoke,
  openWindow,
  pageReady,
  programFromArgs,
  setViewport,
  shockFromPiston,
  vehicleRecord,
  waitFor,
  workWithDataHome,
} from "./driver.mjs";

const binary = programFromArgs("names.e2e.mjs");

// A data home of this run only (the window inherits it).
workWithDataHome("names-e2e-");

/** `text` cut or padded with `fill` to exactly 80 characters. */
const eighty = (text, fill) => (text + fill.repeat(80)).slice(0, 80);

// Two vehicles whose list name (make, model) is 80 characters: of words, and one unbroken word.
const WORDS_MAKE = "Overland Expedition Builders of the Western High Desert";
const WORDS_MODEL = eighty("Long Travel Prerunner ", "X").slice(0, 80 - WORDS_MAKE.length - 1);
const UNBROKEN_MAKE = eighty("Unbrokenvehiclename", "Q");
// Two pistons of 80-character names; "A…" and "B…" sort them first, so each screen starts on one.
const WORDS_PISTON = eighty("A long-travel prototype piston with an extended bleed and a reshaped port ", "Z");
const UNBROKEN_PISTON = eighty("Bunbrokenpistonname", "P");
const VEHICLE = "veh-e2e-names";
const PISTON_WORDS = "e2e-long-words";
const PISTON_UNBROKEN = "e2e-long-unbroken";

const { check, finish } = createChecks();
const { driver, stop } = await openWindow(binary);

const text = (css) => driver.executeScript(`const e = document.querySelector(${JSON.stringify(css)}); return e ? e.textContent : null;`);
const byText = (label, scope = "") => driver.findElement(By.xpath(`${scope}//button[normalize-space(.)='${label}']`));
const click = async (el) => {
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", el);
  await e2e.pointAndClick(driver, el);
};

async function goTo(label, heading) {
  await click(await byText(label, "//nav"));
  await waitFor(`the ${label} screen`, async () => (await text(".app > .content h1")) === heading);
}

/**
 * What sticks out sideways: the document or any box in it that scrolls sideways (a box that
 * clips without scrolling counts too), and any element of the content area whose box passes its
 * right or left edge (inside the content's padding).
 */
const sidewaysProblems = () =>
  driver.executeScript(`
    const out = [];
    const name = (el) => el.tagName.toLowerCase() + (el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\\s+/).join(".") : "");
    const doc = document.scrollingElement || document.documentElement;
    if (doc.scrollWidth > doc.clientWidth) out.push("the document scrolls sideways: " + doc.scrollWidth + " > " + doc.clientWidth);
    if (document.body.scrollWidth > document.body.clientWidth) out.push("the body scrolls sideways: " + document.body.scrollWidth + " > " + document.body.clientWidth);
    for (const el of document.querySelectorAll("body *")) {
      const s = getComputedStyle(el);
      // A control kept out of sight (the calibration chooser, 1 px) scrolls nothing a user sees.
      if (s.overflowX === "visible" || el.clientWidth <= 1) continue;
      // A box that clips its text with an ellipsis is a cut name, checked below; any other that is too narrow scrolls or hides.
      if (s.textOverflow === "ellipsis" && (el.children.length === 0 || el.matches("select"))) continue;
      if (el.scrollWidth > el.clientWidth + 1) out.push(name(el) + " scrolls sideways (" + s.overflowX + "): " + el.scrollWidth + " > " + el.clientWidth);
    }
    const content = document.querySelector(".app > .content");
    const box = content.getBoundingClientRect(), pad = getComputedStyle(content);
    const left = box.left + parseFloat(pad.paddingLeft) - 1, right = box.right - parseFloat(pad.paddingRight) + 1;
    for (const el of content.querySelectorAll("*")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || el.closest("svg")) continue;
      if (r.right > right || r.left < left) out.push(name(el) + " at " + Math.round(r.left) + ".." + Math.round(r.right) + " outside " + Math.round(left) + ".." + Math.round(right) + ": " + (el.textContent || "").slice(0, 40));
    }
    return out;`);

/**
 * Every place a long name shows, and whether it is shown whole or, where cut, whole in a title:
 * a drop-down's chosen entry (its box cuts it whenever the text is wider than the box), any text
 * box that clips its text, and a text that passes its box.
 */
const nameProblems = (names) =>
  driver.executeScript(
    `const names = arguments[0], out = [];
     const canvas = document.createElement("canvas").getContext("2d");
     const textWidth = (el, t) => { const s = getComputedStyle(el); canvas.font = s.fontWeight + " " + s.fontSize + " " + s.fontFamily; return canvas.measureText(t).width; };
     const holds = (t) => names.some((n) => t.includes(n));
     const content = document.querySelector(".app > .content");
     let seen = 0;
     for (const select of content.querySelectorAll("select")) {
       const chosen = select.selectedOptions[0];
       if (!chosen || !holds(chosen.textContent)) continue;
       seen++;
       const s = getComputedStyle(select);
       const room = select.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
       const cut = textWidth(select, chosen.textContent) > room;
       if (cut && select.title !== chosen.textContent) out.push("a drop-down cuts " + JSON.stringify(chosen.textContent.slice(0, 30)) + " without it whole in its title (" + JSON.stringify(select.title) + ")");
     }
     const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       if (!holds(node.textContent) || node.parentElement.closest("select")) continue;
       seen++;
       const el = node.parentElement;
       // Cut: the element or a box around it clips what it holds.
       let cutBy = null;
       for (let box = el; box && box !== content; box = box.parentElement) {
         if (getComputedStyle(box).overflowX !== "visible" && box.scrollWidth > box.clientWidth + 1) { cutBy = box; break; }
       }
       const range = document.createRange();
       range.selectNodeContents(node);
       const r = range.getBoundingClientRect(), c = content.getBoundingClientRect();
       if (r.right > c.right || r.left < c.left) out.push("the name " + JSON.stringify(node.textContent.slice(0, 30)) + " passes the content area");
       if (cutBy) {
         const titled = cutBy.closest("[title]") || el.closest("[title]");
         const whole = names.find((n) => node.textContent.includes(n));
         if (!titled || !titled.title.includes(whole)) out.push("the name " + JSON.stringify(node.textContent.slice(0, 30)) + " is cut without it whole in a title");
       }
     }
     return { seen, problems: out };`,
    names,
  );

/** The screen shown, at each size: no sideways scroll, every long name whole or titled; a screenshot. */
async function lookAt(name, { names = [], least = 1, sizes = [[1100, 700], [1440, 900]], scroller = null } = {}) {
  for (const [width, height] of sizes) {
    await setViewport(driver, width, height);
    await e2e.framesDrawn(driver);
    const sideways = await sidewaysProblems();
    const shown = await nameProblems(names);
    await e2e.screenshot(driver, `names-${name}-${width}x${height}.png`);
    if (scroller) {
      await driver.executeScript(`const e = document.querySelector(arguments[0]); e.scrollTop = e.scrollHeight;`, scroller);
      await e2e.screenshot(driver, `names-${name}-${width}x${height}-bottom.png`);
      await driver.executeScript(`document.querySelector(arguments[0]).scrollTop = 0;`, scroller);
    }
    assertEqual(sideways, [], `what scrolls or sticks out sideways on ${name} at ${width}x${height}`);
    assertEqual(shown.problems, [], `long names on ${name} at ${width}x${height}`);
    assert(shown.seen >= least, `${name} at ${width}x${height}: only ${shown.seen} long names found, ${least} expected`);
  }
  await setViewport(driver, 1100, 700);
}

const VEHICLE_NAMES = [`${WORDS_MAKE} ${WORDS_MODEL}`, UNBROKEN_MAKE];
const PISTON_NAMES = [WORDS_PISTON, UNBROKEN_PISTON];

try {
  await pageReady(driver);
  await setViewport(driver, 1100, 700);

  await check("the names are 80 characters long and stored", async () => {
    assertEqual([...VEHICLE_NAMES, ...PISTON_NAMES].map((n) => n.length), [80, 80, 80, 80], "name lengths");
    const king = (await mustInvoke(driver, "list_pistons", {})).find((p) => p.id === "king-2.5");
    await mustInvoke(driver, "save_piston", { piston: { ...king, id: PISTON_WORDS, name: WORDS_PISTON } });
    await mustInvoke(driver, "save_piston", { piston: { ...king, id: PISTON_UNBROKEN, name: UNBROKEN_PISTON } });
    const pistons = await mustInvoke(driver, "list_pistons", {});
    assertEqual(pistons.slice(0, 2).map((p) => p.name), PISTON_NAMES, "the long pistons first by name");
    await mustInvoke(driver, "save_vehicle", { vehicle: vehicleRecord(`${VEHICLE}-unbroken`, UNBROKEN_MAKE, "", 2022) });
    // Saved last, the newest: the vehicle chosen at start.
    await mustInvoke(driver, "save_vehicle", { vehicle: vehicleRecord(VEHICLE, WORDS_MAKE, WORDS_MODEL, 2024) });
    for (const corner of ["FrontLeft", "FrontRight", "RearLeft", "RearRight"]) {
      await mustInvoke(driver, "save_shock", { vehicleId: VEHICLE, corner, shock: shockFromPiston(pistons[0]) });
    }
    // One run of the long-named piston, for the Run History.
    const suggestion = await mustInvoke(driver, "suggest", { vehicleId: VEHICLE, corner: "FrontLeft", gasPsi: 150, config: null });
    const p = suggestion.predicted;
    const run = {
      id: "run-e2e-names",
      source: "laba7_csv",
      vehicle_id: VEHICLE,
      corner: "FrontLeft",
      stack_id: suggestion.stack.id,
      piston_id: PISTON_WORDS,
      gas_pressure_pa: 150 * PA_PER_PSI,
      temperature_c: 21,
      samples: [],
      curve: { ...p, compression_n: p.compression_n.map((f) => f * 1.15), rebound_n: p.rebound_n.map((f) => f * 1.15) },
    };
    await mustInvoke(driver, "import_run_and_correct", { run, gasPsi: 150, stack: suggestion.stack, config: null });
    await driver.navigate().refresh();
    await pageReady(driver);
  });

  await check("Valving Session: the chosen vehicle of an 80-character name, through a correction, scrolls nowhere sideways", async () => {
    await goTo("Valving Session", "Valving Session");
    await waitFor("the target", async () => (await text(".target-panel")) !== null);
    await lookAt("session-target", { names: VEHICLE_NAMES, least: 2 });
    await click(await byText("Suggest stack"));
    await waitFor("the suggestion", async () => (await text(".suggestion-panel")) !== null);
    const simulate = await byText("Simulate run (demo)");
    await waitFor("the session free", () => simulate.isEnabled());
    await click(simulate);
    await waitFor("the correction", async () => (await text(".correction-panel")) !== null);
    await waitFor("the session free", () => simulate.isEnabled());
    await lookAt("session-correction", { names: VEHICLE_NAMES, least: 2, scroller: ".app > .content" });
  });

  await check("Vehicles: the list and the editor of a long-named vehicle on a long-named piston scroll nowhere sideways", async () => {
    await goTo("Vehicles", "Vehicle Library");
    await lookAt("vehicles-list", { names: [WORDS_MAKE, WORDS_MODEL, UNBROKEN_MAKE], least: 3 });
    await click(await driver.findElement(By.css(`[aria-label^="edit ${WORDS_MAKE}"]`)));
    await waitFor("the editor", async () => (await driver.findElements(By.xpath("//button[normalize-space(.)='Save vehicle']"))).length === 1);
    await click(await byText("+ tube", "//div[contains(@class,'vl-shock')][h2='Rear shocks']"));
    await lookAt("vehicles-editor", { names: [WORDS_MAKE, WORDS_MODEL, UNBROKEN_MAKE, ...PISTON_NAMES], least: 5, scroller: ".vl-editor" });
    // The rear axle on the unbroken name: its drop-down cuts it too.
    await driver.executeScript(
      `const s = document.querySelector('[aria-label="rear piston"]');
       s.value = arguments[0]; s.dispatchEvent(new Event("change", { bubbles: true }));`,
      PISTON_UNBROKEN,
    );
    await waitFor("the rear piston chosen", async () => (await driver.executeScript(`return document.querySelector('[aria-label="rear piston"]').title;`)) === UNBROKEN_PISTON);
    await lookAt("vehicles-editor-unbroken", { names: [WORDS_MAKE, WORDS_MODEL, UNBROKEN_MAKE, ...PISTON_NAMES], least: 5, sizes: [[1100, 700]], scroller: ".vl-editor" });
    await click(await byText("Cancel"));
  });

  await check("Shocks & Pistons: the piston table with 80-character names fits, Lift offset in view", async () => {
    await goTo("Shocks & Pistons", "Shocks & Pistons");
    await lookAt("pistons", { names: PISTON_NAMES, least: 2 });
    const lift = await driver.executeScript(
      `const th = Array.from(document.querySelectorAll(".sp-table th")).find((h) => h.textContent === "Lift offset");
       const r = th.getBoundingClientRect(), c = document.querySelector(".app > .content").getBoundingClientRect();
       return r.left >= c.left && r.right <= c.right;`,
    );
    assertEqual(lift, true, "the Lift offset column in view");
  });

  await check("Stack Builder: the chosen piston of an 80-character name, cut in its drop-down with the whole name in its title", async () => {
    await goTo("Stack Builder", "Stack Builder");
    await waitFor("the first prediction", async () => (await driver.findElements(By.css(".builder-plot .recharts-line"))).length > 0);
    await lookAt("builder", { names: PISTON_NAMES, least: 1 });
    assertEqual(await driver.executeScript(`return document.querySelector(".builder-piston select").title;`), WORDS_PISTON, "the title of the piston drop-down");
    const piston = await driver.findElement(By.css(".builder-piston select"));
    await driver.executeScript(
      `arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event("change", { bubbles: true }));`,
      piston,
      PISTON_UNBROKEN,
    );
    await waitFor("the unbroken name chosen", async () => (await piston.getAttribute("title")) === UNBROKEN_PISTON);
    await lookAt("builder-unbroken", { names: PISTON_NAMES, least: 1, sizes: [[1100, 700]] });
  });

  await check("Run History: the setup sheet and the vehicle drop-down of an 80-character name, and its run, scroll nowhere sideways", async () => {
    await goTo("Run History", "Run History");
    // The run stored at the start, and the session's simulated one.
    await waitFor("the runs", async () => (await driver.findElements(By.css(".run-table tbody tr td.mono"))).length === 2);
    await lookAt("history", { names: VEHICLE_NAMES, least: 2 });
    const vehicleSelect = await driver.findElement(By.css(".history-vehicle select"));
    await driver.executeScript(
      `arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event("change", { bubbles: true }));`,
      vehicleSelect,
      `${VEHICLE}-unbroken`,
    );
    await waitFor("the unbroken vehicle's sheet", async () => ((await text(".setup-sheet h2")) ?? "").includes(UNBROKEN_MAKE));
    await lookAt("history-unbroken", { names: [UNBROKEN_MAKE], least: 2, sizes: [[1100, 700]] });
    // The Valving Session shares the choice: its drop-down now shows the unbroken name.
    await goTo("Valving Session", "Valving Session");
    await lookAt("session-unbroken", { names: [UNBROKEN_MAKE], least: 2, sizes: [[1100, 700]] });
  });
} finally {
  await stop();
}

finish("e2e names");
