// @vitest-environment jsdom
// Editable lists keep each row's own fields: removing a row in the middle leaves the text typed in a
// later row, and its focus, where they were, and what the page sends never carries the row keys.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { makeApi } from "../src/lib/api";
import type { StackSetup } from "../src/lib/records";
import { StackBuilder } from "../src/screens/StackBuilder";
import { VehicleLibrary } from "../src/screens/VehicleLibrary";
import { mountInPage, never, testPage } from "./pageFixture";
import { PISTON } from "./pistonFixture";

afterEach(cleanup);

const type = (input: HTMLElement, text: string) => fireEvent.change(input, { target: { value: text } });
const values = (inputs: HTMLElement[]) => inputs.map((i) => (i as HTMLInputElement).value);

/** Focuses `input` and types `text` into it, as the user does. */
function typeInto(input: HTMLElement, text: string) {
  act(() => input.focus());
  type(input, text);
}

describe("removing a middle row", () => {
  it("Stack Builder: a later shim keeps its typed text and its focus", () => {
    const predicted: StackSetup[] = [];
    const api = makeApi((command, args) => {
      if (command === "predict") predicted.push((args as { stack: StackSetup }).stack);
      return never();
    });
    mountInPage(<StackBuilder />, testPage({ ready: true, pistons: [PISTON] }, api));
    const compression = () => screen.getAllByRole("heading", { level: 2 })[0].closest(".stack-side") as HTMLElement;
    fireEvent.click(within(compression()).getByRole("button", { name: "+ shim (compression)" }));
    const od = () => within(compression()).getAllByRole("spinbutton", { name: /^compression shim \d OD$/ });
    expect(values(od())).toEqual(["2.425", "1.575", "2.375"]);

    // The field keeps "2.50" as typed while it has focus.
    const third = od()[2];
    typeInto(third, "2.50");
    fireEvent.click(within(compression()).getByRole("button", { name: "remove compression shim 2" }));

    expect(values(od())).toEqual(["2.425", "2.50"]);
    expect(od()[1]).toBe(third);
    expect(document.activeElement).toBe(third);
    expect(predicted[predicted.length - 1].compression.shims.map((s) => s.od_m)).toEqual([0.061595, 2.5 * 0.0254]);
  });

  it("Vehicle Library: a later added load and bypass tube keep their typed text and focus; the saved JSON has no keys", async () => {
    const sent: string[] = [];
    const api = makeApi((command, args) => {
      sent.push(`${command} ${JSON.stringify(args)}`);
      return Promise.resolve(command === "list_vehicles" ? [] : null) as never;
    });
    mountInPage(<VehicleLibrary />, testPage({ ready: true, pistons: [PISTON] }, api));
    fireEvent.click(screen.getByRole("button", { name: "+ New vehicle" }));

    // Three loads; the third's mass typed as "12.50" (held as typed until the field is left).
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByRole("button", { name: "+ item" }));
    const lines = () => Array.from(document.querySelectorAll<HTMLElement>(".vl-load-line"));
    lines().forEach((line, i) => type(within(line).getByPlaceholderText("name"), ["winch", "bumper", "fuel"][i]));
    const kg = within(lines()[2]).getByRole<HTMLInputElement>("spinbutton", { name: "load 3 kg" });
    typeInto(kg, "12.50");
    fireEvent.click(within(lines()[1]).getByRole("button", { name: "remove load 2" }));
    expect(lines().map((l) => (within(l).getByPlaceholderText("name") as HTMLInputElement).value)).toEqual(["winch", "fuel"]);
    // The line after the removed one is now the second, and named so.
    expect(within(lines()[1]).getByRole("spinbutton", { name: "load 2 kg" })).toBe(kg);
    expect([kg.value, document.activeElement]).toEqual(["12.50", kg]);
    act(() => kg.blur());

    // Three front tubes; the third's area typed as "6.50".
    const front = screen.getByRole("heading", { name: "Front shocks" }).closest(".vl-shock") as HTMLElement;
    for (let i = 0; i < 3; i++) fireEvent.click(within(front).getByRole("button", { name: "+ tube (front)" }));
    const areas = () => within(front).getAllByRole("spinbutton", { name: /^front tube \d area mm²$/ });
    const area = areas()[2];
    typeInto(area, "6.50");
    type(within(front).getByRole("spinbutton", { name: "front tube 1 open to (frac)" }), "0.7");
    fireEvent.click(within(front).getByRole("button", { name: "remove front tube 2" }));
    expect(values(areas())).toEqual(["4", "6.50"]);
    expect([areas()[1], document.activeElement]).toEqual([area, area]);
    act(() => area.blur());

    fireEvent.click(screen.getByRole("button", { name: "Save vehicle" }));
    await waitFor(() => expect(sent.some((s) => s.startsWith("list_vehicles"))).toBe(true));
    const vehicle = sent.find((s) => s.startsWith("save_vehicle "))!;
    expect(vehicle).toContain(
      '"added_load":[{"name":"winch","mass_kg":0,"position_fraction":0.5,"lateral_bias":0},' +
        '{"name":"fuel","mass_kg":12.5,"position_fraction":0.5,"lateral_bias":0}]',
    );
    const frontLeft = sent.find((s) => s.startsWith("save_shock ") && s.includes('"corner":"FrontLeft"'))!;
    expect(frontLeft).toContain(
      '"bypass_tubes":[{"on_compression":true,"area_m2":0.000004,"open_from_fraction":0.2,"open_to_fraction":0.7},' +
        '{"on_compression":true,"area_m2":0.0000065,"open_from_fraction":0.2,"open_to_fraction":0.8}]',
    );
  });
});
