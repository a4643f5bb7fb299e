// What every end-to-end script shares: WebKitWebDriver on a free local port with a
// WebDriver session that launches a WebKitGTK program (the real `quenra`, or any
// browser binary), the checks and their summary, the data home and its database,
// command calls as the page makes them, screenshots, X input events, and the records
// the scripts make through the commands.

import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { By, Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

const DRIVER = process.env.WEBKIT_WEBDRIVER || "/usr/bin/WebKitWebDriver";
/** A plain WebKit browser, for the page on the devserver and for printed PDFs. */
export const BROWSER = process.env.E2E_BROWSER || "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

const here = dirname(fileURLToPath(import.meta.url));
export const artifacts = join(here, "artifacts");
mkdirSync(artifacts, { recursive: true });

/** The driver's and the programs' output, shown with E2E_VERBOSE=1. */
export const log = process.env.E2E_VERBOSE ? (s) => process.stderr.write(s) : () => {};

export const M_PER_IN = 0.0254;
export const N_PER_LBF = 4.4482216152605;
export const PA_PER_PSI = 6894.757293168;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForStatus(url, child, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const r = await fetch(url + "/status");
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error("WebKitWebDriver did not answer in time");
}

/**
 * Launches `binary` (with `args`) under WebKitWebDriver. Resolves with the
 * driver and a `stop` that ends the session and the driver process.
 */
export async function openSession({ binary, args = [] }) {
  const port = await freePort();
  const child = spawn(DRIVER, [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stdout.on("data", (d) => log(`[webdriver] ${d}`));
  child.stderr.on("data", (d) => log(`[webdriver] ${d}`));
  const url = `http://127.0.0.1:${port}`;
  let driver = null;
  const stop = async () => {
    if (driver) {
      try {
        await driver.quit();
      } catch (e) {
        log(`[e2e] quitting the session: ${e}`);
      }
      driver = null;
    }
    await endProcess(child);
  };
  try {
    await waitForStatus(url, child, 15000);
    const caps = new Capabilities();
    caps.set("webkitgtk:browserOptions", { binary, args });
    driver = await WebDriver.createSession(new Executor(new HttpClient(url)), caps);
    return { driver, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

/** `binary` under WebKitWebDriver with --automation, as every script drives the window. */
export function openWindow(binary) {
  return openSession({ binary, args: ["--automation"] });
}

/** Ends a child process: SIGTERM, and SIGKILL if it is still there 3 s later. */
export async function endProcess(child) {
  if (child.exitCode !== null) return;
  child.kill("SIGTERM");
  await Promise.race([new Promise((r) => child.once("exit", r)), sleep(3000)]);
  if (child.exitCode === null) child.kill("SIGKILL");
}

/**
 * Starts `binary` as a user does, without automation; its standard error is kept
 * for the failure messages.
 */
export function startProgram(binary, options = {}) {
  const child = spawn(binary, [], { ...options, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  return { child, stderr: () => stderr, end: () => endProcess(child) };
}

/** The program under test, from the command line: node e2e/<script> <path to quenra>. */
export function programFromArgs(script) {
  const binary = process.argv[2];
  if (!binary) {
    console.error(`usage: node e2e/${script} <path to quenra>`);
    process.exit(2);
  }
  return binary;
}

// ---------- checks ----------

export function assert(cond, message) {
  if (!cond) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

export async function waitFor(what, probe, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const v = await probe();
    if (v) return v;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

/**
 * Named checks that go on after a failure; `finish` prints the count under
 * `label` and ends the script, failed if any check failed.
 */
export function createChecks() {
  const results = [];
  return {
    async check(name, body) {
      try {
        await body();
        results.push([name, null]);
        console.log(`ok - ${name}`);
      } catch (e) {
        results.push([name, e]);
        console.log(`FAIL - ${name}\n  ${e && e.stack ? e.stack : e}`);
      }
    },
    finish(label) {
      const failed = results.filter(([, e]) => e !== null).length;
      console.log(`${label}: ${results.length - failed} passed, ${failed} failed`);
      process.exit(failed === 0 ? 0 : 1);
    },
  };
}

// ---------- the data home and its database ----------

/** A directory of this run only, under the display's runtime directory. */
export function workDir(prefix) {
  return mkdtempSync(join(process.env.XDG_RUNTIME_DIR || tmpdir(), prefix));
}

/**
 * A home, configuration and data home in `work`, whose download directory is
 * $HOME/Downloads; `env` names them for the program.
 */
export function freshHome(work) {
  const home = join(work, "home");
  const config = join(work, "config");
  const data = join(work, "data");
  for (const d of [home, config, data]) mkdirSync(d, { recursive: true });
  writeFileSync(join(config, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  return { home, downloads: join(home, "Downloads"), config, data, env: { HOME: home, XDG_CONFIG_HOME: config, XDG_DATA_HOME: data } };
}

/** quenra.sqlite anywhere below `root`, or null. */
export function findDatabase(root) {
  for (const entry of readdirSync(root)) {
    const path = join(root, entry);
    if (entry === "quenra.sqlite") return path;
    if (statSync(path).isDirectory()) {
      const found = findDatabase(path);
      if (found) return found;
    }
  }
  return null;
}

export function sql(db, statement) {
  return execFileSync("sqlite3", ["-batch", "-noheader", db, statement], { encoding: "utf8" }).trim();
}

// ---------- the window ----------

/**
 * Calls a command with the request the page makes (POST /ipc/<command> to the page's own
 * origin): { ok, value } or { ok: false, error } with the error text the back end answered.
 */
export function invoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch("/ipc/" + encodeURIComponent(arguments[0]), {
       method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(arguments[1] ?? {}),
     }).then(async (r) => {
       const body = await r.text();
       let value = body;
       try { value = JSON.parse(body); } catch { /* not JSON: the text as it came */ }
       done(r.ok ? { ok: true, value } : { ok: false, error: value });
     }, (error) => done({ ok: false, error: String(error) }));`,
    command,
    args,
  );
}

/** The answer of a command that has to succeed. */
export async function mustInvoke(driver, command, args) {
  const answer = await invoke(driver, command, args);
  if (!answer.ok) throw new Error(`${command} failed: ${answer.error}`);
  return answer.value;
}

export async function clickByText(driver, css, text) {
  for (const b of await driver.findElements(By.css(css))) {
    if ((await b.getText()) === text) return b.click();
  }
  throw new Error(`no ${css} labelled ${text}`);
}

export async function screenshot(driver, name) {
  // The window's snapshot is the last composited frame: let two frames paint first.
  await driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
  );
  await sleep(400);
  const file = join(artifacts, name);
  writeFileSync(file, await driver.takeScreenshot(), "base64");
  console.log(`  screenshot: ${file}`);
}

/**
 * What of the content area sticks out sideways or is clipped: the content scrolling
 * sideways, an element of `placed` (CSS) outside the content area, an element of
 * `clipped` whose text does not fit its box.
 */
export function layoutProblems(driver, { placed, clipped }) {
  return driver.executeScript(
    `const content = document.querySelector(".app > .content");
    const box = content.getBoundingClientRect();
    const out = [];
    if (content.scrollWidth > content.clientWidth + 1) out.push("content scrolls sideways: " + content.scrollWidth + " > " + content.clientWidth);
    for (const el of content.querySelectorAll(arguments[0])) {
      const r = el.getBoundingClientRect();
      if (r.width === 0) continue;
      if (r.right > box.right + 1 || r.left < box.left - 1) out.push((el.textContent || el.tagName).slice(0, 30) + " at " + Math.round(r.left) + ".." + Math.round(r.right));
    }
    for (const el of content.querySelectorAll(arguments[1])) {
      if (el.scrollWidth > el.clientWidth + 1) out.push("clipped: " + el.textContent.slice(0, 30));
    }
    return out;`,
    placed,
    clipped,
  );
}

// ---------- the screen and real input, without automation ----------

/** Whether python3 and libXtst can send real input events on this display (e2e/xinput.py). */
export function xinputWorks() {
  const probe = spawnSync("python3", [join(here, "xinput.py"), "click"], { encoding: "utf8" });
  return !(probe.error || /cannot open|No such file|OSError/.test(probe.stderr || ""));
}

/** Sends pointer clicks or key presses on the display: xinput(["click", "75,147"]). */
export function xinput(args, env = process.env) {
  execFileSync("python3", [join(here, "xinput.py"), ...args], { env, stdio: "inherit" });
}

/** A screenshot of the whole display; answers the file. */
export function shootScreen(name) {
  const file = join(artifacts, name);
  execFileSync("import", ["-window", "root", file]);
  console.log(`  screenshot: ${file}`);
  return file;
}

// ---------- records made through the commands ----------

/** A vehicle with the editor's start values under the given names. */
export function vehicleRecord(id, make, model, year, notes = "") {
  return {
    id,
    make,
    model,
    year,
    notes,
    wheelbase_m: 110 * M_PER_IN,
    track_front_m: 70 * M_PER_IN,
    track_rear_m: 70 * M_PER_IN,
    mass: { AxleSplit: { front_axle_kg: 900, rear_axle_kg: 1000, front_unsprung_kg: 75, rear_unsprung_kg: 85 } },
    added_load: [],
    use_case: {
      terrain: { rock_crawl: 1, technical_trail: 1, whoops: 1, high_speed_desert: 1 },
      driving_style: 0.4,
      tire: { diameter_m: 0.9398, pressure_kpa_min: 82.7, pressure_kpa_max: 124.1 },
    },
  };
}

/** A 12 in coilover on `piston` (as list_pistons answers it): motion ratio 1.5, 250 lbf/in spring. */
export function shockFor(piston) {
  return {
    brand: piston.brand,
    series: piston.name,
    shock_type: "Coilover",
    bore_m: piston.bore_m,
    shaft_m: piston.shaft_m,
    stroke_m: 12 * M_PER_IN,
    piston_id: piston.id,
    motion_ratio: { Direct: 1.5 },
    spring: { Single: { rate_n_per_m: (250 * N_PER_LBF) / M_PER_IN } },
    shocks_per_corner: 1,
    bypass_tubes: [],
  };
}
