// Number fields typed key by key in the program's own window, driven through
// WebKitWebDriver: each key leaves the text in the box as typed, the Stack Builder
// predicts the typed value (24.55 psi, a shim 0.0035 in thick), and leaving the field
// shows the stored value as the field rounds it; at 1440 x 900 and at 1100 x 700.
// Then the same in a plain WebKit browser on quenra-devserver, and in headless Chromium
// there when it is installed (scripts/setup.sh does not install it).
//
//   node e2e/typing.e2e.mjs <path to quenra> [<path to quenra-devserver>]

import { existsSync } from "node:fs";
import { join } from "node:path";
import { Builder, By, Key } from "selenium-webdriver";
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

/**
 * The text the box shows. A number field's value does not tell it ("24." reads as 24 in WebKit),
 * so it is read through a selection of the whole box; the caret is then put back at its end.
 */
async function boxText(driver, input) {
  const text = await driver.executeScript("arguments[0].select(); return String(getSelection());", input);
  await input.sendKeys(Key.END);
  return text;
}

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

/**
 * A text that is no number stores nothing: "1150,5" typed into "Front axle" stores the 1150 before
 * the comma, marks the field invalid in the danger colour until it is left, and "Save vehicle"
 * writes that 1150 (never 0); "24,55" as the session's gas suggests with 24 psi.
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
  assertEqual(stored(), 900, "front_axle_kg as made");

  await clickByText(driver, ".sidebar nav button", "Vehicles");
  await pointAndClick(driver, await waitFor("the vehicle's edit button", async () => (await driver.findElements(By.css(`button[aria-label^='edit Acme Typing']`)))[0]));
  const axle = await waitFor("the Front axle field", () =>
    driver.executeScript(
      `const label = Array.from(document.querySelectorAll(".vl-editor label")).find((l) => l.textContent === "Front axle");
       return label ? document.getElementById(label.htmlFor) : null;`,
    ),
  );
  assertEqual(
    await typeMarked(driver, axle, "1150,5"),
    [["1", false], ["11", false], ["115", false], ["1150", false], ["1150,", true], ["1150,5", true]],
    `Front axle, key by key, at ${size}`,
  );
  assertEqual(await borderColour(driver, axle), themeColour("--danger"), "the invalid field's border");
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", axle);
  await screenshot(driver, `typing-invalid-front-axle-${size}.png`);
  // Left, it shows what it stores, and says nothing more.
  await pointAndClick(driver, await driver.findElement(By.css(".vl-editor h2")));
  assertEqual(
    await driver.executeScript("return [arguments[0].value, arguments[0].getAttribute('aria-invalid')]", axle),
    ["1150", null],
    "Front axle once left",
  );
  assertEqual(await borderColour(driver, axle), themeColour("--border"), "the border once left");
  await clickByText(driver, ".vl-editor button", "Save vehicle");
  await waitFor("the saved front axle", async () => stored() === 1150);

  // The session's gas: "24,55" suggests with the 24 before the comma.
  await clickByText(driver, ".sidebar nav button", "Valving Session");
  await waitFor("the target", async () => (await driver.findElements(By.css(".target-panel"))).length === 1);
  await keepCalls(driver, "suggest");
  const gas = await driver.findElement(By.css(".session-gas input"));
  assertEqual(
    await typeMarked(driver, gas, "24,55"),
    [["2", false], ["24", false], ["24,", true], ["24,5", true], ["24,55", true]],
    `the session's gas, key by key, at ${size}`,
  );
  await screenshot(driver, `typing-invalid-gas-${size}.png`);
  await clickByText(driver, ".session button", "Suggest stack");
  const sent = await waitFor("the suggest", async () => (await calls(driver, "suggest"))[0]);
  assertEqual(sent.gasPsi, 24, "the suggest's gasPsi");
  assertEqual(await gas.getAttribute("value"), "24", "the gas field once left");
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
  // A comma is no decimal mark: the keys after it predict nothing, and the field says so.
  const before = await predictedStacks(driver);
  assertEqual(await typeMarked(driver, gas, "24,55"), [["2", false], ["24", false], ["24,", true], ["24,5", true], ["24,55", true]], `the gas field with a comma, at ${size}`);
  await waitFor("the predict of 24", async () => (await newestStack(driver)).gas_pressure_pa === 24 * PA_PER_PSI);
  // The emptied field, 2 and 24 each predict; no key after the comma does.
  assertEqual(
    await driver.executeScript("return window.e2ePredicted.slice(arguments[0]).map((s) => s.gas_pressure_pa)", before),
    [0, 2 * PA_PER_PSI, 24 * PA_PER_PSI],
    "the gas of every predict sent for 24,55",
  );
  await retype(gas, "24.55");
  await waitFor("the predict of 24.55", async () => (await newestStack(driver)).gas_pressure_pa === 24.55 * PA_PER_PSI);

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
  await check("in the window, a text that is no number stores nothing, is marked, and is saved and sent as what the field holds", async () => {
    await setViewport(driver, 1440, 900);
    await typeNoNumber(driver, home.data, "window");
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
    await check("in a browser on the devserver, a text that is no number stores nothing, is marked, and is saved and sent as what the field holds", async () => {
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
