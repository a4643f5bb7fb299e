// @vitest-environment jsdom
// Long names stay inside the screen: where a screen shows a vehicle's or a piston's name in a
// drop-down, whose box cuts a name wider than it, the whole chosen name is the drop-down's title;
// where it shows one in a table, the name wraps (its cell's class, which the style sheet wraps,
// says so). Whether anything scrolls sideways at 1100 × 700, and whether the cells wrap, is
// measured in the program's window (e2e/names.e2e.mjs): jsdom lays nothing out.
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { newVehicle } from "../src/lib/defaults";
import type { Vehicle } from "../src/lib/records";
import { RunHistory } from "../src/screens/RunHistory";
import { PistonRow } from "../src/screens/ShocksAndPistons";
import { StackBuilder } from "../src/screens/StackBuilder";
import { ValvingSession } from "../src/screens/ValvingSession";
import { VehicleEditor, VehicleList } from "../src/screens/VehicleLibrary";
import { ESTIMATOR_START } from "../src/screens/VehicleLibrary/parts";
import { startShockForm } from "../src/screens/VehicleLibrary/shockForm";
import { mountInPage, testPage } from "./pageFixture";
import { storedPiston } from "./pistonFixture";

afterEach(cleanup);

const eighty = (text: string) => (text + "x".repeat(80)).slice(0, 80);
const MAKE = eighty("Overland Expedition Builders of the Western High Desert ").slice(0, 40);
const MODEL = eighty("Long Travel Prerunner Edition ").slice(0, 39);
const LONG_VEHICLE: Vehicle = { ...newVehicle(), id: "veh-long", make: MAKE, model: MODEL, year: 2024 };
const SHORT_VEHICLE: Vehicle = { ...newVehicle(), id: "veh-short", make: "Toyota", model: "Tacoma", year: 2021 };
const LONG_PISTON = storedPiston({ id: "long", name: eighty("A long-travel prototype piston with an extended bleed ") });
const UNBROKEN_PISTON = storedPiston({ id: "unbroken", name: "B" + "p".repeat(79) });

describe("a drop-down that shows a name has the whole chosen name in its title", () => {
  it("the names are 80 characters long", () => {
    expect([`${MAKE} ${MODEL}`, LONG_PISTON.name, UNBROKEN_PISTON.name].map((n) => n.length)).toEqual([80, 80, 80]);
  });

  it.each([
    ["Valving Session", () => <ValvingSession />],
    ["Run History", () => <RunHistory />],
  ])("%s: the vehicle's, and it follows the choice", (_screen, make) => {
    const page = testPage({ ready: true, vehicles: [LONG_VEHICLE, SHORT_VEHICLE], selectedVehicleId: "veh-long" });
    mountInPage(make(), page);
    const select = screen.getByRole<HTMLSelectElement>("combobox", { name: "Vehicle" });
    expect(select.title).toBe(`${MAKE} ${MODEL}`);
    expect(select.selectedOptions[0].textContent).toBe(select.title);
    fireEvent.change(select, { target: { value: "veh-short" } });
    expect(select.title).toBe("Toyota Tacoma");
    // No vehicle chosen: "— select —" is cut nowhere, and no title stands for a vehicle.
    fireEvent.change(select, { target: { value: "" } });
    expect(select.hasAttribute("title")).toBe(false);
  });

  it("Stack Builder: the current piston's, and it follows the choice", () => {
    mountInPage(<StackBuilder />, testPage({ ready: true, pistons: [LONG_PISTON, UNBROKEN_PISTON] }));
    const select = screen.getByRole<HTMLSelectElement>("combobox", { name: "Piston" });
    expect(select.title).toBe(LONG_PISTON.name);
    fireEvent.change(select, { target: { value: "unbroken" } });
    expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Piston" }).title).toBe(UNBROKEN_PISTON.name);
  });

  it("the vehicle editor: each axle's piston, the first piston's when the form's is not listed (as the box shows)", () => {
    const html = renderToStaticMarkup(
      <VehicleEditor
        vehicle={LONG_VEHICLE}
        onVehicle={() => {}}
        front={startShockForm("unbroken")}
        rear={startShockForm("gone")}
        onFront={() => {}}
        onRear={() => {}}
        pistons={[LONG_PISTON, UNBROKEN_PISTON]}
        estimatorOpen={false}
        setEstimatorOpen={() => {}}
        parts={ESTIMATOR_START}
        setParts={() => {}}
        onSave={() => {}}
        onCancel={() => {}}
      />,
    );
    expect(html).toContain(`aria-label="front piston" title="${UNBROKEN_PISTON.name}"`);
    expect(html).toContain(`aria-label="rear piston" title="${LONG_PISTON.name}"`);
  });
});

describe("a name in a table wraps", () => {
  it("the vehicle list's name cell, and the piston table's name cell", () => {
    const none = () => {};
    const list = renderToStaticMarkup(<VehicleList vehicles={[LONG_VEHICLE]} onEdit={none} onClone={none} onDelete={none} />);
    expect(list).toContain(`<td class="vl-name"><b>${MAKE}</b> ${MODEL} 2024`);
    const row = renderToStaticMarkup(
      <table>
        <tbody>
          <PistonRow piston={UNBROKEN_PISTON} />
        </tbody>
      </table>,
    );
    expect(row).toContain(`<td class="sp-name"><b>${UNBROKEN_PISTON.name}</b></td>`);
  });
});
