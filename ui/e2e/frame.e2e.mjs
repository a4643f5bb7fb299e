// End-to-end checks of the page frame in the program's own window, driven through
// WebKitWebDriver. Run by run.sh, which provides the display and a fresh data home.
//
//   node e2e/frame.e2e.mjs <path to quenra> [<path to quenra-devserver>]
//
// With the devserver given, the same page is also checked in a plain WebKit
// browser against it, where the command layer goes over fetch('/ipc/...').

import {
  BROWSER,
  assert,
  assertEqual,
  clickByText,
  createChecks,
  findDatabase,
  framesDrawn,
  invoke,
  mustInvoke,
  openWindow,
  screenshot,
  sql,
  startDevserver,
  waitFor,
} from "./driver.mjs";

const binary = process.argv[2];
const devserver = process.argv[3];
if (!binary) {
  console.error("usage: node e2e/frame.e2e.mjs <path to quenra> [<path to quenra-devserver>]");
  process.exit(2);
}
const dataHome = process.env.XDG_DATA_HOME;
if (!dataHome) {
  console.error("e2e: XDG_DATA_HOME must point at a fresh directory");
  process.exit(2);
}

const NAV_LABELS = ["Valving Session", "Vehicles", "Shocks & Pistons", "Stack Builder", "Run History"];
const BUILTIN_PISTONS = ["fox-2.0", "fox-2.5-hf", "fox-3.0", "king-2.5", "king-3.0", "king-3.5"];

/** What the frame shows right now, read in one script so it is one consistent moment. */
function frameState(driver) {
  return driver.executeScript(`
    const q = (s) => document.querySelector(s);
    const all = (s) => Array.from(document.querySelectorAll(s));
    const content = q(".app > .content");
    return {
      brand: q(".sidebar .brand") ? q(".sidebar .brand").textContent : null,
      brandMark: q(".sidebar .brand .brand-mark") ? q(".sidebar .brand .brand-mark").textContent : null,
      nav: all(".sidebar nav button").map((b) => [b.textContent, b.className]),
      units: all(".sidebar .sidebar-foot .unit-toggle button").map((b) => [b.textContent, b.className]),
      tag: q(".sidebar .sidebar-foot .dyno-tag") ? q(".sidebar .sidebar-foot .dyno-tag").textContent : null,
      loading: content && content.querySelector(":scope > .loading") ? content.querySelector(":scope > .loading").textContent : null,
      contentChildren: content ? content.children.length : -1,
      background: getComputedStyle(document.body).backgroundColor,
      sidebarWidth: q(".sidebar") ? Math.round(q(".sidebar").getBoundingClientRect().width) : 0,
    };
  `);
}

const isReady = (s) => s.loading === null && s.contentChildren > 0;

/**
 * How the Stack Builder draws its piston drop-down beside its gas field: the drop-down's own
 * look, its look focused and disabled, and what of the field's look it does not share.
 */
async function selectLook(driver) {
  await clickByText(driver, ".sidebar nav button", "Stack Builder");
  await waitFor("the Stack Builder's fields", () => driver.executeScript("return !!document.querySelector('.builder-piston select') && !!document.querySelector('.builder .grid3 input')"));
  return driver.executeScript(`
    const select = document.querySelector(".builder-piston select");
    const field = document.querySelector(".builder .grid3 input");
    const keys = ["backgroundColor", "color", "borderTopColor", "borderTopWidth", "borderTopStyle", "borderRadius", "fontSize", "paddingLeft", "height"];
    const look = (e) => { const cs = getComputedStyle(e); return Object.fromEntries(keys.map((k) => [k, k === "height" ? String(Math.round(e.getBoundingClientRect().height)) : cs[k]])); };
    const own = look(select), like = look(field);
    const cs = getComputedStyle(select);
    // [appearance, background, text colour, border colour, an arrow image of the page's own]
    const plain = [cs.appearance || cs.webkitAppearance, cs.backgroundColor, cs.color, cs.borderTopColor, cs.backgroundImage.startsWith('url("data:image/svg+xml')];
    select.focus();
    const focused = getComputedStyle(select).borderTopColor;
    select.blur();
    select.disabled = true;
    const disabled = [getComputedStyle(select).opacity, getComputedStyle(select).cursor];
    field.disabled = true;
    const fieldDisabled = [getComputedStyle(field).opacity, getComputedStyle(field).cursor];
    select.disabled = false;
    field.disabled = false;
    return { plain, focused, disabled, fieldDisabled, unlike: keys.filter((k) => own[k] !== like[k]).map((k) => k + ": " + own[k] + " / " + like[k]) };`);
}

/** The drop-downs are the page's own, in its colours, like its text fields. */
function assertSelectLook(look) {
  assertEqual(
    look.plain,
    ["none", "rgb(24, 28, 35)", "rgb(230, 232, 235)", "rgb(38, 42, 50)", true],
    "the drop-down's appearance, background, text and border colours, and arrow",
  );
  assertEqual(look.unlike, [], "what the drop-down does not share with the text field");
  assertEqual(look.focused, "rgb(255, 106, 43)", "the focused drop-down's border");
  assertEqual(look.disabled, look.fieldDisabled, "a disabled drop-down looks as a disabled field");
  assertEqual(look.disabled, ["0.5", "default"], "a disabled drop-down");
}

// ---------- the checks ----------

const { check, finish } = createChecks();
const { driver, stop } = await openWindow(binary);
let db = null;

try {
  // The first look comes as soon as the session has the window; the start
  // sequence may already be over by then, which the failed-start check below covers.
  const first = await frameState(driver);
  console.log(`  first look: ${first.loading === null ? "frame already ready" : JSON.stringify(first.loading)}`);

  await check("the window shows the frame: brand, five screens, unit toggle and tag", async () => {
    const s = await waitFor("the start sequence to finish", async () => {
      const st = await frameState(driver);
      return isReady(st) ? st : null;
    });
    assertEqual(s.brand, "◈ Quenra", "brand");
    assertEqual(s.brandMark, "◈", "brand mark");
    assertEqual(s.nav.map((n) => n[0]), NAV_LABELS, "navigation labels");
    assertEqual(s.nav.map((n) => n[1]), ["nav active", "nav", "nav", "nav", "nav"], "navigation classes");
    assertEqual(s.units, [["imperial", "u active"], ["metric", "u"]], "unit buttons");
    assertEqual(s.tag, "dyno = ground truth", "tag");
    assertEqual(s.background, "rgb(13, 15, 19)", "page background");
    assertEqual(s.sidebarWidth, 196, "sidebar width");
    await screenshot(driver, "frame.png");
  });

  await check("the start seeded the six built-in pistons and thirty shims in the database", async () => {
    db = await waitFor("quenra.sqlite in the data home", async () => findDatabase(dataHome));
    assertEqual(sql(db, "SELECT id FROM pistons ORDER BY id").split("\n"), BUILTIN_PISTONS, "stored pistons");
    assertEqual(sql(db, "SELECT calibration_state FROM pistons GROUP BY calibration_state"), "theoretical", "calibration states");
    assertEqual(sql(db, "SELECT COUNT(*) FROM shim_inventory"), "30", "inventory rows");
  });

  await check("the page's bridge reaches the back end from the window", async () => {
    const pistons = await mustInvoke(driver, "list_pistons", {});
    assertEqual(pistons.map((p) => p.name), ["Fox 2.0", "Fox 2.5 high-flow", "Fox 3.0", "King 2.5", "King 3.0", "King 3.5"], "pistons by name");
    const failed = await invoke(driver, "get_shock", { vehicleId: "nobody" });
    assert(!failed.ok && typeof failed.error === "string", "a call with a missing key rejects with a text");
    assert(failed.error.startsWith("invalid args `corner` for command `get_shock`"), `error text: ${failed.error}`);
  });

  await check("the unit toggle and the navigation switch", async () => {
    await clickByText(driver, ".unit-toggle button", "metric");
    let s = await frameState(driver);
    assertEqual(s.units, [["imperial", "u"], ["metric", "u active"]], "after choosing metric");
    await clickByText(driver, ".sidebar nav button", "Stack Builder");
    s = await frameState(driver);
    assertEqual(s.nav.map((n) => n[1]), ["nav", "nav", "nav", "nav active", "nav"], "after choosing Stack Builder");
    assert(isReady(s), "a ready page stays ready when the screen changes");
    await screenshot(driver, "frame-metric-builder.png");
    await clickByText(driver, ".unit-toggle button", "imperial");
    await clickByText(driver, ".sidebar nav button", "Valving Session");
    s = await frameState(driver);
    assertEqual(s.units, [["imperial", "u active"], ["metric", "u"]], "back to imperial");
    assertEqual(s.nav[0][1], "nav active", "back to Valving Session");
  });

  await check("drop-downs are drawn in the page's colours like its text fields, with an arrow of the page's own", async () => {
    assertSelectLook(await selectLook(driver));
    await screenshot(driver, "selects-window.png");
    await clickByText(driver, ".sidebar nav button", "Valving Session");
  });

  await check("a failed start stays on Loading core… while the sidebar still works; a good start then shows the frame", async () => {
    assert(db, "no database found");
    // Hide one table the start sequence needs, so seed_defaults fails on this load.
    sql(db, "ALTER TABLE shim_inventory RENAME TO shim_inventory_hidden");
    try {
      await driver.navigate().refresh();
      await waitFor("Loading core…", async () => (await frameState(driver)).loading === "Loading core…");
      // The start sequence sends seed_defaults right after the first drawing, and the back end
      // answers calls in turn: once a call sent after it has answered, so has seed_defaults, and
      // two more frames show whatever the page made of that answer.
      await framesDrawn(driver);
      await mustInvoke(driver, "list_pistons", {});
      await framesDrawn(driver);
      let s = await frameState(driver);
      assertEqual(s.loading, "Loading core…", "content after a failed start");
      await clickByText(driver, ".sidebar nav button", "Run History");
      await clickByText(driver, ".unit-toggle button", "metric");
      s = await frameState(driver);
      assertEqual(s.nav.map((n) => n[1]), ["nav", "nav", "nav", "nav", "nav active"], "navigation while loading");
      assertEqual(s.units, [["imperial", "u"], ["metric", "u active"]], "units while loading");
      assertEqual(s.loading, "Loading core…", "content after clicks while loading");
      await screenshot(driver, "loading.png");
    } finally {
      sql(db, "ALTER TABLE shim_inventory_hidden RENAME TO shim_inventory");
    }
    await driver.navigate().refresh();
    const s = await waitFor("the frame after a good start", async () => {
      const st = await frameState(driver);
      return isReady(st) ? st : null;
    });
    // A reload is a new start: imperial and the first screen again.
    assertEqual(s.units, [["imperial", "u active"], ["metric", "u"]], "units after reload");
    assertEqual(s.nav[0][1], "nav active", "screen after reload");
    assertEqual(sql(db, "SELECT COUNT(*) FROM pistons"), "6", "pistons after a second seeding");
    assertEqual(sql(db, "SELECT COUNT(*) FROM shim_inventory"), "30", "inventory after a second seeding");
  });
} finally {
  await stop();
}

if (devserver) {
  const server = startDevserver(devserver, dataHome);
  let browser = null;
  try {
    await check("in a browser on the devserver the page starts over HTTP and shows the frame", async () => {
      const base = await server.address;
      browser = await openWindow(BROWSER);
      const d = browser.driver;
      await d.manage().window().setRect({ width: 1280, height: 800 });
      await d.get(base + "/");
      const s = await waitFor("the start sequence over HTTP", async () => {
        const st = await frameState(d);
        return isReady(st) ? st : null;
      });
      assertEqual(await d.executeScript("return typeof window.__quenraInvoke"), "undefined", "shell bridge in a browser");
      assertEqual(s.nav.map((n) => n[0]), NAV_LABELS, "navigation labels");
      await clickByText(d, ".unit-toggle button", "metric");
      assertEqual((await frameState(d)).units, [["imperial", "u"], ["metric", "u active"]], "units after the toggle");
      const devDb = findDatabase(server.home);
      assert(devDb, "the devserver made no database");
      assertEqual(sql(devDb, "SELECT COUNT(*) FROM pistons"), "6", "pistons seeded through the devserver");
      await screenshot(d, "devserver.png");
    });
    if (browser) {
      await check("in a browser the drop-downs look as in the window", async () => {
        await browser.driver.manage().window().setRect({ width: 1440, height: 900 });
        assertSelectLook(await selectLook(browser.driver));
        await screenshot(browser.driver, "selects-devserver.png");
      });
    }
  } finally {
    if (browser) await browser.stop();
    await server.end();
  }
}

finish("e2e");
