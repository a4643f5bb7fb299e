// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { makeApi } from "../src/lib/api";
import type { StackSetup } from "../src/lib/records";
import { StackBuilder } from "../src/screens/StackBuilder";
import { mountInPage, never, testPage, type PageStart } from "./pageFixture";
import { PISTON } from "./pistonFixture";

afterEach(cleanup);

const FOX = { ...PISTON, id: "fox-3.0", brand: "Fox" as const, name: "Fox 3.0", bore_m: 0.0762 };

/** The screen on a ready page whose predict calls are kept (piston id and stack) and never answered. */
function mount(start: PageStart) {
  const predicted: Array<{ pistonId: string; stack: StackSetup }> = [];
  const api = makeApi((command, args) => {
    if (command === "predict") predicted.push(args as { pistonId: string; stack: StackSetup });
    return never();
  });
  const page = testPage({ ...start, ready: true }, api);
  mountInPage(<StackBuilder />, page);
  return { predicted, page };
}

const numbers = (name: string | RegExp) => screen.getAllByRole<HTMLInputElement>("spinbutton", { name }).map((i) => i.value);
/** The name of a shim line's field in a column, on either side and any line. */
const column = (name: string) => new RegExp(`^(compression|rebound) shim \\d+ ${name}$`);
/** The shim lines, compression first, each as OD, thk, ID, ×, role. */
const shimLines = () => {
  const [od, thk, id, count] = ["OD", "thk", "ID", "count"].map((name) => numbers(column(name)));
  const roles = screen.getAllByRole<HTMLSelectElement>("combobox", { name: column("role") }).map((s) => s.value);
  return od.map((v, i) => [v, thk[i], id[i], count[i], roles[i]]);
};
const lineHeaders = () => screen.getAllByText(/^(OD|thk|ID) \((in|mm)\)$/).map((e) => e.textContent);
const stackFields = () => ["Gas / IFP (psi)", "Bleed area (mm²)", "Crossover gap (mm)"].map((name) => numbers(name)[0]);
const type = (input: HTMLElement, text: string) => fireEvent.change(input, { target: { value: text } });
const sides = (stack: StackSetup) => [stack.compression.shims.length, stack.rebound.shims.length];

const STARTING_LINES = [
  ["2.425", "0.012", "0.5", "2", "face"],
  ["1.575", "0.012", "0.5", "1", "clamp"],
  ["2.425", "0.015", "0.5", "2", "face"],
  ["1.575", "0.015", "0.5", "1", "clamp"],
];

describe("Stack Builder screen", () => {
  it("shows only No pistons. while no piston is stored, and predicts nothing", () => {
    const { predicted } = mount({ pistons: [] });
    expect(document.body.textContent).toBe("No pistons.");
    expect(screen.queryByRole("heading")).toBeNull();
    expect(predicted).toEqual([]);
  });

  it("starts from the first piston's starting stack, predicts it, and shows the empty plot", () => {
    const { predicted } = mount({ pistons: [PISTON, FOX] });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Stack Builder");
    expect(screen.getByText("Edit a stack and watch the forward-model curve update live.")).toBeTruthy();
    const piston = screen.getByRole<HTMLSelectElement>("combobox", { name: "Piston" });
    expect(piston.value).toBe("king-2.5");
    expect(within(piston).getAllByRole("option").map((o) => o.textContent)).toEqual(["King 2.5", "Fox 3.0"]);
    expect(screen.getByText("No curve yet — pick a vehicle + corner.")).toBeTruthy();
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual(["compression", "rebound"]);
    expect(screen.getAllByRole("button", { name: /^\+ shim \((compression|rebound)\)$/ }).map((b) => b.textContent)).toEqual(["+ shim", "+ shim"]);
    expect(lineHeaders()).toEqual(["OD (in)", "thk (in)", "ID (in)", "OD (in)", "thk (in)", "ID (in)"]);
    expect(shimLines()).toEqual(STARTING_LINES);
    expect(stackFields()).toEqual(["150", "0.4", "0"]);
    expect(predicted.map((p) => [p.pistonId, sides(p.stack)])).toEqual([["king-2.5", [2, 2]]]);
  });

  it.each([
    ["imperial", "in", ["2.425", "0.012", "0.5"]],
    ["metric", "mm", ["61.595", "0.305", "12.7"]],
  ] as const)("puts %s shim sizes under headers in %s, thickness before the hole", (units, unit, first) => {
    mount({ pistons: [PISTON], units });
    expect(lineHeaders().slice(0, 3)).toEqual([`OD (${unit})`, `thk (${unit})`, `ID (${unit})`]);
    expect(shimLines()[0].slice(0, 3)).toEqual(first);
    // Gas, bleed and crossover keep their own units whatever the setting.
    expect(stackFields()).toEqual(["150", "0.4", "0"]);
  });

  it("a switch of units shows the same shims in mm and predicts nothing new", () => {
    const { predicted, page } = mount({ pistons: [PISTON] });
    act(() => page.store.getState().setUnits("metric"));
    expect(lineHeaders()[0]).toBe("OD (mm)");
    expect(shimLines()[0]).toEqual(["61.595", "0.305", "12.7", "2", "face"]);
    expect(predicted).toHaveLength(1);
  });

  it("+ shim appends an entry just under the bore and ✕ removes it, each predicting the whole stack", () => {
    const { predicted } = mount({ pistons: [PISTON] });
    fireEvent.click(screen.getByRole("button", { name: "+ shim (rebound)" }));
    expect(shimLines()).toEqual([...STARTING_LINES, ["2.375", "0.01", "0.5", "1", "face"]]);
    fireEvent.click(screen.getByRole("button", { name: "remove compression shim 1" }));
    expect(shimLines()).toEqual([STARTING_LINES[1], ...STARTING_LINES.slice(2), ["2.375", "0.01", "0.5", "1", "face"]]);
    expect(predicted.map((p) => sides(p.stack))).toEqual([[2, 2], [2, 3], [1, 3]]);
  });

  it("each typed change predicts: a role, a count of 0 stored and shown as 1, 200 psi in pascals", () => {
    const { predicted } = mount({ pistons: [PISTON] });
    fireEvent.change(screen.getByRole("combobox", { name: "compression shim 2 role" }), { target: { value: "pivot" } });
    const count = screen.getByRole("spinbutton", { name: "compression shim 1 count" });
    fireEvent.focus(count);
    type(count, "0");
    expect(numbers("compression shim 1 count")).toEqual(["0"]);
    fireEvent.blur(count);
    expect(numbers("compression shim 1 count")).toEqual(["1"]);
    type(screen.getByRole("spinbutton", { name: "Gas / IFP (psi)" }), "200");
    const [, role, zero, gas] = predicted.map((p) => p.stack);
    expect(predicted).toHaveLength(4);
    expect(role.compression.shims[1].role).toBe("pivot");
    expect(zero.compression.shims[0].count).toBe(1);
    expect(gas.gas_pressure_pa).toBeCloseTo(1378951.46, 2);
  });

  it("another piston drops the edits and starts from its own stack", () => {
    const { predicted } = mount({ pistons: [PISTON, FOX] });
    fireEvent.click(screen.getByRole("button", { name: "+ shim (compression)" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Piston" }), { target: { value: "fox-3.0" } });
    expect(shimLines().map((l) => l[0])).toEqual(["2.91", "1.89", "2.91", "1.89"]);
    expect(predicted.map((p) => [p.pistonId, sides(p.stack)])).toEqual([
      ["king-2.5", [2, 2]],
      ["king-2.5", [3, 2]],
      ["fox-3.0", [2, 2]],
    ]);
  });
});
