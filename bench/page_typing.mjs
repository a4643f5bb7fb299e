// How quick the Vehicles screen stays as the library grows, in the program's own window under
// WebKitWebDriver: the time from a key pressed in the editor's "Make" to the next frame drawn
// after it, and the time from a click on "Vehicles" to the first frame of the screen, with 10
// and with 1,000 stored vehicles, printed side by side. A figure to watch, not a test: nothing
// here passes or fails on the time. The vehicles are stored through the commands, as the page
// stores them; the window has a fresh data home of its own.
//
//   xvfb-run -a -s "-screen 0 1440x900x24" node bench/page_typing.mjs build/app/shell/quenra [--keys N] [--opens N] [--raw]
//
// --raw prints every sample too. The page's tooling comes from ui/node_modules (`cd ui && npm ci`).

import { rmSync } from "node:fs";
import { mustInvoke, openWindow, pageReady, setViewport, vehicleRecord, waitFor, workWithDataHome } from "../ui/e2e/driver.mjs";

const args = process.argv.slice(2);
const binary = args.find((a) => !a.startsWith("--") && !/^\d+$/.test(a));
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
if (!binary) {
  console.error("usage: node bench/page_typing.mjs path/to/quenra [--keys N] [--opens N]");
  process.exit(2);
}
const KEYS = option("--keys", 60);
const OPENS = option("--opens", 7);
/** Keys typed first and not counted: the page's code is still being compiled then. */
const WARM_UP = 5;
const SIZES = [10, 1000];

process.env.NO_AT_BRIDGE = "1";
process.env.GDK_BACKEND = "x11";
const work = workWithDataHome("page-typing-");

/** The figures of `samples`: median and 90th percentile, in ms with one decimal. */
function figures(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5).toFixed(1), p90: at(0.9).toFixed(1) };
}

// In the page: resolves with the time since `t0` once the frame after now is drawn (a message
// posted from the frame's callback runs after its paint).
const AFTER_NEXT_FRAME = `
  const afterNextFrame = (t0) => new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now() - t0);
    channel.port2.postMessage(null);
  }));`;

/** Stores vehicles until the library holds `count`, each saved by save_vehicle from the page. */
async function fillLibrary(driver, count) {
  const have = (await mustInvoke(driver, "list_vehicles", {})).length;
  const vehicles = Array.from({ length: count - have }, (_, i) => vehicleRecord(`veh-bench-${have + i}`, "Bench", `Truck ${have + i}`, 2000 + (i % 25)));
  const failed = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async () => {
       for (const vehicle of arguments[0]) {
         const r = await fetch("/ipc/save_vehicle", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ vehicle }) });
         if (!r.ok) return "save_vehicle: " + (await r.text());
       }
       return null;
     })().then(done, (e) => done(String(e)));`,
    vehicles,
  );
  if (failed) throw new Error(failed);
}

/** Another screen, then "Vehicles": the time from the click to the frame that shows the list. */
async function openTimes(driver, count) {
  const times = [];
  for (let i = 0; i < OPENS; i++) {
    await driver.executeScript(`Array.from(document.querySelectorAll(".sidebar nav button")).find((b) => b.textContent === "Run History").click();`);
    await waitFor("the Run History", () => driver.executeScript(`return !document.querySelector(".vehicle-library");`));
    times.push(
      await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         ${AFTER_NEXT_FRAME}
         const t0 = performance.now();
         Array.from(document.querySelectorAll(".sidebar nav button")).find((b) => b.textContent === "Vehicles").click();
         afterNextFrame(t0).then((ms) => done(document.querySelectorAll(".vl-list tr.vl-row").length === arguments[0] ? ms : -1));`,
        count,
      ),
    );
    if (times[times.length - 1] < 0) throw new Error(`the list did not show ${count} vehicles`);
  }
  return times;
}

/** Keys typed into "Make" of a new vehicle, one at a time: each from its keydown to the frame after it. */
async function keyTimes(driver) {
  await driver.executeScript(`Array.from(document.querySelectorAll(".vl-head button")).find((b) => b.textContent === "+ New vehicle").click();`);
  const make = await waitFor("the editor's Make", () =>
    driver.executeScript(`
      const label = Array.from(document.querySelectorAll(".vl-editor label")).find((l) => l.textContent === "Make");
      return label ? document.getElementById(label.htmlFor) : null;`),
  );
  // Each key: [its handling done (the page's own work), the frame after it drawn], from its keydown.
  await driver.executeScript(
    `${AFTER_NEXT_FRAME}
     window.benchKeys = [];
     arguments[0].addEventListener("keydown", (e) => {
       const t0 = e.timeStamp;
       const channel = new MessageChannel();
       channel.port1.onmessage = () => {
         const handled = performance.now() - t0;
         afterNextFrame(t0).then((drawn) => window.benchKeys.push([handled, drawn]));
       };
       channel.port2.postMessage(null);
     }, { capture: true });`,
    make,
  );
  const letters = "abcdefghijklmnopqrstuvwxyz";
  for (let i = 0; i < WARM_UP + KEYS; i++) {
    await make.sendKeys(letters[i % letters.length]);
    await waitFor("the key's frame", () => driver.executeScript("return window.benchKeys.length === arguments[0];", i + 1));
  }
  const times = (await driver.executeScript("return window.benchKeys;")).slice(WARM_UP);
  await driver.executeScript(`Array.from(document.querySelectorAll(".vl-editor button")).find((b) => b.textContent === "Cancel").click();`);
  return times;
}

const { driver, stop } = await openWindow(binary);
const rows = [];
const raw = args.includes("--raw") ? (what, t) => console.log(`page_typing: ${what}: ${t.map((x) => Math.round(x)).join(" ")}`) : () => {};
try {
  await setViewport(driver, 1440, 900);
  await pageReady(driver);
  for (const count of SIZES) {
    await fillLibrary(driver, count);
    // A new start lists them all.
    await driver.navigate().refresh();
    await pageReady(driver);
    const opens = await openTimes(driver, count);
    const keys = await keyTimes(driver);
    const handled = keys.map(([ms]) => ms);
    const drawn = keys.map(([, ms]) => ms);
    raw(`${count} vehicles, opened`, opens);
    raw(`${count} vehicles, keys handled`, handled);
    raw(`${count} vehicles, keys to the next frame`, drawn);
    rows.push({ count, handled: figures(handled), drawn: figures(drawn), open: figures(opens) });
  }
} finally {
  await stop();
  rmSync(work, { recursive: true, force: true });
}

console.log(`page_typing: ${KEYS} keys in Make, ${OPENS} openings of the screen; ms, median / 90th percentile`);
const table = [["vehicles", "keystroke to next frame", "keystroke handled", "Vehicles opened to its frame"]];
for (const { count, handled, drawn, open } of rows) {
  table.push([String(count), ...[drawn, handled, open].map((f) => `${f.median} / ${f.p90}`)]);
}
for (const line of table) console.log(`page_typing: ${line.map((cell, i) => cell.padStart(table[0][i].length)).join("   ")}`);
