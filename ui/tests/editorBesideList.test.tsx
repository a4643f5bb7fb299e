// @vitest-environment jsdom
// The vehicle editor opened from a long list: the focus goes into it (its first field, "Make"),
// a key typed in it draws none of the list's rows, and a clone says at its row where the copy
// went. Whether the editor is in view as the list scrolls is measured in the program's window
// (e2e/library.e2e.mjs): jsdom lays nothing out.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { FunctionComponent } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { App } from "../src/App";
import { makeApi } from "../src/lib/api";
import { newVehicle } from "../src/lib/defaults";
import type { Vehicle } from "../src/lib/records";
import { VehicleRow } from "../src/screens/VehicleLibrary";
import { announced } from "./announced";
import { mountInPage, never, testPage } from "./pageFixture";
import { PISTON } from "./pistonFixture";

afterEach(cleanup);

const bulk = (n: number): Vehicle[] =>
  Array.from({ length: n }, (_, i) => ({ ...newVehicle(), id: `veh-${n - i}`, make: "Bulk", model: `Truck ${n - i}`, year: 2001 }));
const CORNERS: Vehicle = { ...newVehicle(), id: "v-corners", make: "Corner", model: "Masses", year: 2020, mass: { PerCorner: Array(4).fill({ total_kg: 480, unsprung_kg: 70 }) } as never };

function mount(vehicles: Vehicle[]) {
  let stored = vehicles;
  const answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {
    get_shock: () => Promise.resolve(null),
    list_vehicles: () => Promise.resolve(stored),
    save_vehicle: (args) => {
      stored = [args.vehicle as Vehicle, ...stored];
      return Promise.resolve(null);
    },
  };
  const api = makeApi((command, args = {}) => (answers[command] ?? never)(args) as never);
  mountInPage(<App />, testPage({ ready: true, screen: "vehicles", pistons: [PISTON], vehicles }, api));
}

const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
/** Presses the button as a keyboard user does: it has the focus, then Enter clicks it. */
const press = async (name: string) => {
  const b = button(name);
  b.focus();
  await act(async () => void fireEvent.click(b));
};
const make = () => screen.getByRole<HTMLInputElement>("textbox", { name: "Make" });

describe("an editor opened from the list has the focus", () => {
  it.each([
    ["edit on the last row", "edit Bulk Truck 1 2001", "Bulk"],
    ["+ New vehicle", "+ New vehicle", ""],
  ])("%s: on Make, once the editor shows", async (_what, name, shown) => {
    mount(bulk(130));
    await press(name);
    await waitFor(() => expect(document.activeElement).toBe(make()));
    expect(make().value).toBe(shown);
  });

  it("also when another vehicle's editor is open; a vehicle stored per corner opens none, and the focus stays at its row", async () => {
    mount([CORNERS, ...bulk(3)]);
    await press("edit Bulk Truck 3 2001");
    await waitFor(() => expect(document.activeElement).toBe(make()));
    await press("edit Bulk Truck 2 2001");
    await waitFor(() => expect(make().value).toBe("Bulk"));
    await waitFor(() => expect(document.activeElement).toBe(make()));
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Model" }).value).toBe("Truck 2");
    await press("+ New vehicle");
    await waitFor(() => expect(make().value).toBe(""));
    expect(document.activeElement).toBe(make());
    await press("edit Corner Masses 2020");
    await waitFor(() => expect(announced().shown.textContent).toBe("This vehicle's masses are stored per corner; the editor sets axle masses only."));
    expect(document.activeElement).toBe(button("edit Corner Masses 2020"));
  });

  it("the focus a user moved elsewhere while the setups are read stays there", async () => {
    let answer: (v: null) => void = () => {};
    const answers: Record<string, () => Promise<unknown>> = { get_shock: () => new Promise((resolve) => (answer = resolve)) };
    const api = makeApi((command) => (answers[command] ?? never)() as never);
    mountInPage(<App />, testPage({ ready: true, screen: "vehicles", pistons: [PISTON], vehicles: bulk(2) }, api));
    await press("edit Bulk Truck 1 2001");
    button("clone Bulk Truck 2 2001").focus();
    await act(async () => answer(null));
    await act(async () => answer(null));
    await waitFor(() => expect(make().value).toBe("Bulk"));
    expect(document.activeElement).toBe(button("clone Bulk Truck 2 2001"));
  });
});

describe("a key typed in the editor draws none of the list's rows", () => {
  // Each drawing of a row is counted: the memoised row's own component is wrapped before any is drawn.
  let rowsDrawn = 0;
  beforeAll(() => {
    const memo = VehicleRow as unknown as { type: FunctionComponent<never> };
    const row = memo.type;
    memo.type = (props: never) => {
      rowsDrawn += 1;
      return row(props);
    };
  });

  it("in Make, a number field and a drop-down, with 200 vehicles listed", async () => {
    mount(bulk(200));
    expect(rowsDrawn).toBe(200);
    await press("edit Bulk Truck 7 2001");
    await waitFor(() => expect(document.activeElement).toBe(make()));
    rowsDrawn = 0;
    for (const text of ["B", "Bu", "Bul", "Bulky"]) fireEvent.change(make(), { target: { value: text } });
    fireEvent.change(screen.getByRole("spinbutton", { name: "Front axle" }), { target: { value: "1150" } });
    fireEvent.change(screen.getByRole("combobox", { name: "rear shocks / corner" }), { target: { value: "2" } });
    expect(screen.getByRole("heading", { name: "Edit vehicle" })).toBeTruthy();
    expect(make().value).toBe("Bulky");
    expect(rowsDrawn).toBe(0);
  });
});

describe("a clone far down the list", () => {
  it("says at its row where the copy went, announced, not as a failure", async () => {
    mount(bulk(130));
    await press("clone Bulk Truck 1 2001");
    await waitFor(() => expect(announced().shown.textContent).toBe('Saved "Bulk (copy) Truck 1 2001" at the top of the list'));
    const { region, shown } = announced();
    expect(region.closest("tr")?.contains(button("clone Bulk Truck 1 2001"))).toBe(true);
    expect(shown.classList.contains("vl-error")).toBe(false);
    expect(screen.getAllByRole("button", { name: /^edit / })[0].getAttribute("aria-label")).toBe("edit Bulk (copy) Truck 1 2001");
  });
});
