// @vitest-environment jsdom
// Every control of a screen has a name of its own: none lacks one, no two share one, in each
// state that shows more controls (a session through suggest, import and the trace tool; the
// vehicle editor with loads, tubes and the estimator; a Stack Builder with several shims).
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "../src/App";
import { makeApi } from "../src/lib/api";
import { measuredZones } from "../src/lib/dynoInput";
import { newVehicle } from "../src/lib/defaults";
import type { Vehicle } from "../src/lib/records";
import { NAV_ITEMS } from "../src/nav";
import { controlNames, nameProblems } from "./controlNames";
import { mountInPage, never, testPage, type PageStart } from "./pageFixture";
import { PISTON } from "./pistonFixture";

afterEach(cleanup);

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

/** A page on `screen` whose back end answers every command at once (an import as `importAnswer` says). */
function mountApp(start: PageStart, importAnswer: () => Promise<unknown> = () => Promise.resolve(CORRECTION)) {
  const answers: Record<string, () => Promise<unknown>> = {
    compute_target: () => Promise.resolve(TARGET),
    suggest: () => Promise.resolve(SUGGESTION),
    get_shock: () => Promise.resolve(null),
    import_run_and_correct: importAnswer,
    list_pistons: () => Promise.resolve([PISTON]),
    list_runs: () => Promise.resolve([]),
    list_vehicles: () => Promise.resolve(VEHICLES),
  };
  const api = makeApi((command) => (answers[command] ?? never)() as never);
  mountInPage(<App />, testPage({ ready: true, pistons: [PISTON], vehicles: VEHICLES, selectedVehicleId: "v1", ...start }, api));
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

  it("is announced at the import panel, brought into view, and the previous correction stays under it", async () => {
    await sessionWithCorrection([() => Promise.resolve(CORRECTION), () => Promise.reject(REFUSAL), () => Promise.reject(REFUSAL)]);
    click("Simulate run (demo)");
    await screen.findByText("Add low-speed compression.");
    expect(screen.queryByRole("alert")).toBeNull();

    // A pasted run of no force, as a tuner might paste by mistake.
    await waitFor(() => expect(button("Simulate run (demo)").disabled).toBe(false));
    fireEvent.change(screen.getByRole("textbox", { name: "pasted rows: velocity_ips, comp_lbf, reb_lbf" }), {
      target: { value: "1, 0, 0\n10, 0, 0" },
    });
    click("Import & correct");
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(REFUSAL);
    expect(alert.className).toBe("import-failure");
    expect(alert.closest(".dyno-import-panel")).not.toBeNull();
    expect(scrolled).toEqual([alert]);
    // One announcement: the error panel at the top shows the text too, without a second alert.
    const top = document.querySelector(".session-error")!;
    expect([top.textContent, top.getAttribute("role")]).toEqual([REFUSAL, null]);
    // The earlier run's correction and convergence stay, below the failure.
    const correction = document.querySelector(".correction-panel")!;
    expect(correction.textContent).toContain("Add low-speed compression.");
    expect(alert.compareDocumentPosition(correction) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.getByText("run 1 rms (lbf)")).toBeTruthy();
    expect(screen.queryByText("run 2 rms (lbf)")).toBeNull();

    // The same refusal again is a new announcement, brought into view again.
    await waitFor(() => expect(button("Import & correct").disabled).toBe(false));
    click("Import & correct");
    await waitFor(() => expect(scrolled).toHaveLength(2));
    const again = screen.getByRole("alert");
    expect(again).not.toBe(alert);
    expect([again.textContent, scrolled[1]]).toEqual([REFUSAL, again]);
  });

  it("a simulated run refused is told the same way", async () => {
    await sessionWithCorrection([() => Promise.reject("piston fox-9 not found")]);
    click("Simulate run (demo)");
    const alert = await screen.findByRole("alert");
    expect([alert.textContent, alert.closest(".dyno-import-panel") !== null, scrolled]).toEqual(["piston fox-9 not found", true, [alert]]);
  });

  it("a refused suggest is announced in the error panel just under its button, brought into view; the suggestion stays", async () => {
    watchScrolls();
    const suggestAnswers: Array<() => Promise<unknown>> = [() => Promise.resolve(SUGGESTION), () => Promise.reject("vehicle not found")];
    const api = makeApi(
      (command) =>
        ((
          {
            compute_target: () => Promise.resolve(TARGET),
            suggest: () => suggestAnswers.shift()!(),
          } as Record<string, () => Promise<unknown>>
        )[command] ?? never)() as never,
    );
    mountInPage(<App />, testPage({ ready: true, screen: "session", pistons: [PISTON], vehicles: VEHICLES, selectedVehicleId: "v1" }, api));
    await waitFor(() => expect(button("Suggest stack").disabled).toBe(false));
    click("Suggest stack");
    await screen.findByText("Suggested stack (buildable)");
    await waitFor(() => expect(button("Suggest stack").disabled).toBe(false));
    await act(async () => click("Suggest stack"));
    const alert = await screen.findByRole("alert");
    expect([alert.textContent, alert.className, scrolled]).toEqual(["vehicle not found", "panel session-error", [alert]]);
    expect(alert.previousElementSibling?.contains(button("Suggest stack"))).toBe(true);
    expect(screen.getByText("Suggested stack (buildable)")).toBeTruthy();
    expect(document.querySelector(".import-failure")).toBeNull();
  });
});
