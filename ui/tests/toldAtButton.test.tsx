// @vitest-environment jsdom
// The failure of an action a button starts is told next to that button, in a live region that
// is in the page before the text comes, brought into view, and announced again when the same
// failure comes again. (The Valving Session's are in controlNames.test.tsx, beside its flow.)
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../src/App";
import { makeApi } from "../src/lib/api";
import { newVehicle } from "../src/lib/defaults";
import type { Vehicle } from "../src/lib/records";
import { announced, regions } from "./announced";
import { mountInPage, never, testPage, type PageStart } from "./pageFixture";
import { PISTON } from "./pistonFixture";

const scrolled: Element[] = [];
const original = Element.prototype.scrollIntoView;
beforeEach(() => {
  scrolled.length = 0;
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this);
  };
});
afterEach(() => {
  cleanup();
  Element.prototype.scrollIntoView = original;
});

const ACME: Vehicle = { ...newVehicle(), id: "v1", make: "Acme", model: "Trail", year: 2024 };
const CORNERS: Vehicle = { ...newVehicle(), id: "v2", make: "Corner", model: "Masses", year: 2020, mass: { PerCorner: Array(4).fill({ total_kg: 480, unsprung_kg: 70 }) } as never };
const REFUSED_YEAR = "invalid args `vehicle` for command `save_vehicle`: invalid type: floating point `2021.5`, expected i32";

function mount(start: PageStart, answers: Record<string, () => Promise<unknown>>) {
  const api = makeApi((command) => (answers[command] ?? never)() as never);
  mountInPage(<App />, testPage({ ready: true, pistons: [PISTON], vehicles: [ACME, CORNERS], ...start }, api));
}
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const press = (name: string) => act(async () => void fireEvent.click(button(name)));

/** Checks the telling of `text` by `start`: in a region there before, `nextTo` its button, in view; `start` again tells it anew. */
async function toldTwice(start: () => Promise<void>, text: string, nextTo: (region: HTMLElement) => boolean) {
  const before = regions();
  await start();
  await waitFor(() => expect(announced().shown.textContent).toBe(text));
  const first = announced();
  expect(before).toContain(first.region);
  expect(nextTo(first.region)).toBe(true);
  expect(scrolled[scrolled.length - 1]).toBe(first.shown);
  await start();
  await waitFor(() => expect(announced().shown).not.toBe(first.shown));
  const second = announced();
  expect([second.region, second.shown.textContent, scrolled[scrolled.length - 1]]).toEqual([first.region, text, second.shown]);
}

describe("Vehicles", () => {
  it("a refused save is told under Save vehicle, not at the top of the screen", async () => {
    mount({ screen: "vehicles" }, { get_shock: async () => null, save_vehicle: () => Promise.reject(REFUSED_YEAR) });
    await press("edit Acme Trail 2024");
    await screen.findByRole("button", { name: "Save vehicle" });
    fireEvent.change(screen.getByRole("spinbutton", { name: "Year" }), { target: { value: "2021.5" } });
    await toldTwice(
      () => press("Save vehicle"),
      `Save failed: ${REFUSED_YEAR}. Nothing was saved.`,
      (region) => region.previousElementSibling?.contains(button("Save vehicle")) === true,
    );
    expect(document.querySelector(".vl-head + .vl-error")).toBeNull();
  });

  // the action, its button, the back end's answers, the text told in the vehicle's row
  type Answers = Record<string, () => Promise<unknown>>;
  const answered = (value: unknown) => () => Promise.resolve(value);
  const refused = (text: string) => () => Promise.reject(text);
  it.each<[string, string, Answers, string]>([
    ["clone", "clone Acme Trail 2024", { save_vehicle: refused("disk I/O error") }, "Clone failed: disk I/O error"],
    ["del", "delete Acme Trail 2024", { delete_vehicle: refused("disk I/O error") }, "Delete failed: disk I/O error"],
    ["a refused refresh after del", "delete Acme Trail 2024", { delete_vehicle: answered(null), list_vehicles: refused("disk I/O error") }, "Deleted, but the vehicle list could not be refreshed: disk I/O error"],
    ["edit of per-corner masses", "edit Corner Masses 2020", {}, "This vehicle's masses are stored per corner; the editor sets axle masses only."],
    ["edit whose setups cannot be read", "edit Acme Trail 2024", { get_shock: refused("disk I/O error") }, "Could not read the shock setups: disk I/O error"],
  ])("%s is told in the vehicle's row, beside its buttons", async (_what, name, answers, text) => {
    mount({ screen: "vehicles" }, answers);
    await toldTwice(() => press(name), text, (region) => region.closest("tr")?.contains(button(name)) === true);
  });
});

describe("the other screens", () => {
  it("a refused backup import is told under the screen's buttons", async () => {
    mount({ screen: "pistons" }, {});
    const choose = () =>
      act(async () => {
        const input = document.querySelector<HTMLInputElement>(".sp-import input")!;
        fireEvent.change(input, { target: { files: [new File(["not json"], "backup.json", { type: "application/json" })] } });
      });
    const before = regions();
    await choose();
    await waitFor(() => expect(announced().shown.textContent).toMatch(/^Import failed: SyntaxError: /));
    const first = announced();
    expect([before.includes(first.region), first.region.previousElementSibling?.contains(button("Export calibration")), scrolled]).toEqual([true, true, [first.shown]]);
    await choose();
    await waitFor(() => expect(announced().shown).not.toBe(first.shown));
  });

  it("runs that cannot be listed are told over the run table", async () => {
    mount({ screen: "history", selectedVehicleId: "v1" }, { list_runs: () => Promise.reject("database is locked") });
    await waitFor(() => expect(announced().shown.textContent).toBe("The runs could not be listed: database is locked"));
    expect(announced().region.closest(".run-table")).not.toBeNull();
  });

  it("a refused predict is told politely in a region there before it; a refusal that stands is not told again at each key", async () => {
    const answers: Array<() => Promise<unknown>> = [() => Promise.reject("stack has no shims"), () => Promise.reject("stack has no shims")];
    mount({ screen: "builder" }, { predict: () => (answers.shift() ?? never)() });
    const region = regions("status").find((r) => r.closest(".builder-plot"))!;
    expect(region.textContent).toBe("");
    await waitFor(() => expect(region.textContent).toBe("Not predicted: stack has no shims"));
    const first = announced("status").shown;
    expect([announced("status").region, first.className]).toEqual([region, "error-line builder-refusal"]);
    await press("+ shim (compression)");
    await waitFor(() => expect(answers).toHaveLength(0));
    expect(announced("status").shown).toBe(first);
    // Polite: the view stays where the user types.
    expect(scrolled).toEqual([]);
  });
});
