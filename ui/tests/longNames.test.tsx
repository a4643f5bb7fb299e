// @vitest-environment jsdom
// Long names stay inside the screen: where a screen shows a vehicle's or a piston's name in a
// drop-down, whose box cuts a name wider than it, the whole chosen name is the drop-down's title;
// where it shows one in a table, the page's style sheet lets the name's cell wrap, a long word
// too (the rule that wins for the cell as the screen draws it, read from src/styles.css). Whether
// anything scrolls sideways at 1100 × 700, and how the cells wrap, is measured in the program's
// window (e2e/names.e2e.mjs): jsdom lays nothing out.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, onTestFinished } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { newVehicle } from "../src/lib/defaults";
import type { Vehicle } from "../src/lib/records";
import { RunHistory } from "../src/screens/RunHistory";
import { ShocksAndPistons } from "../src/screens/ShocksAndPistons";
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

/** The page's style sheet, in the test's document. */
function withPageStyles(): CSSStyleSheet {
  const style = document.createElement("style");
  style.textContent = readFileSync(join(__dirname, "../src/styles.css"), "utf8");
  document.head.appendChild(style);
  onTestFinished(() => style.remove());
  return style.sheet as CSSStyleSheet;
}

/** A selector's specificity as one number: ids, then classes, attributes and pseudo-classes, then types. */
function specificity(selector: string): number {
  const plain = selector.replace(/:not\(/g, " ").replace(/[()]/g, " ");
  const ids = (plain.match(/#[\w-]+/g) ?? []).length;
  const classes = (plain.match(/\.[\w-]+|\[[^\]]*\]|:(?!:)[\w-]+/g) ?? []).length;
  const types = (plain.replace(/\[[^\]]*\]|[.#:][\w-]+/g, " ").match(/[a-z][\w-]*/gi) ?? []).length;
  return ids * 10000 + classes * 100 + types;
}

/**
 * What the style sheet's rules (outside @media) declare for `el`'s `property`: the value of the
 * matching rule of the highest specificity, the later one of equal specificity; "" when none does.
 */
function declared(sheet: CSSStyleSheet, el: Element, property: string): string {
  let best = { rank: -1, value: "" };
  Array.from(sheet.cssRules).forEach((rule, order) => {
    if (!(rule instanceof CSSStyleRule) || rule.style.getPropertyValue(property) === "") return;
    for (const selector of rule.selectorText.split(",")) {
      let matches: boolean;
      try {
        matches = el.matches(selector);
      } catch {
        continue; // a pseudo-element: no element matches it
      }
      const rank = specificity(selector) * 1000 + order;
      if (matches && rank > best.rank) best = { rank, value: rule.style.getPropertyValue(property) };
    }
  });
  return best.value;
}

describe("a name in a table wraps, a long word too", () => {
  const wraps = (sheet: CSSStyleSheet, cell: Element) => [declared(sheet, cell, "overflow-wrap"), declared(sheet, cell, "white-space") || "normal"];

  it("the vehicle list's name cell", () => {
    const sheet = withPageStyles();
    const none = () => {};
    mountInPage(<VehicleList vehicles={[LONG_VEHICLE]} onEdit={none} onClone={none} onDelete={none} />);
    const cell = screen.getByText(MAKE).closest("td") as HTMLElement;
    expect(cell.textContent).toBe(`${MAKE} ${MODEL} 2024`);
    expect(wraps(sheet, cell)).toEqual(["anywhere", "normal"]);
  });

  it("the piston table's name cell, in a table whose other cells do not wrap", () => {
    const sheet = withPageStyles();
    mountInPage(<ShocksAndPistons />, testPage({ ready: true, pistons: [UNBROKEN_PISTON] }));
    const cell = screen.getByText(UNBROKEN_PISTON.name).closest("td") as HTMLElement;
    expect(wraps(sheet, cell)).toEqual(["anywhere", "normal"]);
    const brand = cell.nextElementSibling as HTMLElement;
    expect(declared(sheet, brand, "white-space")).toBe("nowrap");
  });
});
