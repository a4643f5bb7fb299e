// The calibration export in the program's own window, which tells the page how the download
// ended: the page says that the export worked only on the window's word that the file is
// written, and a failed export never shows that, not for a frame. A failure says where and why,
// in the danger colour. In a plain WebKit browser on quenra-devserver, where nothing tells, the
// export says it worked once the file is handed over.
//
//   node e2e/export.e2e.mjs <path to quenra> [<path to quenra-devserver>]

import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import {
  BROWSER,
  assert,
  assertEqual,
  createChecks,
  freshHome,
  openWindow,
  programFromArgs,
  screenshot,
  startDevserver,
  waitFor,
  workDir,
} from "./driver.mjs";

const binary = programFromArgs("export.e2e.mjs");
const devserver = process.argv[3];
const SUCCESS = "Exported calibration backup.";

const work = workDir("export-e2e-");
const { check, finish } = createChecks();

const text = (driver, css) =>
  driver.executeScript(`const e = document.querySelector(${JSON.stringify(css)}); return e ? e.textContent : null;`);

/** Waits for the page's start, then opens Shocks & Pistons. */
async function openPistons(driver) {
  await waitFor("the start sequence", async () => (await text(driver, ".app > .content .loading")) === null && (await text(driver, "nav")) !== null);
  await driver.findElement(By.xpath("//nav//button[normalize-space(.)='Shocks & Pistons']")).click();
  await waitFor("the screen", async () => (await text(driver, ".sp-head h1")) === "Shocks & Pistons");
}

/**
 * From now on the page keeps every text the screen's message takes (each change as it comes,
 * "" for none) in window.__shown, each with the window's last word on a download by then
 * (heard before the page's own listener runs). Called again, it starts a new list.
 */
function watchMessages(driver) {
  return driver.executeScript(`
    window.__shown = [];
    window.__told = null;
    if (window.__watching) return;
    window.__watching = true;
    const told = (e) => (window.__told = { event: e.type, detail: e.detail });
    for (const name of ["quenra-download-finished", "quenra-download-failed"]) window.addEventListener(name, told, { capture: true });
    const message = () => { const e = document.querySelector(".sp-message"); return e ? e.textContent : ""; };
    let last = message();
    new MutationObserver(() => {
      if (message() === last) return;
      last = message();
      window.__shown.push({ text: last, told: window.__told });
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

const shown = (driver) => driver.executeScript("return window.__shown;");
const exportButton = (driver) => driver.findElement(By.xpath("//button[normalize-space(.)='Export calibration']"));

/** Opens the window with a fresh home; `prepare` may change it first. */
async function windowWithHome(name, prepare = () => {}) {
  const home = freshHome(join(work, name));
  prepare(home);
  Object.assign(process.env, home.env);
  return { home, ...(await openWindow(binary)) };
}

{
  const { home, driver, stop } = await windowWithHome("written");
  try {
    await check("an export in the window says it worked only once the window tells the file is written", async () => {
      await openPistons(driver);
      await watchMessages(driver);
      await exportButton(driver).click();
      const file = join(home.downloads, "quenra-calibration.json");
      await waitFor("the message", async () => (await text(driver, ".sp-message")) === SUCCESS);
      const changes = await shown(driver);
      assertEqual(changes.map((c) => c.text), [SUCCESS], "the message's texts");
      assertEqual(changes[0].told, { event: "quenra-download-finished", detail: { path: file } }, "the window's word before it");
      assert(existsSync(file), "the file is there");
      const answer = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        fetch("/ipc/export_calibration", { method: "POST", body: "{}" }).then((r) => r.json())
          .then((v) => done(JSON.stringify(v, null, 2)), (e) => done("failed: " + e));`);
      assertEqual(readFileSync(file, "utf8"), answer, "the file's text");
      await screenshot(driver, "export-success.png");
    });
  } finally {
    await stop();
  }
}

{
  let blocked = null;
  const { driver, stop } = await windowWithHome("blocked", (h) => {
    // The download directory lies below a plain file: no file can be written there.
    blocked = join(h.home, "blocked");
    writeFileSync(blocked, "a file, not a folder");
    writeFileSync(join(h.config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${join(blocked, "Downloads")}"\n`);
  });
  try {
    await check("an export the window cannot save never shows success, and says where and why in the danger colour", async () => {
      await openPistons(driver);
      const file = join(blocked, "Downloads", "quenra-calibration.json");
      const expected = `Export failed: ${file}: Not a directory`;
      // Twice: the second time the screen still shows the first failure when the button is pressed.
      for (const attempt of [1, 2]) {
        await watchMessages(driver);
        await exportButton(driver).click();
        await waitFor(`the failure (${attempt})`, async () => {
          const changes = await shown(driver);
          return changes.length > 0 && changes[changes.length - 1].text === expected;
        });
        const texts = (await shown(driver)).map((c) => c.text);
        assert(!texts.includes(SUCCESS), `export ${attempt} never showed success: ${JSON.stringify(texts)}`);
        assertEqual(texts, attempt === 1 ? [expected] : ["", expected], `the message's texts (${attempt})`);
      }
      const look = await driver.executeScript(`
        const e = document.querySelector(".sp-message");
        const danger = getComputedStyle(document.documentElement).getPropertyValue("--danger").trim();
        const probe = document.createElement("span");
        probe.style.color = danger;
        document.body.appendChild(probe);
        const dangerColour = getComputedStyle(probe).color;
        probe.remove();
        return { colour: getComputedStyle(e).color, danger: dangerColour, className: e.className };`);
      assertEqual(look.colour, look.danger, "the message's colour is --danger");
      assert(look.className.includes("error-line"), `the message is a failure line: ${look.className}`);
      assert(!existsSync(file), "no file was written");
      await screenshot(driver, "export-failure.png");
    });
  } finally {
    await stop();
  }
}

if (devserver && existsSync(BROWSER)) {
  const home = freshHome(join(work, "browser"));
  Object.assign(process.env, home.env);
  const server = startDevserver(devserver, home.data);
  let browser = null;
  try {
    await check("in a browser on the devserver, where nothing tells, an export says it worked once handed over", async () => {
      const base = await server.address;
      browser = await openWindow(BROWSER);
      const d = browser.driver;
      await d.get(base + "/");
      await openPistons(d);
      await watchMessages(d);
      await exportButton(d).click();
      await waitFor("the message", async () => (await text(d, ".sp-message")) === SUCCESS);
      assertEqual((await shown(d)).map((c) => c.text), [SUCCESS], "the message's texts");
    });
  } finally {
    if (browser) await browser.stop();
    await server.end();
  }
}

finish("e2e export");
