// Number fields typed key by key in the program's own window, driven through
// WebKitWebDriver: each key leaves the text in the box as typed, the Stack Builder
// predicts the typed value (24.55 psi, a shim 0.0035 in thick), and leaving the field
// shows the stored value as the field rounds it; at 1440 x 900 and at 1100 x 700. A text
// that is no number ("1150,5", "1,9", "150,5") is taken whole or not at all: its prefix's
// value is taken back, it stays marked, and the actions that read it are refused.
// Then the same in a plain WebKit browser on quenra-devserver, and in headless Chromium
// there when it is installed (scripts/setup.sh does not install it).
//
//   node e2e/typing.e2e.mjs <path to quenra> [<path to quenra-devserver>]

import { existsSync } from "node:fs";
import { join } from "node:path";
import { Builder, By } from "selenium-webdriver";
import chrome from "selenium-webdriver/chrome.js";
import {
  BROWSER,
  M_PER_IN,
  PA_PER_PSI,
  assertEqual,
  clickByText,
  createChecks,
  findDatabase,
  freshHome,
  mustInvoke,
  openWindow,
  pointAndClick,
  pageReady as ready,
  programFromArgs,
  refusedField,
  retype,
  screenshot,
  setViewport,
  shockFromPiston,
  sql,
  startDevserver,
  themeColour,
  vehicleRecord,
  waitFor,
  workDir,
} from "./driver.mjs";

const binary = programFromArgs("typing.e2e.mjs");
const devserver = process.argv[3];

const work = workDir("typing-e2e-");
const home = freshHome(join(work, "window"));
Object.assign(process.env, home.env);

const { check, finish } = createChecks();

const round3 = (v) => Math.round(v * 1000) / 1000;


/** Keeps the stack of every predict the page sends from now on, in the page. */
const keepPredicts = (driver) =>
  driver.executeScript(`
    if (window.e2ePredicted) return;
    window.e2ePredicted = [];
    const send = window.fetch;
    window.fetch = (url, init) => {
      if (String(url) === "/ipc/predict") window.e2ePredicted.push(JSON.parse(init.body).stack);
      return send(url, init);
    };`);

const predictedStacks = (driver) => driver.executeScript("return window.e2ePredicted.length");
const newestStack = (driver) => driver.executeScript("return window.e2ePredicted[window.e2ePredicted.length - 1]");

/** The number field that the label `text` names, on the Stack Builder. */
const labelled = (driver, text) =>
  driver.executeScript(
    `const label = Array.from(document.querySelectorAll(".builder label")).find((l) => l.textContent === arguments[0]);
     return label ? document.getElementById(label.htmlFor) : null;`,
    text,
  );

/** The text the box shows: a number field's value is its text as typed. */
const boxText = (driver, input) => driver.executeScript("return arguments[0].value", input);

/** Empties `input` and types `text` one key at a time; answers what the box showed after each key. */
async function typeKeyByKey(driver, input, text) {
  await retype(input, "");
  const shown = [];
  for (const key of text) {
    await input.sendKeys(key);
    shown.push(await boxText(driver, input));
  }
  return shown;
}

/**
 * Empties `input` and types `text` one key at a time; answers what the box showed after each key
 * and whether the field was marked invalid then.
 */
async function typeMarked(driver, input, text) {
  await retype(input, "");
  const seen = [];
  for (const key of text) {
    await input.sendKeys(key);
    seen.push([await boxText(driver, input), (await input.getAttribute("aria-invalid")) === "true"]);
  }
  return seen;
}

/** The border colour of `input` as drawn, as rrggbb. */
const borderColour = (driver, input) =>
  driver.executeScript(
    `const m = getComputedStyle(arguments[0]).borderTopColor.match(/\\d+/g);
     return m.slice(0, 3).map((c) => Number(c).toString(16).padStart(2, "0")).join("");`,
    input,
  );

/** Keeps the args of every call of `command` the page sends from now on, in the page. */
const keepCalls = (driver, command) =>
  driver.executeScript(
    `const key = "e2eCalls_" + arguments[0];
     if (window[key]) return;
     window[key] = [];
     const send = window.fetch;
     window.fetch = (url, init) => {
       if (String(url) === "/ipc/" + arguments[0]) window[key].push(JSON.parse(init.body));
       return send(url, init);
     };`,
    command,
  );
const calls = (driver, command) => driver.executeScript(`return window["e2eCalls_" + arguments[0]] || [];`, command);

const VEHICLE_ID = "veh-typing";

/** The text of the alert region `css` names, or "" when it tells nothing. */
const alertText = (driver, css) => driver.executeScript("const r = document.querySelector(arguments[0]); return r ? r.textContent : null;", css);

/** What the field `input` holds and shows: its text and whether it is marked invalid. */
const held = (driver, input) => driver.executeScript("return [arguments[0].value, arguments[0].getAttribute('aria-invalid')]", input);

/**
 * A number is taken whole or not at all: "1150,5" typed into "Front axle" takes back the 1150 of its
 * prefix at the comma (the sprung hint stays at 900 kg), keeps its text and the danger colour once
 * left, and "Save vehicle" is refused beside the button, naming the field: nothing is sent and nothing
 * stored, read back from the database file and through the commands. Mended, 1150.5 is stored exactly.
 * "150,5" as the session's gas refuses Suggest, and no suggest is sent; mended, 150.5 psi is.
 */
async function typeNoNumber(driver, dataHome, size) {
  const pistons = await mustInvoke(driver, "list_pistons", {});
  await mustInvoke(driver, "save_vehicle", { vehicle: vehicleRecord(VEHICLE_ID, "Acme", "Typing", 2021) });
  for (const corner of ["FrontLeft", "FrontRight", "RearLeft", "RearRight"]) {
    await mustInvoke(driver, "save_shock", { vehicleId: VEHICLE_ID, corner, shock: shockFromPiston(pistons[0]) });
  }
  // A new start lists the vehicle.
  await driver.navigate().refresh();
  await ready(driver);
  const db = findDatabase(dataHome);
  const stored = () => Number(sql(db, `SELECT json_extract(json, '$.mass.AxleSplit.front_axle_kg') FROM vehicles WHERE id = '${VEHICLE_ID}'`));
  const listed = async () =>
    (await mustInvoke(driver, "list_vehicles", {})).find((v) => v.id === VEHICLE_ID).mass.AxleSplit.front_axle_kg;
  const rows = () => sql(db, "SELECT id, json FROM vehicles ORDER BY id");
  assertEqual(stored(), 900, "front_axle_kg as made");

  await clickByText(driver, ".sidebar nav button", "Vehicles");
  await pointAndClick(driver, await waitFor("the vehicle's edit button", async () => (await driver.findElements(By.css(`button[aria-label^='edit Acme Typing']`)))[0]));
  const axle = await waitFor("the Front axle field", () =>
    driver.executeScript(
      `const label = Array.from(document.querySelectorAll(".vl-editor label")).find((l) => l.textContent === "Front axle");
       return label ? document.getElementById(label.htmlFor) : null;`,
    ),
  );
  const hint = () => driver.findElement(By.css(".vl-sprung")).getText();
  const hintBefore = await hint();
  await keepCalls(driver, "save_vehicle");
  assertEqual(
    await typeMarked(driver, axle, "1150,5"),
    [["1", false], ["11", false], ["115", false], ["1150", false], ["1150,", true], ["1150,5", true]],
    `Front axle, key by key, at ${size}`,
  );
  assertEqual(await hint(), hintBefore, "the sprung hint, from the 900 kg in effect");
  // Left, the text and its mark stay.
  await pointAndClick(driver, await driver.findElement(By.css(".vl-editor h2")));
  assertEqual(await held(driver, axle), ["1150,5", "true"], "Front axle once left");
  assertEqual(await borderColour(driver, axle), themeColour("--danger"), "the invalid field's border once left");
  const before = rows();
  await clickByText(driver, ".vl-editor button", "Save vehicle");
  await waitFor("the refusal beside Save", async () => (await alertText(driver, ".vl-editor > [role=alert]")) === 'Front axle: "1150,5" is not a number');
  await waitFor("the focus on Front axle", () => driver.executeScript("return document.activeElement === arguments[0];", axle));
  const seenAxle = await refusedField(driver, axle);
  assertEqual([seenAxle.reason, seenAxle.tied, seenAxle.cut], ['"1150,5" is not a number', true, []], `Front axle's reason under it, tied, both in view at ${size}`);
  await screenshot(driver, `typing-refused-save-${size}.png`);
  assertEqual((await calls(driver, "save_vehicle")).length, 0, "save_vehicle calls after the refusal");
  assertEqual(rows(), before, "the vehicles table after the refusal");
  assertEqual(await listed(), 900, "front_axle_kg through list_vehicles after the refusal");
  assertEqual(await held(driver, axle), ["1150,5", "true"], "the editor stays open with the text");

  // Mended, the refusal goes, and the typed value is stored exactly.
  await retype(axle, "1150.5");
  await waitFor("the refusal gone", async () => (await alertText(driver, ".vl-editor > [role=alert]")) === "");
  assertEqual((await refusedField(driver, axle)).reason, null, "Front axle's reason once mended");
  await clickByText(driver, ".vl-editor button", "Save vehicle");
  await waitFor("the saved front axle", async () => stored() === 1150.5);
  assertEqual(await listed(), 1150.5, "front_axle_kg through list_vehicles");

  // The session's gas: "150,5" refuses Suggest; mended, 150.5 psi is sent.
  await clickByText(driver, ".sidebar nav button", "Valving Session");
  await waitFor("the target", async () => (await driver.findElements(By.css(".target-panel"))).length === 1);
  await keepCalls(driver, "suggest");
  const gas = await driver.findElement(By.css(".session-gas input"));
  assertEqual(
    await typeMarked(driver, gas, "150,5"),
    [["1", false], ["15", false], ["150", false], ["150,", true], ["150,5", true]],
    `the session's gas, key by key, at ${size}`,
  );
  await clickByText(driver, ".session button", "Suggest stack");
  await waitFor("the refusal beside Suggest", async () => (await alertText(driver, ".session > [role=alert]")) === 'Gas / IFP (psi): "150,5" is not a number');
  await waitFor("the focus on the gas", () => driver.executeScript("return document.activeElement === arguments[0];", gas));
  const seenGas = await refusedField(driver, gas);
  assertEqual([seenGas.reason, seenGas.tied, seenGas.cut], ['"150,5" is not a number', true, []], `the gas's reason under it, tied, both in view at ${size}`);
  await screenshot(driver, `typing-refused-suggest-${size}.png`);
  assertEqual((await calls(driver, "suggest")).length, 0, "suggest calls after the refusal");
  assertEqual(await held(driver, gas), ["150,5", "true"], "the gas field once left");
  await retype(gas, "150.5");
  await waitFor("the refusal beside Suggest gone", async () => (await alertText(driver, ".session > [role=alert]")) === "");
  assertEqual((await refusedField(driver, gas)).reason, null, "the gas's reason once mended");
  await clickByText(driver, ".session button", "Suggest stack");
  const sent = await waitFor("the suggest", async () => (await calls(driver, "suggest"))[0]);
  assertEqual(sent.gasPsi, 150.5, "the suggest's gasPsi");
  assertEqual((await calls(driver, "suggest")).length, 1, "one suggest");
}

/** The compression side's first thickness field. */
const firstThickness = (driver) => driver.findElement(By.css(".stack-side.compression .stack-line:not(.hint) input[aria-label='compression shim 1 thk']"));

const plotted = (driver) =>
  driver.executeScript(`
    const p = Array.from(document.querySelectorAll(".builder-plot .recharts-line path")).find((e) => e.getAttribute("name") === "predicted comp");
    return p ? p.getAttribute("d") : null;`);

/** Types 24.55 psi and a 0.0035 in shim key by key into the Stack Builder and checks what shows and what is predicted. */
async function typeIntoBuilder(driver, size) {
  await clickByText(driver, ".sidebar nav button", "Stack Builder");
  await waitFor("the first predicted curve", async () => (await plotted(driver)) !== null);
  await keepPredicts(driver);

  const gas = await labelled(driver, "Gas / IFP (psi)");
  const curve = await plotted(driver);
  const sent = await predictedStacks(driver);
  assertEqual(await typeKeyByKey(driver, gas, "24.55"), ["2", "24", "24.", "24.5", "24.55"], `the gas field, key by key, at ${size}`);
  await waitFor("the predict of the last key", async () => (await predictedStacks(driver)) > sent);
  assertEqual((await newestStack(driver)).gas_pressure_pa, 24.55 * PA_PER_PSI, "the predicted stack's gas, in Pa");
  // The answer redraws the plot, and the box keeps its text.
  await waitFor("the curve at 24.55 psi", async () => (await plotted(driver)) !== curve);
  assertEqual(await boxText(driver, gas), "24.55", "the gas field once the answer is drawn");
  await screenshot(driver, `typing-builder-gas-${size}.png`);
  // A comma is no decimal mark: the comma takes back the 24 before it, to the 150 psi the field held
  // before the typing began, and the keys after it predict nothing; the field says so.
  const before = await predictedStacks(driver);
  assertEqual(await typeMarked(driver, gas, "24,55"), [["2", false], ["24", false], ["24,", true], ["24,5", true], ["24,55", true]], `the gas field with a comma, at ${size}`);
  await waitFor("the predict of 150", async () => (await predictedStacks(driver)) === before + 4);
  assertEqual(
    await driver.executeScript("return window.e2ePredicted.slice(arguments[0]).map((s) => s.gas_pressure_pa)", before),
    [0, 2 * PA_PER_PSI, 24 * PA_PER_PSI, 150 * PA_PER_PSI],
    "the gas of every predict sent for 24,55",
  );
  await retype(gas, "24.55");
  await waitFor("the predict of 24.55", async () => (await newestStack(driver)).gas_pressure_pa === 24.55 * PA_PER_PSI);

  // "1,9" in a shim's OD: the comma takes back the 1 in, the curve is predicted from the OD shown
  // before, and the text stays marked once left; mended, 1.9 in is predicted exactly.
  const od = await driver.findElement(By.css("input[aria-label='compression shim 1 OD']"));
  const odShown = await od.getAttribute("value");
  const odBefore = await predictedStacks(driver);
  assertEqual(await typeMarked(driver, od, "1,9"), [["1", false], ["1,", true], ["1,9", true]], `the OD with a comma, at ${size}`);
  await waitFor("the predict of the OD before", async () => (await predictedStacks(driver)) === odBefore + 3);
  assertEqual(
    await driver.executeScript("return window.e2ePredicted.slice(arguments[0]).map((s) => s.compression.shims[0].od_m)", odBefore),
    [0, 1 * M_PER_IN, Number(odShown) * M_PER_IN],
    "the OD of every predict sent for 1,9",
  );
  await pointAndClick(driver, await driver.findElement(By.css(".builder h1")));
  assertEqual(await held(driver, od), ["1,9", "true"], "the OD once left");
  assertEqual(await borderColour(driver, od), themeColour("--danger"), "the OD's border once left");
  await screenshot(driver, `typing-builder-od-comma-${size}.png`);
  assertEqual(await predictedStacks(driver), odBefore + 3, "no predict for leaving the field");
  await retype(od, "1.9");
  await waitFor("the predict of 1.9 in", async () => (await newestStack(driver)).compression.shims[0].od_m === 1.9 * M_PER_IN);
  assertEqual(await od.getAttribute("aria-invalid"), null, "the mended OD's mark");
  await retype(od, odShown);

  const thk = await firstThickness(driver);
  assertEqual(
    await typeKeyByKey(driver, thk, "0.0035"),
    ["0", "0.", "0.0", "0.00", "0.003", "0.0035"],
    `the thickness field, key by key, at ${size}`,
  );
  const stack = await waitFor("the predict of 0.0035 in", async () => {
    const s = await newestStack(driver);
    return s.compression.shims[0].thickness_m === 0.0035 * M_PER_IN ? s : null;
  });
  assertEqual(stack.gas_pressure_pa, 24.55 * PA_PER_PSI, "the gas stays as typed");
  await screenshot(driver, `typing-builder-${size}.png`);

  // Left, each field shows the value it stores, rounded as it rounds.
  await pointAndClick(driver, await driver.findElement(By.css(".builder h1")));
  const left = await waitFor("the fields left", () =>
    driver.executeScript("return [arguments[0].value, arguments[1].value]", gas, thk).then(([g, t]) => (g !== "24.55" ? [g, t] : null)),
  );
  assertEqual(left, [String(Math.round((24.55 * PA_PER_PSI) / PA_PER_PSI)), String(round3((0.0035 * M_PER_IN) / M_PER_IN))], "the fields once left");
  await screenshot(driver, `typing-builder-left-${size}.png`);
}

const { driver, stop } = await openWindow(binary);
try {
  await ready(driver);
  for (const [width, height] of [
    [1440, 900],
    [1100, 700],
  ]) {
    await check(`in the window at ${width} x ${height}, each key's text stays as typed and its value is predicted`, async () => {
      await setViewport(driver, width, height);
      // The Stack Builder starts again from its starting stack each time it is shown.
      await clickByText(driver, ".sidebar nav button", "Valving Session");
      await typeIntoBuilder(driver, `${width}x${height}`);
    });
  }
  await check("in the window, a text that is no number stays marked, and Save and Suggest are refused, naming it", async () => {
    await setViewport(driver, 1100, 700);
    await typeNoNumber(driver, home.data, "1100x700");
  });
} finally {
  await stop();
}

if (devserver && existsSync(BROWSER)) {
  const browserHome = freshHome(join(work, "browser"));
  Object.assign(process.env, browserHome.env);
  const server = startDevserver(devserver, browserHome.data);
  let browser = null;
  try {
    await check("in a browser on the devserver, each key's text stays as typed and its value is predicted", async () => {
      const base = await server.address;
      browser = await openWindow(BROWSER);
      const d = browser.driver;
      await d.get(base + "/");
      await ready(d);
      await typeIntoBuilder(d, "devserver");
    });
    await check("in a browser on the devserver, a text that is no number stays marked, and Save and Suggest are refused, naming it", async () => {
      await typeNoNumber(browser.driver, server.home, "devserver");
    });
  } finally {
    if (browser) await browser.stop();
    await server.end();
  }
}

const CHROMEDRIVER = process.env.E2E_CHROMEDRIVER || "/usr/bin/chromedriver";
const CHROMIUM = process.env.E2E_CHROMIUM || "/usr/bin/chromium";
if (devserver && existsSync(CHROMEDRIVER) && existsSync(CHROMIUM)) {
  const server = startDevserver(devserver, freshHome(join(work, "chromium")).data);
  let chromium = null;
  try {
    for (const [width, height] of [
      [1440, 900],
      [1100, 700],
    ]) {
      await check(`in headless Chromium on the devserver at ${width} x ${height}, each key's text stays as typed`, async () => {
        if (!chromium) {
          const options = new chrome.Options().addArguments("--headless=new", "--no-sandbox").setChromeBinaryPath(CHROMIUM);
          chromium = await new Builder()
            .forBrowser("chrome")
            .setChromeOptions(options)
            .setChromeService(new chrome.ServiceBuilder(CHROMEDRIVER))
            .build();
          await chromium.get((await server.address) + "/");
          await ready(chromium);
        }
        // The window's size holds the browser's own frame: the page is to get width x height.
        const [frameW, frameH] = await chromium.executeScript("return [outerWidth - innerWidth, outerHeight - innerHeight]");
        await chromium.manage().window().setRect({ width: width + frameW, height: height + frameH });
        await waitFor(`a ${width} x ${height} page`, () =>
          chromium.executeScript("return innerWidth === arguments[0] && innerHeight === arguments[1]", width, height),
        );
        await clickByText(chromium, ".sidebar nav button", "Valving Session");
        await typeIntoBuilder(chromium, `chromium-${width}x${height}`);
      });
    }
  } finally {
    if (chromium) await chromium.quit();
    await server.end();
  }
}

finish("e2e typing");
