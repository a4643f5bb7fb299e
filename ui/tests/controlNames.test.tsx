// @vitest-environment jsdom
// Every control of a screen has a name of its own: none lacks one, no two share one, in each
// state that shows more controls (a session through suggest, import and the trace tool; the
// vehicle editor with loads, tubes and the estimator; a Stack Builder with several shims).
// The session's failures are told beside the buttons that started them, and announced; and
// when the focused control goes, the focus goes on where a keyboard user continues.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "../src/App";
import { firstControl, nextRowFirstControlOr, rowControlOr } from "../src/components/focus";
import { makeApi } from "../src/lib/api";
import { measuredZones } from "../src/lib/dynoInput";
import { newVehicle } from "../src/lib/defaults";
import type { Vehicle } from "../src/lib/records";
import { NAV_ITEMS } from "../src/nav";
import { announced, announcedTexts, regions } from "./announced";
import { controlNames, nameProblems } from "./controlNames";
import { mountInPage, never, testPage, type PageStart } from "./pageFixture";
import { PISTON } from "./pistonFixture";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const GRID = [0.0254, 0.127, 0.254];
const curve = (comp: number, reb: number) => ({
  grid: { points_mps: GRID },
  compression_n: GRID.map(() => comp),
  rebound_n: GRID.map(() => reb),
  zones: measuredZones(),
});
const FACE = { od_m: 0.0569, id_m: 0.0127, thickness_m: 0.000305, count: 2, role: "face" };
const STACK = {
  id: "suggested",
  compression: { shims: [FACE, FACE] },
  rebound: { shims: [FACE] },
  bleed_area_m2: 4e-7,
  gas_pressure_pa: 1e6,
  crossover_gap_m: 0,
};
const SUGGESTION = { stack: STACK, predicted: curve(1000, 2000), rms_n: 40, worst_regions: [] };
const TARGET = {
  sprung_kg: 400,
  wheel_rate_n_per_m: 30000,
  natural_freq_hz: 1.2,
  static_shock_sag_m: 0.05,
  ride_height_m: 0.25,
  shaft_damping_comp: 2000,
  shaft_damping_rebound: 4000,
  spring_fit: "Ok",
  target_curve: curve(900, 1900),
};
const CORRECTION = {
  measured: curve(850, 2240),
  target: curve(900, 1900),
  predicted_before: curve(1000, 2000),
  calibration_state: "partially_calibrated",
  calibration_relative_residual: 0.1,
  advice: {
    on_target: false,
    findings: [
      { zone: "LowSpeedComp", direction: "Under", recommendation: "Add low-speed compression." },
      { zone: "LowSpeedRebound", direction: "Over", recommendation: "Less rebound." },
    ],
  },
  suggestion: SUGGESTION,
};

const vehicle = (id: string, make: string, model: string, year: number | null): Vehicle => ({ ...newVehicle(), id, make, model, year });
// Two rows that read the same, as a user may make them.
const VEHICLES = [vehicle("v1", "Toyota", "Tacoma", 2020), vehicle("v2", "Ford", "Raptor", 2021), vehicle("v3", "Ford", "Raptor", 2021)];

/**
 * A page on `screen` whose back end answers every command at once (an import as `importAnswer`
 * says); its vehicles are VEHICLES, less those deleted, as `storedIds` tells.
 */
function mountApp(start: PageStart, importAnswer: () => Promise<unknown> = () => Promise.resolve(CORRECTION)) {
  let stored = VEHICLES;
  const answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {
    compute_target: () => Promise.resolve(TARGET),
    suggest: () => Promise.resolve(SUGGESTION),
    get_shock: () => Promise.resolve(null),
    import_run_and_correct: importAnswer,
    list_pistons: () => Promise.resolve([PISTON]),
    list_runs: () => Promise.resolve([]),
    list_vehicles: () => Promise.resolve(stored),
    save_vehicle: () => Promise.resolve(null),
    save_shock: () => Promise.resolve(null),
    delete_vehicle: (args) => {
      stored = stored.filter((v) => v.id !== args.id);
      return Promise.resolve(null);
    },
  };
  const api = makeApi((command, args = {}) => (answers[command] ?? never)(args) as never);
  mountInPage(<App />, testPage({ ready: true, pistons: [PISTON], vehicles: VEHICLES, selectedVehicleId: "v1", ...start }, api));
  return { storedIds: () => stored.map((v) => v.id) };
}

/**
 * Chooses a picture in the open trace tool. jsdom decodes no images: a picture whose source is
 * set loads at once, as a real one does a moment later.
 */
async function showPicture() {
  URL.createObjectURL = () => "blob:quenra://app/picture";
  URL.revokeObjectURL = () => {};
  vi.stubGlobal(
    "Image",
    class {
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      set src(_url: string) {
        queueMicrotask(() => this.onload?.());
      }
    },
  );
  const input = document.querySelector<HTMLInputElement>(".trace-tool input[type=file]")!;
  await act(async () => void fireEvent.change(input, { target: { files: [new File(["png"], "plot.png", { type: "image/png" })] } }));
  await waitFor(() => expect(document.querySelector(".trace-canvas")).not.toBeNull());
}

const problems = () => nameProblems(controlNames(document.body));
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const click = (name: string) => fireEvent.click(button(name));

describe("control names", () => {
  it.each(NAV_ITEMS.map((n) => [n.id]))("on %s as it opens, each control has a name of its own", (id) => {
    mountApp({ screen: id });
    expect(controlNames(document.body).length).toBeGreaterThan(7);
    expect(problems()).toEqual([]);
  });

  it("in a session through suggest, two imports and the trace tool", async () => {
    mountApp({ screen: "session" });
    await waitFor(() => expect(button("Suggest stack").disabled).toBe(false));
    click("Suggest stack");
    await waitFor(() => expect(button("Simulate run (demo)").disabled).toBe(false));
    click("Simulate run (demo)");
    await screen.findByText("Add low-speed compression.");
    await waitFor(() => expect(button("Simulate run (demo)").disabled).toBe(false));
    click("Simulate run (demo)");
    await screen.findByText("run 2 rms (lbf)");
    expect(problems()).toEqual([]);
    await waitFor(() => expect(button("Trace from image…").disabled).toBe(false));
    click("Trace from image…");
    expect(button("Choose image…")).toBeTruthy();
    expect(problems()).toEqual([]);
  });

  it("in the vehicle editor with loads, tubes on both axles, the estimator and both motion-ratio modes", async () => {
    mountApp({ screen: "vehicles" });
    click("+ New vehicle");
    click("Guided unsprung estimator…");
    for (let i = 0; i < 3; i++) click("+ item");
    for (const axle of ["front", "rear"]) for (let i = 0; i < 2; i++) click(`+ tube (${axle})`);
    expect(problems()).toEqual([]);
    fireEvent.change(screen.getByRole("combobox", { name: "front motion ratio: direct or from angle" }), { target: { value: "angle" } });
    expect(screen.getByRole("spinbutton", { name: "front mount angle (deg)" })).toBeTruthy();
    expect(screen.getByRole("spinbutton", { name: "rear motion ratio" })).toBeTruthy();
    expect(problems()).toEqual([]);
    // The rows that read the same are told apart by their place; the visible texts stay.
    expect(screen.getAllByText("edit").map((b) => b.getAttribute("aria-label"))).toEqual([
      "edit Toyota Tacoma 2020",
      "edit Ford Raptor 2021 (1 of 2)",
      "edit Ford Raptor 2021 (2 of 2)",
    ]);
    expect(screen.getAllByText("✕").map((b) => b.getAttribute("aria-label"))).toEqual([
      "remove load 1",
      "remove load 2",
      "remove load 3",
      "remove front tube 1",
      "remove front tube 2",
      "remove rear tube 1",
      "remove rear tube 2",
    ]);
    expect(screen.getByRole("combobox", { name: "rear tube 2 side, comp or reb" })).toBeTruthy();
    expect(screen.getByRole("spinbutton", { name: "front tube 1 open from (frac)" })).toBeTruthy();
    for (const axle of ["front", "rear"]) {
      for (const name of ["piston", "shocks / corner"]) expect(screen.getByRole("combobox", { name: `${axle} ${name}` })).toBeTruthy();
      for (const name of ["spring (lbf/in)", "stroke (in)"]) expect(screen.getByRole("spinbutton", { name: `${axle} ${name}` })).toBeTruthy();
    }
  });

  it("in a Stack Builder with shims added on both sides, each field named by its side and line", () => {
    mountApp({ screen: "builder" });
    click("+ shim (compression)");
    click("+ shim (compression)");
    click("+ shim (rebound)");
    expect(problems()).toEqual([]);
    const od = screen.getAllByRole("spinbutton", { name: /^(compression|rebound) shim \d+ OD$/ }).map((f) => f.getAttribute("aria-label"));
    expect(od).toEqual(["compression", "compression", "compression", "compression", "rebound", "rebound", "rebound"].map((side, i) => `${side} shim ${i < 4 ? i + 1 : i - 3} OD`));
    expect(screen.getByRole("combobox", { name: "rebound shim 3 role" })).toBeTruthy();
    expect(screen.getByRole("spinbutton", { name: "compression shim 2 thk" })).toBeTruthy();
    expect(screen.getByRole("spinbutton", { name: "rebound shim 1 count" })).toBeTruthy();
    // The visible texts are the Part's: "+ shim" and "✕".
    expect(button("+ shim (rebound)").textContent).toBe("+ shim");
    expect(button("remove compression shim 4").textContent).toBe("✕");
  });
});

describe("pressed and current", () => {
  it("the unit toggle and the corner pills say which is pressed, the sidebar which screen is current", async () => {
    mountApp({ screen: "session", selectedCorner: "RearLeft" });
    const pressed = (group: string) =>
      Array.from(screen.getByRole("group", { name: group }).querySelectorAll("button")).map((b) => [b.textContent, b.getAttribute("aria-pressed")]);
    expect(pressed("Units")).toEqual([
      ["imperial", "true"],
      ["metric", "false"],
    ]);
    expect(pressed("Corner")).toEqual([
      ["FL", "false"],
      ["FR", "false"],
      ["RL", "true"],
      ["RR", "false"],
    ]);
    click("FR");
    click("metric");
    expect(pressed("Corner").map(([, p]) => p)).toEqual(["false", "true", "false", "false"]);
    expect(pressed("Units").map(([, p]) => p)).toEqual(["false", "true"]);
    const current = () =>
      Array.from(screen.getByRole("navigation", { name: "Screens" }).querySelectorAll("button"))
        .filter((b) => b.getAttribute("aria-current") === "page")
        .map((b) => b.textContent);
    expect(current()).toEqual(["Valving Session"]);
    click("Run History");
    expect(current()).toEqual(["Run History"]);
  });
});

describe("a refused import or suggest", () => {
  const REFUSAL = "measured curve has no force at any velocity";
  // jsdom lays nothing out: what is brought into view is what was asked to scroll into view.
  const scrolled: Element[] = [];
  const original = Element.prototype.scrollIntoView;
  const watchScrolls = () => {
    scrolled.length = 0;
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
  };
  afterEach(() => {
    Element.prototype.scrollIntoView = original;
  });

  async function sessionWithCorrection(importAnswers: Array<() => Promise<unknown>>) {
    watchScrolls();
    mountApp({ screen: "session" }, () => importAnswers.shift()!());
    await waitFor(() => expect(button("Suggest stack").disabled).toBe(false));
    click("Suggest stack");
    await waitFor(() => expect(button("Simulate run (demo)").disabled).toBe(false));
  }

  it("is announced at the import panel, in a region there before it, brought into view; the previous correction stays under it", async () => {
    await sessionWithCorrection([() => Promise.resolve(CORRECTION), () => Promise.reject(REFUSAL), () => Promise.reject(REFUSAL)]);
    click("Simulate run (demo)");
    await screen.findByText("Add low-speed compression.");
    expect(announcedTexts()).toEqual([]);
    const before = regions();

    // A pasted run of no force, as a tuner might paste by mistake.
    await waitFor(() => expect(button("Simulate run (demo)").disabled).toBe(false));
    fireEvent.change(screen.getByRole("textbox", { name: "pasted rows: velocity_ips, comp_lbf, reb_lbf" }), {
      target: { value: "1, 0, 0\n10, 0, 0" },
    });
    click("Import & correct");
    await waitFor(() => expect(announcedTexts()).toEqual([REFUSAL]));
    const { region, shown } = announced();
    expect(before).toContain(region);
    expect(shown.className).toBe("import-failure");
    expect(region.closest(".dyno-import-panel")).not.toBeNull();
    expect(scrolled).toEqual([shown]);
    // One announcement: the error panel at the top shows the text too, outside every live region.
    const top = document.querySelector(".session-error")!;
    expect([top.textContent, top.closest("[role]")]).toEqual([REFUSAL, null]);
    // The earlier run's correction and convergence stay, below the failure.
    const correction = document.querySelector(".correction-panel")!;
    expect(correction.textContent).toContain("Add low-speed compression.");
    expect(region.compareDocumentPosition(correction) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.getByText("run 1 rms (lbf)")).toBeTruthy();
    expect(screen.queryByText("run 2 rms (lbf)")).toBeNull();

    // The same refusal again is a new announcement: a new node in the same region, brought into view again.
    await waitFor(() => expect(button("Import & correct").disabled).toBe(false));
    click("Import & correct");
    await waitFor(() => expect(scrolled).toHaveLength(2));
    const again = announced();
    expect([again.region, again.shown.textContent, scrolled[1]]).toEqual([region, REFUSAL, again.shown]);
    expect(again.shown).not.toBe(shown);
  });

  it("a simulated run refused is told the same way", async () => {
    await sessionWithCorrection([() => Promise.reject("piston fox-9 not found")]);
    click("Simulate run (demo)");
    await waitFor(() => expect(announcedTexts()).toEqual(["piston fox-9 not found"]));
    const { region, shown } = announced();
    expect([region.closest(".dyno-import-panel") !== null, scrolled]).toEqual([true, [shown]]);
  });

  it("too few pasted rows are told under the import buttons, and again at each try", async () => {
    await sessionWithCorrection([]);
    fireEvent.change(screen.getByRole("textbox", { name: "pasted rows: velocity_ips, comp_lbf, reb_lbf" }), { target: { value: "1, 2, 3" } });
    const before = regions();
    click("Import & correct");
    const first = announced();
    expect([first.shown.textContent, first.shown.className, before.includes(first.region)]).toEqual([
      "Paste at least two rows of three numbers: velocity_ips, comp_lbf, reb_lbf.",
      "error-line paste-message",
      true,
    ]);
    expect(first.region.previousElementSibling?.contains(button("Import & correct"))).toBe(true);
    click("Import & correct");
    const second = announced();
    expect([second.region, second.shown === first.shown, scrolled]).toEqual([first.region, false, [first.shown, second.shown]]);
  });

  it("a trace that cannot be built is told in the tool, just over its Build button, and again at each try", async () => {
    await sessionWithCorrection([]);
    click("Trace from image…");
    await showPicture();
    const before = regions();
    click("Build curve → import & correct");
    const first = announced();
    expect([first.shown.className, before.includes(first.region), scrolled]).toEqual(["trace-message", true, [first.shown]]);
    expect(first.shown.textContent).not.toBe("");
    expect(first.region.nextElementSibling).toBe(button("Build curve → import & correct"));
    click("Build curve → import & correct");
    const second = announced();
    expect([second.region, second.shown === first.shown, second.shown.textContent]).toEqual([first.region, false, first.shown.textContent]);
  });

  it.each([
    ["a refused suggest", "suggest", "vehicle not found"],
    ["a refused target", "compute_target", "no shock setup for FrontLeft"],
  ])("%s is announced in the error panel just under the pills and Suggest, brought into view; a suggestion stays", async (_what, failing, refusal) => {
    watchScrolls();
    const suggestAnswers: Array<() => Promise<unknown>> = [() => Promise.resolve(SUGGESTION), () => Promise.reject(refusal)];
    const targetAnswers: Array<() => Promise<unknown>> = [() => Promise.resolve(TARGET), () => Promise.reject(refusal), () => Promise.reject(refusal)];
    const api = makeApi(
      (command) =>
        ((
          {
            compute_target: () => (failing === "compute_target" ? targetAnswers.shift()!() : Promise.resolve(TARGET)),
            suggest: () => suggestAnswers.shift()!(),
          } as Record<string, () => Promise<unknown>>
        )[command] ?? never)() as never,
    );
    mountInPage(<App />, testPage({ ready: true, screen: "session", pistons: [PISTON], vehicles: VEHICLES, selectedVehicleId: "v1" }, api));
    await waitFor(() => expect(button("Suggest stack").disabled).toBe(false));
    click("Suggest stack");
    await screen.findByText("Suggested stack (buildable)");
    await waitFor(() => expect(button("Suggest stack").disabled).toBe(false));
    const before = regions();
    await act(async () => click(failing === "suggest" ? "Suggest stack" : "RR"));
    await waitFor(() => expect(announcedTexts()).toEqual([refusal]));
    const { region, shown } = announced();
    expect([shown.className, scrolled, before.includes(region)]).toEqual(["panel session-error", [shown], true]);
    expect(region.previousElementSibling?.contains(button("Suggest stack"))).toBe(true);
    expect(region.previousElementSibling?.contains(button("RR"))).toBe(true);
    if (failing === "suggest") expect(screen.getByText("Suggested stack (buildable)")).toBeTruthy();
    else {
      // The same refusal for another corner is announced again.
      await act(async () => click("RL"));
      await waitFor(() => expect(scrolled).toHaveLength(2));
      expect(announced().shown).not.toBe(shown);
    }
    expect(document.querySelector(".import-failure")).toBeNull();
  });
});

describe("where the focus goes when the focused control goes", () => {
  /** Presses the button as a keyboard user does: it has the focus, then Enter clicks it. */
  const press = async (name: string) => {
    const b = button(name);
    b.focus();
    await act(async () => void fireEvent.click(b));
  };
  const focused = () => {
    const a = document.activeElement as HTMLElement | null;
    return a === null || a === document.body ? "the body" : a.getAttribute("aria-label") || a.textContent || (a as HTMLInputElement).labels?.[0]?.textContent;
  };

  it("the editor closed, to the vehicle's row or + New vehicle", async () => {
    mountApp({ screen: "vehicles" });
    await press("+ New vehicle");
    await press("Cancel");
    expect(focused()).toBe("+ New vehicle");
    await press("edit Ford Raptor 2021 (1 of 2)");
    await screen.findByRole("button", { name: "Save vehicle" });
    await press("Cancel");
    expect(focused()).toBe("edit Ford Raptor 2021 (1 of 2)");
    await press("edit Ford Raptor 2021 (2 of 2)");
    await screen.findByRole("button", { name: "Save vehicle" });
    await press("Save vehicle");
    await waitFor(() => expect(screen.queryByRole("button", { name: "Save vehicle" })).toBeNull());
    await waitFor(() => expect(focused()).toBe("edit Ford Raptor 2021 (2 of 2)"));
    // A new vehicle saved is in the list as its refresh answers it; this back end lists only VEHICLES.
    await press("+ New vehicle");
    await press("Save vehicle");
    await waitFor(() => expect(focused()).toBe("+ New vehicle"));
  });

  it("a vehicle deleted, to the next row's edit, else the row before's once the last went, else + New vehicle; never to a del", async () => {
    const page = mountApp({ screen: "vehicles" });
    await press("delete Toyota Tacoma 2020");
    await waitFor(() => expect(focused()).toBe("edit Ford Raptor 2021 (1 of 2)"));
    expect(page.storedIds()).toEqual(["v2", "v3"]);
    await press("delete Ford Raptor 2021 (2 of 2)");
    // One Ford Raptor is left: its row's buttons no longer count it among two.
    await waitFor(() => expect(focused()).toBe("edit Ford Raptor 2021"));
    await press("delete Ford Raptor 2021");
    await waitFor(() => expect(focused()).toBe("+ New vehicle"));
    expect(page.storedIds()).toEqual([]);
  });

  it("Enter twice on the first row's del deletes that one vehicle: the second Enter opens the next in the editor", async () => {
    const page = mountApp({ screen: "vehicles" });
    await press("delete Toyota Tacoma 2020");
    await waitFor(() => expect(focused()).toBe("edit Ford Raptor 2021 (1 of 2)"));
    // Enter again, on whatever has the focus now.
    const again = document.activeElement as HTMLElement;
    await act(async () => void fireEvent.click(again));
    await screen.findByRole("button", { name: "Save vehicle" });
    expect(page.storedIds()).toEqual(["v2", "v3"]);
    expect(screen.getAllByRole("button", { name: /^delete / }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "delete Ford Raptor 2021 (1 of 2)",
      "delete Ford Raptor 2021 (2 of 2)",
    ]);
  });

  it("no moved focus lands on a control that removes stored data: the helpers pass over one marked so", () => {
    document.body.innerHTML = `
      <div id="list">
        <div class="row"><button data-removes-stored>del a</button><button>edit a</button></div>
        <div class="row"><button data-removes-stored>del b</button></div>
      </div>
      <button id="add">+ add</button>`;
    const list = document.getElementById("list");
    const add = document.getElementById("add");
    const text = (el: Element | null) => el?.textContent ?? null;
    expect(text(firstControl(list))).toBe("edit a");
    expect(text(nextRowFirstControlOr(list, ".row", 0, add))).toBe("edit a");
    // A row with nothing else, and no row at all: the fallback.
    expect(text(nextRowFirstControlOr(list, ".row", 1, add))).toBe("+ add");
    expect(text(nextRowFirstControlOr(list, ".none", 0, add))).toBe("+ add");
    // Past the last row: the row before.
    expect(text(nextRowFirstControlOr(list, ".row", 5, add))).toBe("+ add");
    expect(text(nextRowFirstControlOr(list, ".row:first-child", 3, add))).toBe("edit a");
    // Asked for a removing control by its selector, the row helper gives the fallback.
    expect(text(rowControlOr(list, "[data-removes-stored]", 1, add))).toBe("+ add");
    expect(text(rowControlOr(list, ".row button:last-child", 0, add))).toBe("edit a");
  });

  it("a load or tube row removed, to the next row's ✕, or its + button after the last; the estimator opened and closed", async () => {
    mountApp({ screen: "vehicles" });
    await press("+ New vehicle");
    for (let i = 0; i < 3; i++) await press("+ item");
    await press("remove load 2");
    expect(focused()).toBe("remove load 2");
    await press("remove load 2");
    expect(focused()).toBe("+ item");
    for (let i = 0; i < 2; i++) await press("+ tube (rear)");
    await press("remove rear tube 1");
    expect(focused()).toBe("remove rear tube 1");
    await press("remove rear tube 1");
    expect(focused()).toBe("+ tube (rear)");

    await press("Guided unsprung estimator…");
    expect(focused()).toBe("wheel");
    await press("close");
    expect(focused()).toBe("Guided unsprung estimator…");
  });

  it("a button disabled while its call runs gets the focus back once enabled, should the browser drop it meanwhile", async () => {
    let answer: (v: unknown) => void = () => {};
    const api = makeApi((command) =>
      command === "compute_target" ? Promise.resolve(TARGET) : command === "suggest" ? new Promise((resolve) => (answer = resolve)) : never(),
    );
    mountInPage(<App />, testPage({ ready: true, screen: "session", pistons: [PISTON], vehicles: VEHICLES, selectedVehicleId: "v1" }, api));
    await waitFor(() => expect(button("Suggest stack").disabled).toBe(false));
    await press("Suggest stack");
    expect(button("Suggest stack").disabled).toBe(true);
    // WebKit drops the focus from a control that stays disabled until it next draws (jsdom
    // keeps it, and blurs only a control that takes the focus).
    const suggest = button("Suggest stack");
    suggest.disabled = false;
    suggest.blur();
    suggest.disabled = true;
    expect(focused()).toBe("the body");
    await act(async () => answer(SUGGESTION));
    expect(focused()).toBe("Suggest stack");
  });

  it("a shim removed, to the next shim's ✕, or + shim after the last", async () => {
    mountApp({ screen: "builder" });
    await press("remove compression shim 1");
    expect(focused()).toBe("remove compression shim 1");
    await press("remove compression shim 1");
    expect(focused()).toBe("+ shim (compression)");
  });

  it("the trace tool: to its first control as it opens and as the picture shows; back to its button as it closes, or once its import ends", async () => {
    let answerImport: (v: unknown) => void = () => {};
    mountApp({ screen: "session" }, () => new Promise((resolve) => (answerImport = resolve)));
    await waitFor(() => expect(button("Suggest stack").disabled).toBe(false));
    click("Suggest stack");
    await waitFor(() => expect(button("Simulate run (demo)").disabled).toBe(false));
    await press("Trace from image…");
    expect(focused()).toBe("Choose image…");
    await press("close");
    expect(focused()).toBe("Trace from image…");

    await press("Trace from image…");
    await showPicture();
    expect(focused()).toBe("Value for next ref");
    // Two references on each axis and two points a side, clicked on the picture.
    const canvas = document.querySelector(".trace-canvas")!;
    const at = (x: number, y: number) => fireEvent.click(canvas, { clientX: x, clientY: y });
    for (const [label, x, y] of [["X ref 1 (in/s)", 0, 0], ["X ref 2 (in/s)", 10, 0], ["Y ref 1 (lbf)", 0, 0], ["Y ref 2 (lbf)", 0, 10]] as const) {
      fireEvent.change(screen.getByRole("spinbutton", { name: "Value for next ref" }), { target: { value: String(x + y) } });
      click(label);
      at(x, y);
    }
    click("Trace compression (0)");
    at(2, 2);
    at(8, 6);
    click("Trace rebound (0)");
    at(2, 3);
    at(8, 7);
    // The tool closes as its import starts; its button takes the focus once it takes input again.
    await press("Build curve → import & correct");
    expect(button("Trace from image…").disabled).toBe(true);
    expect(focused()).toBe("the body");
    await act(async () => answerImport(CORRECTION));
    await waitFor(() => expect(focused()).toBe("Trace from image…"));

    // Applied, the correction panel goes: on to the import of the next run.
    await press("Apply correction → new suggested stack");
    expect(focused()).toBe("pasted rows: velocity_ips, comp_lbf, reb_lbf");
  });
});
