// A calibration export that the window cannot save, in the program's own window: the
// user's download directory lies below a plain file. The screen's message must say so,
// with the file's full path and the system's reason, in the danger colour, and no file
// is written.
//
//   node e2e/export_failure.e2e.mjs <path to quenra>

import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { assert, assertEqual, createChecks, freshHome, openWindow, programFromArgs, screenshot, waitFor, workDir } from "./driver.mjs";

const binary = programFromArgs("export_failure.e2e.mjs");

const work = workDir("export-failure-e2e-");
const home = freshHome(work);
const blocked = join(home.home, "blocked");
writeFileSync(blocked, "a file, not a folder");
const downloads = join(blocked, "Downloads");
writeFileSync(join(home.config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
Object.assign(process.env, home.env);

const { check, finish } = createChecks();
const { driver, stop } = await openWindow(binary);
const text = (css) => driver.executeScript(`const e = document.querySelector(${JSON.stringify(css)}); return e ? e.textContent : null;`);

try {
  await waitFor("the start sequence", async () => (await text(".app > .content .loading")) === null && (await text("nav")) !== null);

  await check("an export the window cannot save says where and why, in the danger colour", async () => {
    await driver.findElement(By.xpath("//nav//button[normalize-space(.)='Shocks & Pistons']")).click();
    await driver.findElement(By.xpath("//button[normalize-space(.)='Export calibration']")).click();
    const file = join(downloads, "quenra-calibration.json");
    const expected = `Export failed: ${file}: Not a directory`;
    await waitFor("the failure", async () => (await text(".sp-message")) === expected);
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
finish("e2e export failure");
