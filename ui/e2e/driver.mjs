// What every end-to-end script shares: WebKitWebDriver on a free local port with a
// WebDriver session that launches a WebKitGTK program (the real `quenra`, or any
// browser binary), the checks and their summary, the data home and its database,
// command calls as the page makes them, screenshots, X input events, and the records
// the scripts make through the commands.

import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { createInterface } from "node:readline";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { By, Capabilities, Key, WebDriver, error } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { defaults, units } from "./page.mjs";

const DRIVER = process.env.WEBKIT_WEBDRIVER || "/usr/bin/WebKitWebDriver";
/** A plain WebKit browser, for the page on the devserver and for printed PDFs. */
export const BROWSER = process.env.E2E_BROWSER || "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

const here = dirname(fileURLToPath(import.meta.url));
export const artifacts = join(here, "artifacts");
mkdirSync(artifacts, { recursive: true });

/**
 * How long a wait may take before it counts as a failure. Generous: only a failing run waits
 * this long, and the machine may be a busy one with two cores, running the suites side by side.
 */
export const DEADLINE_MS = 60000;

/** The driver's and the programs' output, shown with E2E_VERBOSE=1. */
export const log = process.env.E2E_VERBOSE ? (s) => process.stderr.write(s) : () => {};

/** The page's unit factors (src/lib/units.ts). */
export const { M_PER_IN, N_PER_LBF, PA_PER_PSI, N_PER_M_PER_LBF_PER_IN } = units;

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

/** WebKitWebDriver ended before it answered, e.g. because another program took its port first. */
class DriverExited extends Error {}

async function waitForStatus(url, child, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  const exited = () => child.exitCode !== null || child.signalCode !== null;
  while (Date.now() < deadline) {
    if (exited()) throw new DriverExited(`WebKitWebDriver exited with ${child.exitCode ?? child.signalCode}`);
    try {
      const r = await fetch(url + "/status");
      // Only our own driver's answer counts.
      if (r.ok && !exited()) return;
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
  // The port is free when it is chosen, yet a suite beside this one may take it before the
  // driver binds it: a driver that ends before it answers is started again on another port.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startSession(binary, args);
    } catch (e) {
      if (!(e instanceof DriverExited) || attempt === 3) throw e;
      // Said also in a passing run (ui/e2e/run.sh counts it): a restart a run needs is worth knowing.
      process.stderr.write(`[e2e] ${e.message} before it answered; starting it again\n`);
    }
  }
}

async function startSession(binary, args) {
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
    await waitForStatus(url, child, DEADLINE_MS);
    const caps = new Capabilities();
    caps.set("webkitgtk:browserOptions", { binary, args });
    driver = await WebDriver.createSession(new Executor(new HttpClient(url)), caps);
    // A script that waits for the page (frames drawn, say) has as long as every other wait here:
    // on a loaded machine the window may take more than WebDriver's own 30 s to paint.
    await driver.manage().setTimeouts({ script: DEADLINE_MS });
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

/**
 * Starts `devserver` on a free port with a fresh data home of its own below `dataHome`;
 * `address` resolves with its address.
 */
export function startDevserver(devserver, dataHome) {
  const home = join(dataHome, "devserver");
  mkdirSync(home, { recursive: true });
  const child = spawn(devserver, ["--port", "0"], {
    env: { ...process.env, XDG_DATA_HOME: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const address = new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`the devserver printed no address: ${seen}`)), DEADLINE_MS);
    child.stdout.on("data", (d) => {
      seen += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)/.exec(seen);
      if (m) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${m[1]}`);
      }
    });
    child.stderr.on("data", (d) => log(`[devserver] ${d}`));
    child.once("exit", (code) => reject(new Error(`the devserver exited with ${code}: ${seen}`)));
  });
  return { address, end: () => endProcess(child), home };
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

export async function waitFor(what, probe, timeoutMs = DEADLINE_MS) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    let v;
    try {
      v = await probe();
    } catch (e) {
      // The driver finds its elements in steps, so one that a render removes in between comes
      // back stale: the page is still changing, and the state waited for is not there yet.
      if (!(e instanceof error.StaleElementReferenceError)) throw e;
    }
    if (v) return v;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Waits until the page has started: the content shows a screen, not the loading line. */
export const pageReady = (driver) =>
  waitFor("the page to be ready", () =>
    driver.executeScript(`
      const c = document.querySelector(".app > .content");
      return !!c && c.children.length > 0 && !c.querySelector(":scope > .loading");`),
  );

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

/** A work directory (workDir) whose "data" is the data home of this run only, which the window inherits. */
export function workWithDataHome(prefix) {
  const work = workDir(prefix);
  process.env.XDG_DATA_HOME = join(work, "data");
  mkdirSync(process.env.XDG_DATA_HOME, { recursive: true });
  return work;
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
  // A failure comes back in the thrown error, not on this script's standard error.
  return execFileSync("sqlite3", ["-batch", "-noheader", db, statement], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim();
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

/**
 * Moves the pointer onto `element`, then clicks it, as a user's hand does. A plain element click
 * presses without a move: when the page has scrolled under the resting pointer, WebKit may have
 * given the mouse to whatever the pointer now rests on (a number field's spin buttons keep it
 * while hovered), and that control, not `element`, would get the click.
 */
export async function pointAndClick(driver, element) {
  // Into view first, as an element click would scroll it, and still in view once that is drawn.
  // A scroll made by a script (the caller's, this one's, or the page's own on a focus) is drawn
  // before the pointer moves. On a loaded machine the window undid a scroll not yet drawn when
  // the pointer came, putting the page back where it had last drawn it, and the click aimed at a
  // button just scrolled into view landed on what lay there before. And a drawing may scroll
  // the page itself: WebKit reveals a field focused just before (the first field of an editor
  // just opened) in the next drawing, which could take a button scrolled into view after the
  // focus out of view again before the pointer came.
  const inView = `const r = arguments[0].getBoundingClientRect(), x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    const inView = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;`;
  await waitFor("the element in view, drawn", async () => {
    await driver.executeScript(`${inView} if (!inView) arguments[0].scrollIntoView({ block: "end", inline: "nearest" });`, element);
    await framesDrawn(driver);
    return driver.executeScript(`${inView} return inView;`, element);
  });
  await driver.actions({ async: true }).move({ origin: element }).click().perform();
}

/**
 * Replaces the text of a field as a user does: selects it all, then types over it, so the page
 * sees each key as an input event. WebDriver's clear() empties a field without one: the page
 * never learns of it, and the field's next drawing puts the old text back.
 */
export async function retype(element, text) {
  // Two calls: WebKitWebDriver types nothing after a chord in the same call.
  await element.sendKeys(Key.chord(Key.CONTROL, "a"));
  await element.sendKeys(text === "" ? Key.BACK_SPACE : String(text));
}

/**
 * The control that has the focus, by its name as a user hears it: its aria-label, else its
 * label's text, else its own text; "the body" when no control has it.
 */
export function focusedName(driver) {
  return driver.executeScript(`
    const a = document.activeElement;
    if (!a || a === document.body) return "the body";
    return (a.getAttribute("aria-label") || (a.labels && a.labels.length ? a.labels[0].textContent : "") || a.textContent).trim();`);
}

/**
 * A number field that a refused action names, as the tuner meets it: the reason it tells under
 * itself (`reason`: the text of the element of its own box that its `aria-describedby` names, null
 * when it tells none; `tied`: whether it names one), and where the field, its label and its reason
 * are cut from view, by the window or by a box around them that clips or scrolls (`cut`, each
 * entry led by "field", "label" or "reason"; empty when all three are whole in view). `edge`: how far the three together lie from the view's nearer edge,
 * about 0 when the page scrolled no further than it took to bring them in.
 */
export function refusedField(driver, input) {
  return driver.executeScript(
    `const input = arguments[0];
     const reason = input.parentElement.querySelector(":scope > .field-reason");
     const tied = !!reason && (input.getAttribute("aria-describedby") ?? "").split(" ").includes(reason.id);
     const label = input.labels && input.labels.length ? input.labels[0] : null;
     let view = { top: 0, bottom: innerHeight, left: 0, right: innerWidth };
     for (let box = input.parentElement; box; box = box.parentElement) {
       const style = getComputedStyle(box);
       if (style.overflowX === "visible" && style.overflowY === "visible") continue;
       if (box === document.documentElement || box === document.body) continue;
       const b = box.getBoundingClientRect();
       const top = b.top + box.clientTop, left = b.left + box.clientLeft;
       view = {
         top: Math.max(view.top, top),
         bottom: Math.min(view.bottom, top + box.clientHeight),
         left: Math.max(view.left, left),
         right: Math.min(view.right, left + box.clientWidth),
       };
     }
     const cut = (el) => {
       if (!el) return ["not shown"];
       const r = el.getBoundingClientRect();
       const out = [];
       if (r.height === 0) out.push("not drawn");
       if (r.top < view.top - 1 || r.bottom > view.bottom + 1) out.push("rows " + JSON.stringify([r.top, r.bottom]) + " outside " + JSON.stringify([view.top, view.bottom]));
       if (r.left < view.left - 1 || r.right > view.right + 1) out.push("columns " + JSON.stringify([r.left, r.right]) + " outside " + JSON.stringify([view.left, view.right]));
       return out;
     };
     const rects = [input, label, reason].filter((e) => e).map((e) => e.getBoundingClientRect());
     const top = Math.min(...rects.map((r) => r.top)), bottom = Math.max(...rects.map((r) => r.bottom));
     return {
       reason: reason ? reason.textContent : null,
       tied,
       cut: [
         ...cut(input).map((c) => "field: " + c),
         ...(label ? cut(label) : []).map((c) => "label: " + c),
         ...(reason ? cut(reason) : ["not shown"]).map((c) => "reason: " + c),
       ],
       edge: Math.round(Math.min(Math.abs(top - view.top), Math.abs(view.bottom - bottom))),
     };`,
    input,
  );
}

/** Gives the control the focus from the keyboard: the focus on the control before it, then Tab. */
export async function tabTo(driver, el) {
  const first = await driver.executeScript(
    `const el = arguments[0];
     el.scrollIntoView({ block: "center" });
     const all = Array.from(document.querySelectorAll("button, input, select, textarea, [tabindex]")).filter((c) => c.tabIndex >= 0 && !c.disabled && c.checkVisibility());
     const before = all[all.indexOf(el) - 1];
     (before ?? el).focus();
     return !before;`,
    el,
  );
  if (!first) await driver.actions({ async: true }).sendKeys(Key.TAB).perform();
  await waitFor("the control focused", () => driver.executeScript("return arguments[0] === document.activeElement;", el));
}

export async function clickByText(driver, css, text) {
  for (const b of await driver.findElements(By.css(css))) {
    if ((await b.getText()) === text) return pointAndClick(driver, b);
  }
  throw new Error(`no ${css} labelled ${text}`);
}

export async function screenshot(driver, name) {
  // The window's snapshot is the last composited frame: let two frames paint, then take
  // snapshots until two in a row are the same, so a frame still on its way is not the one kept.
  // A focused field's caret blinks: on a slow machine every other snapshot could catch it, and
  // no two would be the same, so it is hidden while the picture is taken.
  await driver.executeScript(`
    const style = document.createElement("style");
    style.id = "e2e-no-caret";
    style.textContent = "* { caret-color: transparent !important; }";
    (document.head || document.documentElement)?.appendChild(style);`);
  let picture;
  try {
    await framesDrawn(driver);
    let last = await driver.takeScreenshot();
    picture = await waitFor(`a settled picture for ${name}`, async () => {
      const now = await driver.takeScreenshot();
      const same = now === last;
      last = now;
      return same ? now : null;
    });
  } finally {
    await driver.executeScript(`document.getElementById("e2e-no-caret")?.remove();`);
  }
  const file = join(artifacts, name);
  writeFileSync(file, picture, "base64");
  console.log(`  screenshot: ${file}`);
}

/**
 * Resizes the window and waits until the page has its new size and every chart has followed
 * its box (a chart learns of its box's size a frame later, and draws itself in the next). The
 * window's outer size is its inner size here: no window manager draws a frame under Xvfb.
 */
export async function setViewport(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  await waitFor(`a ${width} x ${height} viewport with its charts laid out`, () =>
    driver.executeScript(
      `if (window.innerWidth !== arguments[0] || window.innerHeight !== arguments[1]) return false;
       return Array.from(document.querySelectorAll(".recharts-responsive-container")).every((box) => {
         const chart = box.querySelector(".recharts-wrapper");
         return !chart || Math.abs(chart.getBoundingClientRect().width - box.clientWidth) <= 1;
       });`,
      width,
      height,
    ),
  );
}

/** Resolves once the page has drawn two more frames: whatever was changed before is painted. */
export function framesDrawn(driver) {
  return driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
  );
}

/** Resolves once Date.now() has moved past the millisecond it read when called. */
export async function nextMillisecond() {
  const start = Date.now();
  while (Date.now() === start) await new Promise((resolve) => setImmediate(resolve));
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

/** A colour of the page's theme (a custom property of src/styles.css), as rrggbb. */
export function themeColour(name) {
  const css = readFileSync(join(here, "..", "src", "styles.css"), "utf8");
  const m = new RegExp(`${name}:\\s*#([0-9a-fA-F]{6});`).exec(css);
  if (!m) throw new Error(`no colour ${name} in the style sheet`);
  return m[1].toLowerCase();
}

/** The left edge of the sidebar's entries, where the chosen one has a bar in the accent colour. */
const NAV_BAR_X = 11;

/**
 * The display as a user meets it: real clicks and key presses, and waits for what it shows, all
 * through one e2e/xinput.py kept running (Python is slow to start). Points are "x,y"; each wait
 * rejects once `timeoutMs` has passed without what it waits for.
 */
export function openDisplay(env = process.env) {
  const child = spawn("python3", [join(here, "xinput.py"), "serve"], { env, stdio: ["pipe", "pipe", "inherit"] });
  const waiting = [];
  createInterface({ input: child.stdout }).on("line", (line) => waiting.shift()?.(line));
  child.on("exit", (code) => waiting.splice(0).forEach((answer) => answer(`fail xinput.py ended with ${code}`)));
  const run = (args) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      child.stdin.write(JSON.stringify(args) + "\n");
    });
  const waitFor = async (what, args, timeoutMs = DEADLINE_MS) => {
    const answer = await run([...args, String(timeoutMs / 1000)]);
    if (answer !== "ok") throw new Error(`timed out waiting for ${what}${answer.length > 4 ? `: ${answer.slice(5)}` : ""}`);
  };
  const done = async (args) => {
    const answer = await run(args);
    if (answer !== "ok") throw new Error(`${args[0]} on the display: ${answer}`);
  };
  const colour = (what, at, rrggbb, timeoutMs) => waitFor(what, ["colour", at, rrggbb], timeoutMs);
  return {
    /** Clicks at each point in turn. */
    click: (...at) => done(["click", ...at]),
    /** Presses the named keys (X keysyms: "Tab", "space", "Return", "Escape") in turn. */
    press: (...keys) => done(["press", ...keys]),
    /** Types `text`, then Return once it is drawn. */
    type: (text) => done(["type", text]),
    /** Types `text` (no Return) and waits until the screen has changed and settled again. */
    keys: (what, text, timeoutMs) => waitFor(what, ["keys", text], timeoutMs),
    /** Waits until `n` top-level windows are mapped. */
    windows: (what, n, timeoutMs) => waitFor(what, ["windows", String(n)], timeoutMs),
    /** Waits until the pixel at "x,y" (or one on its row within r: "x,y,r") has the colour rrggbb. */
    colour,
    /** Waits until two pictures of the screen in a row are the same. */
    settled: (what, timeoutMs) => waitFor(what, ["settled"], timeoutMs),
    /**
     * Waits until the sidebar entry at `at` is drawn as the chosen one: the page draws the entry's
     * screen in the same frame (or Loading core… until its start has answered).
     */
    chosen: (what, at, timeoutMs) => colour(what, `${NAV_BAR_X},${at.split(",")[1]}`, themeColour("--accent"), timeoutMs),
    close: () => child.stdin.end(),
  };
}

/** A screenshot of the whole display; answers the file. */
export function shootScreen(name) {
  const file = join(artifacts, name);
  execFileSync("import", ["-window", "root", file]);
  console.log(`  screenshot: ${file}`);
  return file;
}

// ---------- records made through the commands ----------

/** A vehicle with the editor's start values (the page's `newVehicle`) under the given names. */
export function vehicleRecord(id, make, model, year, notes = "") {
  return { ...defaults.newVehicle(), id, make, model, year, notes };
}

/** The page's default shock on a piston as list_pistons answers it: a 12 in coilover, motion ratio 1.5, 250 lbf/in. */
export const { shockFromPiston } = defaults;

/** The velocity axis' tick labels of the curve plot inside `scope` (CSS), left to right. */
export function velocityTickLabels(driver, scope) {
  return driver.executeScript(
    `return Array.from(document.querySelectorAll(arguments[0] + " .recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-label")).map((t) => t.textContent);`,
    scope,
  );
}
