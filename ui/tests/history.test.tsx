import { describe, expect, it } from "vitest";
import { makeApi } from "../src/lib/api";
import type { DynoRun, Vehicle } from "../src/lib/records";
import { newVehicle } from "../src/lib/defaults";
import { RunHistory } from "../src/screens/RunHistory";
import { ValvingSession } from "../src/screens/ValvingSession";
import type { Page } from "../src/state/PageContext";
import { runCells, runsOf, sheetHeading, sheetNotes } from "../src/screens/RunHistory/runSheet";
import { never, renderInPage, testPage, type PageStart } from "./pageFixture";

const run = (over: Partial<DynoRun>): DynoRun => ({
  id: "run-1",
  source: "laba7_csv",
  vehicle_id: "veh-1",
  corner: "RearLeft",
  stack_id: "suggested",
  piston_id: "king-2.5",
  gas_pressure_pa: 150 * 6894.757293168,
  temperature_c: null,
  samples: [],
  curve: { grid: { points_mps: [] }, compression_n: [], rebound_n: [], zones: { low_speed_max_mps: 0, knee_mps: 0, reb_low_speed_max_mps: 0, reb_knee_mps: 0 } },
  ...over,
});

const vehicle = (over: Partial<Vehicle>): Vehicle => ({ ...newVehicle(), id: "veh-1", make: "Toyota", model: "Tacoma", ...over });

describe("run cells", () => {
  it("shows the short corner, psi without decimals and — for a run without a temperature", () => {
    expect(runCells(run({}))).toEqual({
      corner: "RL",
      source: "laba7_csv",
      piston: "king-2.5",
      gas: "150 psi",
      temp: "—",
      stack: "suggested",
    });
  });

  it("rounds a temperature to whole °C and shows a gas the back end wrote as null as —", () => {
    const c = runCells(run({ corner: "FrontRight", source: "image_trace", temperature_c: 21.6, gas_pressure_pa: null }));
    expect([c.corner, c.source, c.temp, c.gas]).toEqual(["FR", "image_trace", "22°C", "— psi"]);
  });

  it("heads the sheet with make, model and year, and says No notes. for empty notes", () => {
    expect(sheetHeading(vehicle({ year: 2019 }))).toBe("Setup sheet — Toyota Tacoma 2019");
    expect(sheetHeading(vehicle({ year: null }))).toBe("Setup sheet — Toyota Tacoma ");
    expect(sheetNotes(vehicle({ notes: "" }))).toBe("No notes.");
    expect(sheetNotes(vehicle({ notes: "long travel" }))).toBe("long travel");
  });
});

describe("which runs the table lists", () => {
  const tacoma = [run({ vehicle_id: "veh-1" })];
  it.each([
    ["the listing of the selected vehicle", { vehicleId: "veh-1", runs: tacoma, failure: "" }, "veh-1", { runs: tacoma, failure: "" }],
    ["nothing of the vehicle before, until the new answer", { vehicleId: "veh-1", runs: tacoma, failure: "" }, "veh-2", { runs: [], failure: "" }],
    ["nothing with no vehicle selected", { vehicleId: "veh-1", runs: tacoma, failure: "" }, null, { runs: [], failure: "" }],
    ["the failure of the selected vehicle's call", { vehicleId: "veh-2", runs: [], failure: "database is locked" }, "veh-2", { runs: [], failure: "database is locked" }],
    ["not another vehicle's failure", { vehicleId: "veh-2", runs: [], failure: "database is locked" }, "veh-1", { runs: [], failure: "" }],
  ] as const)("%s", (_name, listing, selected, expected) => {
    const shown = runsOf({ ...listing, runs: [...listing.runs] }, selected);
    expect({ runs: shown.runs, failure: shown.failure }).toEqual(expected);
  });
});

describe("Run History screen", () => {
  function render(start: PageStart): string {
    return renderInPage(<RunHistory />, testPage({ ...start, ready: true }));
  }

  it("with no vehicle selected: — select —, no setup sheet, only the empty row", () => {
    const html = render({ vehicles: [vehicle({})], selectedVehicleId: null });
    expect(html).toContain("<h1>Run History</h1>");
    expect(html).toContain("Every dyno run for the vehicle, newest first. Print this as the setup sheet.");
    expect(html).toContain('<option value="" selected="">— select —</option><option value="veh-1">Toyota Tacoma</option>');
    expect(html).not.toContain("Setup sheet");
    expect(html).not.toContain("Print / PDF");
    expect(html).toContain('<td colSpan="6" class="no-runs">No runs logged for this vehicle.</td>');
    expect([...html.matchAll(/<th>([^<]*)<\/th>/g)].map((m) => m[1])).toEqual(["Corner", "Source", "Piston", "Gas", "Temp", "Stack"]);
  });

  it("with a vehicle selected: its sheet with the print button", () => {
    const html = render({ vehicles: [vehicle({ year: 2019 })], selectedVehicleId: "veh-1" });
    expect(html).toContain('<option value="veh-1" selected="">Toyota Tacoma</option>');
    expect(html).toContain("<h2>Setup sheet — Toyota Tacoma 2019</h2>");
    expect(html).toContain(">Print / PDF</button>");
    expect(html).toContain('<div class="hint">No notes.</div>');
  });

});

describe("after the selected vehicle is deleted", () => {
  const tacoma = vehicle({ year: 2019 });
  const jeep = vehicle({ id: "veh-2", make: "Jeep", model: "Wrangler" });

  /**
   * The page state of a page whose Jeep was selected, after the list refresh that follows its
   * deletion, as a page to render (a server render reads a store's start values, not its updates).
   */
  async function afterDelete(listed: Vehicle[]): Promise<Page> {
    const api = makeApi((command) => (command === "list_vehicles" ? Promise.resolve(listed) : never()));
    const page = testPage({ ready: true, vehicles: [jeep, tacoma], selectedVehicleId: "veh-2" }, api);
    await page.store.getState().refreshVehicles();
    const { vehicles, selectedVehicleId } = page.store.getState();
    return testPage({ ready: true, vehicles, selectedVehicleId }, api);
  }

  it("both screens show the first listed vehicle, not — select — or a vehicle that is gone", async () => {
    const page = await afterDelete([tacoma]);
    const history = renderInPage(<RunHistory />, page);
    expect(history).toContain('<option value="veh-1" selected="">Toyota Tacoma</option>');
    expect(history).toContain("<h2>Setup sheet — Toyota Tacoma 2019</h2>");
    const session = renderInPage(<ValvingSession />, page);
    expect(session).toContain('<option value="veh-1" selected="">Toyota Tacoma</option>');
    expect(session).toContain("Toyota Tacoma · corner FL");
    expect(session).not.toContain("Select a vehicle.");
  });

  it("with no vehicle left both screens show none chosen", async () => {
    const page = await afterDelete([]);
    const history = renderInPage(<RunHistory />, page);
    expect(history).toContain('<option value="" selected="">— select —</option>');
    expect(history).not.toContain("Setup sheet");
    expect(renderInPage(<ValvingSession />, page)).toContain("Select a vehicle. Create one under Vehicles if the list is empty.");
  });
});
