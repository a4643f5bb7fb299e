// The Stack Builder and the Run History in the program's own window, driven through
// WebKitWebDriver: a stack is edited and the plot follows; the runs of a dyno import
// show newest first under the setup sheet; the sheet's print layout (the page's print
// rules applied as screen rules) and "Print / PDF" itself, first under automation and
// then in the window as a user meets it (real clicks on GTK's print dialog, cancelled
// once and once printed to a file, which WebKit's PDF viewer then shows).
//
//   node e2e/builder_history.e2e.mjs <path to quenra>

import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { By, Key } from "selenium-webdriver";
import {
  BROWSER,
  M_PER_IN,
  PA_PER_PSI,
  assert,
  assertEqual,
  clickByText,
  createChecks,
  findDatabase,
  mustInvoke,
  nextMillisecond,
  openDisplay,
  openWindow,
  pointAndClick,
  pageReady as ready,
  programFromArgs,
  retype,
  screenshot,
  setViewport,
  shockFromPiston,
  shootScreen,
  sql,
  startProgram,
  themeColour,
  vehicleRecord,
  velocityTickLabels,
  waitFor,
  workDir,
  xinputWorks,
} from "./driver.mjs";

const binary = programFromArgs("builder_history.e2e.mjs");

// A data home of this run only (the window inherits it).
const work = workDir("builder-history-e2e-");
const data = join(work, "data");
const config = join(work, "config");
mkdirSync(data, { recursive: true });
mkdirSync(config, { recursive: true });
Object.assign(process.env, { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config });

const OLDER_RUNS = 40;
const NEWEST_ROWS = [
  ["RL", "image_trace", "king-2.5", "150 psi", "22°C", "suggested"],
  ["FL", "laba7_csv", "king-2.5", "150 psi", "—", "suggested"],
];
const OLDER_ROW = ["FR", "laba7_csv", "king-2.5", "150 psi", "30°C", "suggested"];

// ---------- small helpers ----------

const round3 = (v) => Math.round(v * 1000) / 1000;

const { check, finish } = createChecks();


// ---------- what the screens show ----------

/** The Stack Builder at this moment, read in one script. */
const builderState = (driver) =>
  driver.executeScript(`
    const q = (s) => document.querySelector(s);
    const side = (name) => {
      const panel = q(".stack-side." + name);
      if (!panel) return null;
      const lines = Array.from(panel.querySelectorAll(".stack-line"));
      return {
        heading: panel.querySelector("h2").textContent,
        header: Array.from(lines[0].children).map((c) => c.textContent),
        lines: lines.slice(1).map((l) => [
          ...Array.from(l.querySelectorAll("input")).map((i) => i.value),
          l.querySelector("select").value,
        ]),
      };
    };
    const path = (key) => {
      const p = document.querySelector(".builder-plot .recharts-line-curve[name='" + key + "']")
        || Array.from(document.querySelectorAll(".builder-plot .recharts-line path")).find((e) => e.getAttribute("name") === key);
      return p ? p.getAttribute("d") : null;
    };
    return {
      piston: q(".builder-piston select") ? q(".builder-piston select").value : null,
      pistonNames: q(".builder-piston select") ? Array.from(q(".builder-piston select").options).map((o) => o.textContent) : [],
      compression: side("compression"),
      rebound: side("rebound"),
      fields: Array.from(document.querySelectorAll(".builder > .panel .grid3 .field")).map((f) => [
        f.querySelector("label").textContent, f.querySelector("input").value]),
      comp: path("predicted comp"),
      reb: path("predicted reb"),
      staleComp: path("out of date comp"),
      refusal: q(".builder-refusal") ? q(".builder-refusal").textContent : null,
      empty: q(".builder-plot .plot-empty") ? q(".builder-plot .plot-empty").textContent : null,
    };`);

/** The Run History at this moment. */
const historyState = (driver) =>
  driver.executeScript(`
    const q = (s) => document.querySelector(s);
    const select = q(".history-vehicle select");
    return {
      heading: q(".history h1") ? q(".history h1").textContent : null,
      sub: q(".history .sub") ? q(".history .sub").textContent : null,
      options: select ? Array.from(select.options).map((o) => o.textContent) : [],
      shown: select ? select.options[select.selectedIndex].textContent : null,
      sheet: q(".setup-sheet h2") ? q(".setup-sheet h2").textContent : null,
      notes: q(".setup-sheet .hint") ? q(".setup-sheet .hint").textContent : null,
      print: q(".setup-sheet button") ? q(".setup-sheet button").textContent : null,
      head: Array.from(document.querySelectorAll(".run-table th")).map((c) => c.textContent),
      rows: Array.from(document.querySelectorAll(".run-table tbody tr")).map((r) =>
        Array.from(r.children).map((c) => c.textContent)),
      boldCorners: Array.from(document.querySelectorAll(".run-table tbody td:first-child > b")).length,
    };`);

/**
 * Layout faults of the shown screen: controls or texts that stick out of the content
 * area or of their own box, controls of one line that overlap, a horizontal scroll.
 */
const layoutFaults = (driver) =>
  driver.executeScript(`
    const faults = [];
    const content = document.querySelector(".app > .content");
    const box = content.getBoundingClientRect();
    if (content.scrollWidth > content.clientWidth + 1) faults.push("the content scrolls sideways: " + content.scrollWidth + " > " + content.clientWidth);
    const name = (e) => e.tagName.toLowerCase() + (e.className ? "." + String(e.className).split(" ").join(".") : "") + " '" + (e.value || e.textContent || "").slice(0, 30) + "'";
    for (const e of content.querySelectorAll("h1, h2, .sub, label, input, select, button, th, td, .hint, .recharts-wrapper")) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.left < box.left - 0.5 || r.right > box.right + 0.5) faults.push(name(e) + " outside the content area");
      if (e.matches("h1, h2, .sub, label, button, th, td") && e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflow !== "visible")
        faults.push(name(e) + " cut off");
    }
    const rows = content.querySelectorAll(".stack-line, .spread, .grid2, .grid3, thead tr");
    for (const row of rows) {
      const kids = Array.from(row.children).map((k) => [k, k.getBoundingClientRect()]);
      for (let i = 1; i < kids.length; i++) {
        const [a, ra] = kids[i - 1], [b, rb] = kids[i];
        const sameLine = ra.top < rb.bottom && rb.top < ra.bottom;
        if (sameLine && ra.right > rb.left + 0.5) faults.push(name(a) + " overlaps " + name(b));
      }
    }
    for (const role of content.querySelectorAll(".stack-role")) {
      const [s, b] = Array.from(role.children).map((k) => k.getBoundingClientRect());
      if (s.right > b.left + 0.5 || b.right > role.getBoundingClientRect().right + 0.5) faults.push("role list and ✕ overlap");
    }
    return faults;`);

/** Applies the style sheet's print rules as screen rules, as the print of the page would. */
const emulatePrint = (driver, on) =>
  driver.executeScript(
    `const on = arguments[0];
     const old = document.getElementById("e2e-print-media");
     if (old) old.remove();
     if (!on) return 0;
     let text = "", count = 0;
     for (const sheet of document.styleSheets) {
       for (const rule of sheet.cssRules) {
         if (rule instanceof CSSMediaRule && rule.media.mediaText.includes("print")) {
           for (const inner of rule.cssRules) { text += inner.cssText + "\\n"; count++; }
         }
       }
     }
     const style = document.createElement("style");
     style.id = "e2e-print-media";
     style.textContent = text;
     document.head.appendChild(style);
     return count;`,
    on,
  );

// ---------- records made through the commands ----------

/** import_run_and_correct of a measured curve 15 % above a suggestion, as the Valving Session sends it. */
async function importRun(driver, suggestion, vehicleId, corner, runId, source, temperature) {
  const p = suggestion.predicted;
  const measured = { ...p, compression_n: p.compression_n.map((f) => f * 1.15), rebound_n: p.rebound_n.map((f) => f * 1.15) };
  const run = {
    id: runId,
    source,
    vehicle_id: vehicleId,
    corner,
    stack_id: suggestion.stack.id,
    piston_id: "king-2.5",
    gas_pressure_pa: 150 * PA_PER_PSI,
    temperature_c: temperature,
    samples: [],
    curve: measured,
  };
  await mustInvoke(driver, "import_run_and_correct", { run, gasPsi: 150, stack: suggestion.stack, config: null });
}

const suggest = (driver, vehicleId, corner) => mustInvoke(driver, "suggest", { vehicleId, corner, gasPsi: 150, config: null });

// ---------- the checks ----------

let printButtonAt = null;
const { driver, stop } = await openWindow(binary);
try {
  await ready(driver);
  await setViewport(driver, 1440, 900);
  const pistons = await mustInvoke(driver, "list_pistons", {});
  const first = pistons[0];
  const king = pistons.find((p) => p.id === "king-2.5");

  await check("the Stack Builder predicts the first piston's starting stack at once", async () => {
    await clickByText(driver, ".sidebar nav button", "Stack Builder");
    const s = await waitFor("the first predicted curve", async () => {
      const st = await builderState(driver);
      return st.comp && st.reb ? st : null;
    });
    assertEqual(await driver.findElement(By.css(".builder h1")).getText(), "Stack Builder", "heading");
    assertEqual(s.piston, first.id, "the first piston by name is chosen");
    assertEqual(s.pistonNames, pistons.map((p) => p.name), "the piston list");
    assertEqual([s.compression.heading, s.rebound.heading], ["compression", "rebound"], "side headings");
    assertEqual(s.compression.header, ["OD (in)", "thk (in)", "ID (in)", "×", "role"], "shim header line");
    const od = (f) => String(round3((f * first.bore_m) / M_PER_IN));
    assertEqual(
      s.compression.lines,
      [[od(0.97), "0.012", "0.5", "2", "face"], [od(0.63), "0.012", "0.5", "1", "clamp"]],
      "the starting compression stack",
    );
    assertEqual(s.rebound.lines.map((l) => l[1]), ["0.015", "0.015"], "the starting rebound thicknesses");
    const bleed = String(round3(((first.bleed_area_min_m2 + first.bleed_area_max_m2) / 2) * 1e6));
    assertEqual(s.fields, [["Gas / IFP (psi)", "150"], ["Bleed area (mm²)", bleed], ["Crossover gap (mm)", "0"]], "gas, bleed, crossover");
    await screenshot(driver, "builder-1440x900.png");
  });

  await check("editing a shim re-plots the curve, and undoing the edit gives the same curve back", async () => {
    const before = await builderState(driver);
    const thk = await driver.findElement(By.css(".stack-side.compression .stack-line:not(.hint) input[aria-label$=' thk']"));
    await retype(thk, "0.02");
    const after = await waitFor("a new curve after the edit", async () => {
      const st = await builderState(driver);
      return st.comp && st.comp !== before.comp ? st : null;
    });
    assertEqual(after.compression.lines[0][1], "0.02", "the typed thickness stays as typed");
    await screenshot(driver, "builder-edited.png");
    await retype(thk, "0.012");
    await waitFor("the first curve again", async () => (await builderState(driver)).comp === before.comp);
  });

  await check("+ shim appends an entry just under the bore, ✕ removes it, both re-plot", async () => {
    const before = await builderState(driver);
    const add = await driver.findElement(By.css(".stack-side.rebound .stack-side-head button"));
    assertEqual(await add.getText(), "+ shim", "button text");
    await pointAndClick(driver, add);
    const added = await waitFor("the curve with the added shim", async () => {
      const st = await builderState(driver);
      return st.rebound.lines.length === 3 && st.reb !== before.reb ? st : null;
    });
    assertEqual(added.rebound.lines[2], [String(round3((0.95 * first.bore_m) / M_PER_IN)), "0.01", "0.5", "1", "face"], "the new entry");
    const removes = await driver.findElements(By.css(".stack-side.rebound .stack-remove"));
    assertEqual(await removes[2].getText(), "✕", "remove button");
    await pointAndClick(driver, removes[2]);
    await waitFor("the curve without it", async () => {
      const st = await builderState(driver);
      return st.rebound.lines.length === 2 && st.reb === before.reb;
    });
  });

  await check("a count of 0 stores 1; metric shows the shims in mm, and imperial the same curve again", async () => {
    const count = await driver.findElement(By.css(".stack-side.compression .stack-line:not(.hint) input[aria-label$=' count']"));
    await retype(count, "0");
    // The 0 stays as typed while the field has focus; left, the field shows the 1 it stores.
    assertEqual((await builderState(driver)).compression.lines[0][3], "0", "the count as typed");
    await pointAndClick(driver, await driver.findElement(By.css(".builder h1")));
    await waitFor("the count shown as 1", async () => (await builderState(driver)).compression.lines[0][3] === "1");
    const imperial = await builderState(driver);
    // The default grid ends at 25 in/s (0.635 m/s): round steps, the end labelled only when it is one.
    assertEqual(await velocityTickLabels(driver, ".builder"), ["0", "5", "10", "15", "20", "25"], "imperial velocity ticks");
    await clickByText(driver, ".unit-toggle button", "metric");
    const m = await waitFor("metric headers", async () => {
      const st = await builderState(driver);
      return st.compression.header[0] === "OD (mm)" ? st : null;
    });
    assertEqual(m.compression.header, ["OD (mm)", "thk (mm)", "ID (mm)", "×", "role"], "metric header line");
    assertEqual(m.compression.lines[0].slice(0, 3), [String(round3(0.97 * first.bore_m * 1000)), "0.305", "12.7"], "metric sizes");
    assertEqual(m.fields.map((f) => f[1]), imperial.fields.map((f) => f[1]), "gas, bleed and crossover keep their units");
    assertEqual(await velocityTickLabels(driver, ".builder"), ["0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6"], "metric velocity ticks");
    await screenshot(driver, "builder-metric.png");
    await clickByText(driver, ".unit-toggle button", "imperial");
    await waitFor("imperial again", async () => (await builderState(driver)).comp === imperial.comp);
  });

  await check("a refused predict is said by the plot, whose old curve shows as out of date until an answer comes", async () => {
    const count = await driver.findElement(By.css(".stack-side.compression .stack-line:not(.hint) input[aria-label$=' count']"));
    const countShown = async () => (await builderState(driver)).compression.lines[0][3];
    // A whole value in one change event (typed key by key, "1.5" would predict "1" and "1." first).
    const setCount = (text) =>
      driver.executeScript(
        `const input = arguments[0];
         input.focus();
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[1]);
         input.dispatchEvent(new Event("input", { bubbles: true }));`,
        count,
        text,
      );
    assertEqual(await countShown(), "1", "the count before");
    // Backspace empties the field, and it stays empty while it has focus, so "3" makes 3, not 13.
    await count.sendKeys(Key.END, Key.BACK_SPACE);
    assertEqual(await countShown(), "", "the emptied field");
    const before = await builderState(driver);
    await count.sendKeys("3");
    const three = await waitFor("the curve of 3 face shims", async () => {
      const st = await builderState(driver);
      return st.compression.lines[0][3] === "3" && st.comp && st.comp !== before.comp ? st : null;
    });
    await setCount("1.5");
    const refused = await waitFor("the refusal", async () => {
      const st = await builderState(driver);
      return st.refusal ? st : null;
    });
    assert(refused.refusal.startsWith("Not predicted: ") && refused.refusal.includes("stack"), `refusal line: ${refused.refusal}`);
    assertEqual(refused.comp, null, "no curve is presented as this stack's prediction");
    assertEqual(refused.staleComp, three.comp, "the last accepted curve, marked out of date");
    const look = await driver.executeScript(`
      const line = document.querySelector(".builder-refusal");
      const legend = Array.from(document.querySelectorAll(".builder-plot .recharts-legend-item-text")).map((e) => e.textContent);
      return { colour: getComputedStyle(line).color, legend };`);
    assertEqual(look, { colour: "rgb(255, 84, 112)", legend: ["out of date comp"] }, "the refusal in the danger colour, the legend");
    await screenshot(driver, "builder-refused.png");
    await setCount("2");
    const accepted = await waitFor("the next accepted answer", async () => {
      const st = await builderState(driver);
      return st.comp && !st.refusal ? st : null;
    });
    assertEqual(accepted.staleComp, null, "the out-of-date curve is gone");
    // Left empty, the field shows the count it stores.
    await count.sendKeys(Key.END, Key.BACK_SPACE);
    assertEqual(await countShown(), "", "emptied again");
    await pointAndClick(driver, await driver.findElement(By.css(".builder h1")));
    await waitFor("the stored count shown on leaving", async () => (await countShown()) === "1");
  });

  await check("✕ on a middle shim leaves the size typed in the shim after it with that shim", async () => {
    await pointAndClick(driver, await driver.findElement(By.css(".stack-side.rebound .stack-side-head button")));
    await waitFor("three rebound shims", async () => (await builderState(driver)).rebound.lines.length === 3);
    const od = (await driver.findElements(By.css(".stack-side.rebound .stack-line:not(.hint) input[aria-label$=' OD']")))[2];
    // The field keeps "2.50" as typed while it has focus.
    await retype(od, "2.50");
    await waitFor("the typed size", async () => (await builderState(driver)).rebound.lines[2][0] === "2.50");
    await pointAndClick(driver, (await driver.findElements(By.css(".stack-side.rebound .stack-remove")))[1]);
    const after = await waitFor("two rebound shims", async () => {
      const st = await builderState(driver);
      return st.rebound.lines.length === 2 ? st : null;
    });
    // The click on ✕ left the field, which then shows the 2.5 it stores.
    assertEqual(after.rebound.lines.map((l) => l[0]), [String(round3((0.97 * first.bore_m) / M_PER_IN)), "2.5"], "the first shim, and the typed one");
  });

  await check("another piston starts from its own stack and predicts it; typing 200 psi re-plots", async () => {
    const before = await builderState(driver);
    await driver.findElement(By.css(`.builder-piston select option[value='${king.id}']`)).click();
    const s = await waitFor("the King's curve", async () => {
      const st = await builderState(driver);
      return st.piston === king.id && st.comp !== before.comp ? st : null;
    });
    assertEqual(s.compression.lines[0], [String(round3((0.97 * king.bore_m) / M_PER_IN)), "0.012", "0.5", "2", "face"], "King's starting face shims");
    // Found through its label, as a click on the label finds it.
    const gas = await driver.executeScript(
      `const label = Array.from(document.querySelectorAll(".builder label")).find((l) => l.textContent === "Gas / IFP (psi)");
       return label ? document.getElementById(label.htmlFor) : null;`,
    );
    assert(gas !== null, "the gas field named by its label");
    await retype(gas, "200");
    await waitFor("a curve at 200 psi", async () => {
      const st = await builderState(driver);
      return st.fields[0][1] === "200" && st.comp !== s.comp;
    });
  });

  await check("the Stack Builder at the minimum window size 1100 x 700", async () => {
    await setViewport(driver, 1100, 700);
    await pointAndClick(driver, await driver.findElement(By.css(".stack-side.compression .stack-side-head button")));
    await driver.executeScript("document.querySelector('.app > .content').scrollTop = 0");
    await screenshot(driver, "builder-1100x700.png");
    await driver.executeScript("const c = document.querySelector('.app > .content'); c.scrollTop = c.scrollHeight");
    await screenshot(driver, "builder-1100x700-end.png");
    assertEqual(await layoutFaults(driver), [], "layout at 1100 x 700");
    await setViewport(driver, 1440, 900);
    assertEqual(await layoutFaults(driver), [], "layout at 1440 x 900");
  });

  await check("the Run History lists an import's runs newest first under the setup sheet", async () => {
    await mustInvoke(driver, "save_vehicle", { vehicle: vehicleRecord("veh-e2e-raptor", "Ford", "Raptor", null, "") });
    const tacoma = vehicleRecord("veh-e2e-tacoma", "Toyota", "Tacoma", 2019, "Long-travel kit, bypass rear.");
    await mustInvoke(driver, "save_vehicle", { vehicle: tacoma });
    for (const corner of ["FrontLeft", "FrontRight", "RearLeft", "RearRight"]) {
      await mustInvoke(driver, "save_shock", { vehicleId: tacoma.id, corner, shock: shockFromPiston(king) });
    }
    // Forty older runs make a sheet longer than one page; then the two runs looked at below.
    const older = await suggest(driver, tacoma.id, "FrontRight");
    for (let i = 0; i < OLDER_RUNS; i++) {
      await importRun(driver, older, tacoma.id, "FrontRight", `run-e2e-old-${i}`, "laba7_csv", 30);
    }
    // Time stamps are whole milliseconds: each of the two runs below gets one of its own.
    await nextMillisecond();
    await importRun(driver, await suggest(driver, tacoma.id, "FrontLeft"), tacoma.id, "FrontLeft", "run-e2e-1", "laba7_csv", null);
    await nextMillisecond();
    await importRun(driver, await suggest(driver, tacoma.id, "RearLeft"), tacoma.id, "RearLeft", "run-e2e-2", "image_trace", 21.6);
    // A new start lists the vehicles and selects the most recently saved one.
    await driver.navigate().refresh();
    await ready(driver);
    await clickByText(driver, ".sidebar nav button", "Run History");
    const s = await waitFor("the runs", async () => {
      const st = await historyState(driver);
      return st.rows.length === OLDER_RUNS + 2 ? st : null;
    });
    assertEqual(s.heading, "Run History", "heading");
    assertEqual(s.sub, "Every dyno run for the vehicle, newest first. Print this as the setup sheet.", "line");
    assertEqual(s.options, ["— select —", "Toyota Tacoma", "Ford Raptor"], "vehicle list");
    assertEqual(s.shown, "Toyota Tacoma", "the selected vehicle");
    assertEqual(s.sheet, "Setup sheet — Toyota Tacoma 2019", "sheet heading");
    assertEqual(s.notes, "Long-travel kit, bypass rear.", "notes");
    assertEqual(s.print, "Print / PDF", "print button");
    assertEqual(s.head, ["Corner", "Source", "Piston", "Gas", "Temp", "Stack"], "columns");
    assertEqual(s.rows, [...NEWEST_ROWS, ...Array(OLDER_RUNS).fill(OLDER_ROW)], "runs, newest first");
    assertEqual(s.boldCorners, OLDER_RUNS + 2, "corners in bold");
    await driver.executeScript("document.querySelector('.app > .content').scrollTop = 0");
    await screenshot(driver, "history-1440x900.png");
    assertEqual(await layoutFaults(driver), [], "layout at 1440 x 900");
    await setViewport(driver, 1100, 700);
    await screenshot(driver, "history-1100x700.png");
    assertEqual(await layoutFaults(driver), [], "layout at 1100 x 700");
    await setViewport(driver, 1440, 900);
  });

  await check("choosing a vehicle shows its sheet and runs; — select — clears the selection", async () => {
    await driver.findElement(By.css(".history-vehicle select option[value='veh-e2e-raptor']")).click();
    let s = await waitFor("the Raptor", async () => {
      const st = await historyState(driver);
      return st.sheet && st.sheet.startsWith("Setup sheet — Ford") && st.rows.length === 1 ? st : null;
    });
    assertEqual([s.sheet, s.notes], ["Setup sheet — Ford Raptor ", "No notes."], "a sheet without year or notes");
    assertEqual(s.rows, [["No runs logged for this vehicle."]], "no runs");
    await driver.findElement(By.css(".history-vehicle select option[value='']")).click();
    s = await waitFor("no vehicle", async () => {
      const st = await historyState(driver);
      return st.sheet === null ? st : null;
    });
    assertEqual([s.shown, s.rows], ["— select —", [["No runs logged for this vehicle."]]], "nothing selected");
    await clickByText(driver, ".sidebar nav button", "Valving Session");
    const session = await driver.executeScript(
      "const s = document.querySelector('.content select'); return s ? s.options[s.selectedIndex].textContent : null;",
    );
    assertEqual(session, "— select —", "the Valving Session shares the cleared selection");
    await clickByText(driver, ".sidebar nav button", "Run History");
    await driver.findElement(By.css(".history-vehicle select option[value='veh-e2e-tacoma']")).click();
    await waitFor("the Tacoma's runs again", async () => (await historyState(driver)).rows.length === OLDER_RUNS + 2);
  });

  await check("a change of vehicle empties the run table at once; a failed list says so and lists no run", async () => {
    // Every state the screen passes through, as [sheet heading, first cell of every row].
    await driver.executeScript(`
      window.__states = [];
      const screen = document.querySelector(".history");
      const note = () => window.__states.push([
        screen.querySelector(".setup-sheet h2")?.textContent ?? null,
        Array.from(screen.querySelectorAll(".run-table tbody tr")).map((r) => r.children[0].textContent),
      ]);
      window.__watch = new MutationObserver(note);
      window.__watch.observe(screen, { subtree: true, childList: true, characterData: true });`);
    await driver.findElement(By.css(".history-vehicle select option[value='veh-e2e-raptor']")).click();
    await waitFor("the Raptor's empty list", async () => {
      const st = await historyState(driver);
      return st.sheet === "Setup sheet — Ford Raptor " && st.rows.length === 1;
    });
    const states = await driver.executeScript("window.__watch.disconnect(); return window.__states;");
    const wrong = states.filter(([sheet, rows]) => sheet && sheet.includes("Raptor") && rows.length > 1);
    assertEqual(wrong, [], "states listing the Tacoma's runs under the Raptor's sheet");

    // list_runs fails (its table is away for a moment): the Tacoma's sheet with no run, and one line that says why.
    const db = findDatabase(data);
    sql(db, "ALTER TABLE dyno_runs RENAME TO dyno_runs_away");
    try {
      await driver.findElement(By.css(".history-vehicle select option[value='veh-e2e-tacoma']")).click();
      const line = await waitFor("the failure line", () =>
        driver.executeScript("const e = document.querySelector('.runs-failed'); return e ? e.textContent : null;"),
      );
      const failed = { ...(await historyState(driver)), line };
      assertEqual([failed.sheet, failed.rows], ["Setup sheet — Toyota Tacoma 2019", []], "a failed list lists no run");
      assert(failed.line.startsWith("The runs could not be listed: ") && failed.line.includes("dyno_runs"), `failure line: ${failed.line}`);
      const colour = await driver.executeScript("return getComputedStyle(document.querySelector('.runs-failed')).color;");
      assertEqual(colour, "rgb(255, 84, 112)", "the failure line in the danger colour");
      await screenshot(driver, "history-list-failed.png");
    } finally {
      sql(db, "ALTER TABLE dyno_runs_away RENAME TO dyno_runs");
    }
    await driver.findElement(By.css(".history-vehicle select option[value='veh-e2e-raptor']")).click();
    await waitFor("the Raptor", async () => (await historyState(driver)).sheet === "Setup sheet — Ford Raptor ");
    await driver.findElement(By.css(".history-vehicle select option[value='veh-e2e-tacoma']")).click();
    await waitFor("the Tacoma's runs again", async () => (await historyState(driver)).rows.length === OLDER_RUNS + 2);
  });

  await check("the print layout: the whole sheet, black on white, without the sidebar", async () => {
    const rules = await emulatePrint(driver, true);
    assert(rules > 0, "the style sheet has print rules");
    try {
      const look = await driver.executeScript(`
        const cs = (s) => getComputedStyle(document.querySelector(s));
        const content = document.querySelector(".app > .content");
        const table = document.querySelector(".run-table").getBoundingClientRect();
        return {
          sidebar: cs(".sidebar").display,
          body: [cs("body").backgroundColor, cs("body").color],
          texts: [".history h1", ".history .sub", ".setup-sheet h2", ".setup-sheet .hint", ".run-table th", ".run-table td"]
            .map((s) => cs(s).color),
          panel: cs(".panel").backgroundColor,
          printButton: cs(".setup-sheet button").display,
          contentOverflow: cs(".app > .content").overflowY,
          contentLeft: Math.round(content.getBoundingClientRect().left),
          wholeTable: table.bottom <= document.documentElement.scrollHeight + 0.5,
        };`);
      assertEqual(look.sidebar, "none", "sidebar");
      assertEqual(look.body, ["rgb(255, 255, 255)", "rgb(0, 0, 0)"], "page colours");
      assertEqual(look.texts, Array(6).fill("rgb(0, 0, 0)"), "text colours");
      assertEqual(look.panel, "rgba(0, 0, 0, 0)", "panels on the white page");
      assertEqual(look.printButton, "none", "the print button is not printed");
      assertEqual([look.contentOverflow, look.contentLeft], ["visible", 0], "the content is not a scrolled box");
      assert(look.wholeTable, "the run table lies within the page");
      await screenshot(driver, "history-print.png");
    } finally {
      await emulatePrint(driver, false);
    }
  });

  await check("Print / PDF calls the page's print, and the window goes on answering", async () => {
    const button = await driver.findElement(By.css(".setup-sheet button"));
    const r = await button.getRect();
    printButtonAt = `${Math.round(r.x + r.width / 2)},${Math.round(r.y + r.height / 2)}`;
    await driver.executeScript(
      "window.__printed = 0; const p = window.print.bind(window); window.print = () => { window.__printed += 1; p(); };",
    );
    await pointAndClick(driver, button);
    await waitFor("the print call", async () => (await driver.executeScript("return window.__printed")) === 1);
    assertEqual((await historyState(driver)).rows.length, OLDER_RUNS + 2, "the table after printing");
  });

  await check("deleting the selected vehicle leaves neither screen on it; its runs stay stored", async () => {
    const jeep = vehicleRecord("veh-e2e-jeep", "Jeep", "Wrangler", 2022, "");
    await mustInvoke(driver, "save_vehicle", { vehicle: jeep });
    await mustInvoke(driver, "save_shock", { vehicleId: jeep.id, corner: "FrontLeft", shock: shockFromPiston(king) });
    await importRun(driver, await suggest(driver, jeep.id, "FrontLeft"), jeep.id, "FrontLeft", "run-e2e-jeep", "laba7_csv", null);
    // A new start lists the Jeep and selects it, the most recently saved.
    await driver.navigate().refresh();
    await ready(driver);
    await clickByText(driver, ".sidebar nav button", "Run History");
    await waitFor("the Jeep's run", async () => {
      const st = await historyState(driver);
      return st.sheet === "Setup sheet — Jeep Wrangler 2022" && st.rows.length === 1 && st.rows[0][0] === "FL";
    });

    await clickByText(driver, ".sidebar nav button", "Vehicles");
    const del = await driver.findElement(By.xpath("//div[contains(@class,'vl-list')]//tr[td[normalize-space(.)='Jeep Wrangler 2022']]//button[normalize-space(.)='del']"));
    await del.click();
    await waitFor("the Jeep's row to go", async () => (await driver.findElements(By.xpath("//td[normalize-space(.)='Jeep Wrangler 2022']"))).length === 0);

    // The first listed vehicle (the most recently saved of those left) is chosen again, as at start.
    await clickByText(driver, ".sidebar nav button", "Run History");
    const s = await waitFor("the Tacoma's runs", async () => {
      const st = await historyState(driver);
      return st.rows.length === OLDER_RUNS + 2 ? st : null;
    });
    assertEqual([s.options, s.shown, s.sheet], [["— select —", "Toyota Tacoma", "Ford Raptor"], "Toyota Tacoma", "Setup sheet — Toyota Tacoma 2019"], "the Run History");
    await clickByText(driver, ".sidebar nav button", "Valving Session");
    const session = await waitFor("the Tacoma's target", () =>
      driver.executeScript(`
        const q = (s) => document.querySelector(s);
        return q(".target-panel") || q(".session-error")
          ? [q(".session-vehicle select").value, q(".session-error")?.textContent ?? null, q(".session-foot")?.textContent ?? null]
          : null;`),
    );
    assertEqual(session, ["veh-e2e-tacoma", null, "Toyota Tacoma · corner FL"], "the Valving Session's vehicle, error and closing hint");
    assertEqual(sql(findDatabase(data), "SELECT id FROM dyno_runs WHERE vehicle_id = 'veh-e2e-jeep'"), "run-e2e-jeep", "the deleted vehicle's run");
    await clickByText(driver, ".sidebar nav button", "Run History");
  });
} finally {
  await stop();
}

// ---------- Print / PDF as a user meets it: no automation, real clicks, GTK's print dialog ----------

// Where the sidebar entries and the print dialog's parts are in the default 1440 x 900 window,
// and a point of the sidebar below its entries.
const AT = { builderNav: "75,183", historyNav: "75,219", printToFile: "484,278", print: "982,678", cancel: "892,678", sidebar: "3,450" };
// How many pixels two screenshots differ in (ImageMagick's compare answers on standard error).
const differ = (a, b) => Number.parseFloat(spawnSync("compare", ["-metric", "AE", a, b, "null:"], { encoding: "utf8" }).stderr);

/** Waits until the print dialog is drawn: a second window, and a picture that has stopped changing. */
async function printDialogShown(screen) {
  await screen.windows("the print dialog", 2);
  await screen.settled("the print dialog drawn");
}
/** Opens the Run History and waits until its sheet shows the Print button, drawn in the accent colour. */
async function historyShown(screen) {
  await screen.click(AT.historyNav);
  await screen.chosen("the Run History", AT.historyNav);
  await screen.colour("the Print button", `${printButtonAt},30`, themeColour("--accent"));
}

const printed = join(work, "print", "output.pdf");
if (!xinputWorks()) {
  console.log("  (the print dialog checks need python3 and libXtst for real input events: skipped)");
} else if (printButtonAt) {
  // The dialog's "Print to File" writes output.pdf into the program's working directory.
  mkdirSync(dirname(printed), { recursive: true });
  const program = startProgram(binary, { cwd: dirname(printed), env: { ...process.env, HOME: dirname(printed) } });
  const screen = openDisplay();
  try {
    // The sidebar works from the page's first drawing on, before the start sequence has answered.
    await screen.colour("the page's sidebar", AT.sidebar, themeColour("--panel"));
    await check("Print / PDF in the window opens the print dialog; cancelled, the program goes on", async () => {
      await historyShown(screen);
      await screen.settled("the sheet drawn");
      const sheet = shootScreen("print-before.png");
      await screen.click(printButtonAt);
      await printDialogShown(screen);
      const dialog = shootScreen("print-dialog.png");
      assert(program.child.exitCode === null, `the program ended on print: ${program.stderr()}`);
      assert(differ(dialog, sheet) > 10000, "the print dialog shows");
      await screen.click(AT.cancel);
      await screen.windows("the print dialog to close", 1);
      await screen.click(AT.builderNav);
      await screen.chosen("the Stack Builder after the dialog", AT.builderNav);
      await screen.settled("the Stack Builder drawn");
      const builder = shootScreen("print-cancelled.png");
      assert(program.child.exitCode === null, `the program ended after the dialog: ${program.stderr()}`);
      assert(differ(builder, sheet) > 10000, "the window answers after the dialog");
    });
    await check("Print / PDF to a file writes a PDF", async () => {
      await historyShown(screen);
      await screen.click(printButtonAt);
      await printDialogShown(screen);
      await screen.click(AT.printToFile, AT.print);
      await waitFor("the printed file", () => {
        try {
          return readFileSync(printed, "latin1").trimEnd().endsWith("%%EOF");
        } catch {
          return false;
        }
      });
      assert(readFileSync(printed, "latin1").startsWith("%PDF"), "a PDF");
      assert(program.child.exitCode === null, `the program ended on printing: ${program.stderr()}`);
    });
  } finally {
    screen.close();
    await program.end();
  }
}

if (existsSync(printed) && existsSync(BROWSER)) {
  // The printed file as a reader sees it: WebKit's own PDF viewer in a plain browser.
  await check("the printed sheet: whole, black on white, without the sidebar or the print button", async () => {
    const viewer = await openWindow(BROWSER);
    try {
      const d = viewer.driver;
      await d.manage().window().setRect({ width: 1000, height: 1300 });
      await d.get("file://" + printed);
      await d.switchTo().frame(await waitFor("the PDF viewer", async () => (await d.findElements(By.css("iframe")))[0]));
      // Small enough that every page is drawn, with its text layer.
      await waitFor("the viewer", () => d.executeScript("return !!(window.PDFViewerApplication && PDFViewerApplication.pdfViewer && PDFViewerApplication.pagesCount)"));
      await d.executeScript("PDFViewerApplication.pdfViewer.currentScaleValue = '0.45'");
      const pdf = await waitFor("every page drawn", async () => {
        const p = await d.executeScript(`
          const pages = Array.from(document.querySelectorAll(".page"));
          const drawn = pages.map((page) => [page.querySelector("canvas"), page.querySelector(".textLayer")]);
          if (!pages.length || drawn.some(([c, t]) => !c || !t || !t.textContent)) return null;
          // Every drawn pixel is grey (black text and rules on white), none in a colour.
          let coloured = 0, dark = 0, all = 0;
          for (const [canvas] of drawn) {
            const px = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
            for (let i = 0; i < px.length; i += 4) {
              const [r, g, b] = [px[i], px[i + 1], px[i + 2]];
              if (Math.max(r, g, b) - Math.min(r, g, b) > 40) coloured++;
              if (r + g + b < 200) dark++;
            }
            all += px.length / 4;
          }
          return { pages: pages.length, text: drawn.map(([, t]) => t.textContent).join(" "), coloured, dark, all };`);
        return p;
      });
      await d.switchTo().defaultContent();
      await screenshot(d, "history-printed.png");
      assert(pdf.pages >= 2, `a sheet of ${OLDER_RUNS + 2} runs takes more than one page: ${pdf.pages}`);
      const rowText = (row) => row.join(" ");
      for (const text of [
        "Run History",
        "SETUP SHEET — TOYOTA TACOMA 2019",
        "Long-travel kit, bypass rear.",
        "CORNER SOURCE PISTON GAS TEMP STACK",
        ...NEWEST_ROWS.map(rowText),
      ]) {
        assert(pdf.text.includes(text), `the printed sheet holds ${JSON.stringify(text)}: ${pdf.text}`);
      }
      assertEqual(pdf.text.split(rowText(OLDER_ROW)).length - 1, OLDER_RUNS, "the older runs printed, every one");
      for (const text of ["Valving Session", "dyno = ground truth", "Print / PDF"]) {
        assert(!pdf.text.includes(text), `the printed sheet leaves out ${JSON.stringify(text)}`);
      }
      assertEqual(pdf.coloured, 0, "coloured pixels");
      assert(pdf.dark > 0 && pdf.dark < pdf.all * 0.1, `dark text on white pages (${pdf.dark} of ${pdf.all})`);
    } finally {
      await viewer.stop();
    }
  });
}

finish("e2e builder/history");
