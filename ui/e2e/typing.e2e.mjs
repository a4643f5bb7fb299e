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
  freshHome,
  openWindow,
  pointAndClick,
  pageReady as ready,
  programFromArgs,
  retype,
  screenshot,
  setViewport,
  startDevserver,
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
