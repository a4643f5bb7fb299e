// @vitest-environment jsdom
// What is typed into a number field is what it shows, key by key, and what the page stores and
// sends is the typed text's value, converted as the screen converts it; the field never writes
// into the box while it is typed into. Every field kind of every screen, both unit settings.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { NumberField } from "../src/components/NumberField";
import { newVehicle } from "../src/lib/defaults";
import { measuredZones } from "../src/lib/dynoInput";
import { makeApi } from "../src/lib/api";
import type { StackSetup, Vehicle } from "../src/lib/records";
import { formatNumber, inToM, mmToM, mToIn, paToPsi, psiToPa, roundTo } from "../src/lib/units";
import { StackBuilder } from "../src/screens/StackBuilder";
import * as edit from "../src/screens/StackBuilder/stackEdit";
import { ValvingSession } from "../src/screens/ValvingSession";
import { VehicleLibrary } from "../src/screens/VehicleLibrary";
import { mountInPage, never, testPage } from "./pageFixture";
import { PISTON } from "./pistonFixture";

afterEach(cleanup);

// ---- a keyboard as a browser is one ----

/**
 * Whether a browser reads `text` as a number field's value: a valid floating-point number. Any other
 * text in the box ("24.", "0.") it reads as "" and flags as bad input.
 */
const readable = (text: string) => /^-?(\d+(\.\d+)?|\.\d+)([eE][-+]?\d+)?$/.test(text);

// Every write into an input's value that is not a key typed below is the page's.
const valueProperty = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!;
let keying = false;
const pageWrites: string[] = [];
beforeAll(() => {
  Object.defineProperty(HTMLInputElement.prototype, "value", {
    ...valueProperty,
    set(this: HTMLInputElement, v: string) {
      if (!keying) pageWrites.push(v);
      valueProperty.set!.call(this, v);
    },
  });
});
afterAll(() => {
  Object.defineProperty(HTMLInputElement.prototype, "value", valueProperty);
});

/** What a browser reads as a number field's value when the box holds a text, and whether it flags bad input. */
type Reading = (text: string) => { value: string; bad: boolean };
/** As the HTML standard reads it (and jsdom): any text that is no valid number reads as "". */
const STANDARD: Reading = (text) => (text === "" || readable(text) ? { value: text, bad: false } : { value: "", bad: true });
/** As WebKitGTK reads it: a number with a trailing point reads as that number. */
const WEBKIT: Reading = (text) =>
  text.endsWith(".") && readable(text.slice(0, -1)) ? { value: text.slice(0, -1), bad: false } : STANDARD(text);

/** Puts `text` into the box as a key does, reading it as a browser reads it, and sends the input event. */
function keyboard(input: HTMLInputElement, reading: Reading = STANDARD) {
  let bad = false;
  Object.defineProperty(input, "validity", { configurable: true, get: () => ({ badInput: bad }) });
  return (text: string, inputType: "insertText" | "deleteContentBackward", data: string | null) => {
    const read = reading(text);
    bad = read.bad;
    keying = true;
    valueProperty.set!.call(input, read.value);
    keying = false;
    fireEvent.input(input, { inputType, data });
  };
}

/**
 * Focuses `input`, empties it, and types every text key by key at its end, going back by backspace
 * to what the next text shares with it; answers every key after which the field showed other than
 * the text, wrote into the box, or `sent` differed from `expected` of the text's value.
 */
function typeEvery(
  input: HTMLInputElement,
  texts: readonly string[],
  sent: () => unknown,
  expected: (typed: number | null) => unknown,
  emptied: number | null = 0,
): string[] {
  const press = keyboard(input);
  const wrong: string[] = [];
  const check = (text: string) => {
    const shows = STANDARD(text).value;
    const value = text === "" ? emptied : Number(text);
    const got = sent();
    if (input.value !== shows || pageWrites.length > 0 || !Object.is(got, expected(value)))
      wrong.push(`${JSON.stringify(text)}: shows ${JSON.stringify(input.value)}, wrote ${JSON.stringify(pageWrites)}, sent ${got}`);
    pageWrites.length = 0;
  };
  act(() => input.focus());
  pageWrites.length = 0;
  press("", "deleteContentBackward", null);
  check("");
  let box = "";
  for (const text of [...texts].sort()) {
    let shared = 0;
    while (shared < Math.min(box.length, text.length) && box[shared] === text[shared]) shared++;
    while (box.length > shared) {
      box = box.slice(0, -1);
      press(box, "deleteContentBackward", null);
      check(box);
    }
    for (const key of text.slice(shared)) {
      box += key;
      press(box, "insertText", key);
      check(box);
    }
  }
  act(() => input.blur());
  return wrong;
}

// ---- the texts ----

const range = (n: number) => Array.from({ length: n }, (_, i) => i);
const digits = range(10).map(String);

/**
 * Every text of integer part `whole` with up to `places` decimals, and those with one more decimal
 * that end in 5: the halves at a rounding to `places` decimals, where a field may round either way.
 */
function decimalsOf(whole: number, places: number): string[] {
  const out: string[] = [];
  const grow = (text: string, left: number) => {
    out.push(text);
    if (left === 0) out.push(`${text}5`);
    else for (const d of digits) grow(text + d, left - 1);
  };
  out.push(String(whole));
  for (const d of digits) grow(`${whole}.${d}`, places - 1);
  return out;
}

/** The texts of `whole` as above and the named texts; with `tenths`, every text of 0 to 99 with up to one decimal too. */
function sweep(whole: number, places: number, tenths = false): string[] {
  const wide = tenths ? range(100).flatMap((i) => [String(i), ...digits.map((d) => `${i}.${d}`)]) : [];
  return [...new Set([...wide, ...decimalsOf(whole, places), ...NAMED])];
}

/** The texts the tuner's reports name, and halves at every rounding a field makes. */
const NAMED = ["24.55", "0.0035", "150.4", "200", "2.425", "2.4255", "61.595", "61.5955", "0.305", "0.3055", "0.45", "0.4005", "12.7", "99.9999"];
const EDGES = [...NAMED, ...[0, 2, 24].flatMap((i) => [`${i}.5`, `${i}.55`, `${i}.555`, `${i}.5555`, `${i}.0005`, `${i}.005`])];

// ---- the field over each screen's own conversions ----

interface Kind {
  name: string;
  /** The stored value at start, what the field is given for a stored value, and what a typed value stores. */
  start: number | null;
  shown: (stored: number) => number;
  stored: (typed: number) => number;
  /** The stored value of a typed value, converted as the screen converts it. */
  expected: (typed: number) => number;
  decimals?: number;
  format?: (v: number) => string;
  texts: readonly string[];
}

const kinds = (units: "imperial" | "metric"): Kind[] => [
  {
    name: `shim size (${edit.shimUnit(units)})`,
    start: 0.000305,
    shown: (m) => edit.shimSizeShown(m, units),
    stored: (v) => edit.shimSizeStored(v, units),
    expected: (v) => (units === "imperial" ? inToM(v) : mmToM(v)),
    decimals: 3,
    texts: sweep(0, 3, true),
  },
];

const UNIT_FREE: Kind[] = [
  { name: "gas (psi)", start: psiToPa(150), shown: edit.gasShown, stored: edit.gasStored, expected: psiToPa, decimals: 0, texts: sweep(24, 2, true) },
  { name: "bleed (mm²)", start: 4e-7, shown: edit.bleedShown, stored: edit.bleedStored, expected: (v) => v / 1e6, decimals: 3, texts: sweep(0, 3, true) },
  { name: "crossover (mm)", start: 0, shown: edit.crossoverShown, stored: edit.crossoverStored, expected: (v) => v / 1000, decimals: 2, texts: sweep(0, 2) },
  { name: "× (count)", start: 2, shown: (c) => c, stored: edit.countStored, expected: (v) => Math.max(1, v), texts: sweep(1, 2) },
  // The Valving Session's gas and the trace tool's reference value store what is typed.
  { name: "psi or reference value as typed", start: 150, shown: (v) => v, stored: (v) => v, expected: (v) => v, texts: sweep(24, 2) },
  // The vehicle editor's fields.
  { name: "length (whole in)", start: 2.794, shown: (m) => Math.round(mToIn(m)), stored: inToM, expected: inToM, texts: sweep(0, 2, true) },
  { name: "tire psi (whole)", start: 100, shown: (kpa) => Math.round(paToPsi(kpa * 1000)), stored: (v) => psiToPa(v) / 1000, expected: (v) => psiToPa(v) / 1000, texts: sweep(24, 2, true) },
  { name: "tire dia (in)", start: 0.9398, shown: mToIn, stored: inToM, expected: inToM, format: (v) => formatNumber(v, 1), texts: sweep(0, 2) },
  { name: "tube area (mm²)", start: 4e-6, shown: (a) => roundTo(a * 1e6, 2), stored: (v) => v / 1e6, expected: (v) => v / 1e6, texts: sweep(0, 2) },
];

function mountKind(kind: Kind) {
  let stored = kind.start;
  function Parent() {
    const [value, setValue] = useState(kind.start);
    return (
      <NumberField
        aria-label="n"
        decimals={kind.decimals}
        format={kind.format}
        value={value === null ? null : kind.shown(value)}
        onValue={(n) => {
          stored = kind.stored(n);
          setValue(stored);
        }}
      />
    );
  }
  const { container } = render(<Parent />);
  return { input: within(container).getByRole<HTMLInputElement>("spinbutton"), stored: () => stored };
}

describe("a number field over each screen's conversions keeps every text typed", () => {
  it.each([...kinds("imperial"), ...kinds("metric"), ...UNIT_FREE].map((k) => [k.name, k] as const))(
    "%s",
    (_name, kind) => {
      const field = mountKind(kind);
      expect(typeEvery(field.input, kind.texts, field.stored, (n) => kind.expected(n ?? 0))).toEqual([]);
      // Once left it shows what it stores, rounded as it rounds.
      const sorted = [...kind.texts].sort();
      const last = sorted[sorted.length - 1];
      const value = kind.shown(kind.stored(Number(last)));
      const shown = kind.format ? kind.format(value) : String(kind.decimals === undefined ? value : roundTo(value, kind.decimals));
      expect(field.input.value).toBe(shown);
    },
    30000,
  );
});

// ---- the screens, and what reaches the back end ----

describe("the Stack Builder predicts every key's text", () => {
  const FIELDS: Array<[string, (s: StackSetup) => number, (n: number, units: string) => number, number | undefined]> = [
    ["Gas / IFP (psi)", (s) => s.gas_pressure_pa, (n) => psiToPa(n), 0],
    ["Bleed area (mm²)", (s) => s.bleed_area_m2, (n) => n / 1e6, 3],
    ["Crossover gap (mm)", (s) => s.crossover_gap_m, (n) => n / 1000, 2],
    ["compression shim 1 OD", (s) => s.compression.shims[0].od_m, (n, u) => (u === "imperial" ? inToM(n) : mmToM(n)), 3],
    ["compression shim 1 thk", (s) => s.compression.shims[0].thickness_m, (n, u) => (u === "imperial" ? inToM(n) : mmToM(n)), 3],
    ["compression shim 1 ID", (s) => s.compression.shims[0].id_m, (n, u) => (u === "imperial" ? inToM(n) : mmToM(n)), 3],
    ["compression shim 1 count", (s) => s.compression.shims[0].count, (n) => Math.max(1, n), undefined],
  ];
  // The shim sizes under both settings; gas, bleed, crossover and count keep their units whatever the setting.
  const SHIM_SIZES = ["compression shim 1 OD", "compression shim 1 thk", "compression shim 1 ID"];
  it.each(
    (["imperial", "metric"] as const).flatMap((units) =>
      FIELDS.filter((f) => units === "imperial" || SHIM_SIZES.includes(f[0])).map((f) => [f[0], units, f] as const),
    ),
  )(
    "%s under %s",
    (name, units, [, read, expected, decimals]) => {
      const predicted: StackSetup[] = [];
      const api = makeApi((command, args) => {
        if (command === "predict") predicted.push((args as { stack: StackSetup }).stack);
        return never();
      });
      mountInPage(<StackBuilder />, testPage({ ready: true, pistons: [PISTON], units }, api));
      const input = screen.getAllByRole<HTMLInputElement>("spinbutton", { name })[0];
      const wrong = typeEvery(
        input,
        EDGES,
        () => read(predicted[predicted.length - 1]),
        (n) => expected(n ?? 0, units),
      );
      expect(wrong).toEqual([]);
      // Left, it shows the stored value as it rounds it: 99.9999 psi reads 100.
      expect(input.value).toBe(String(decimals === undefined ? 99.9999 : roundTo(99.9999, decimals)));
    },
  );

  it.each([
    ["the HTML standard", STANDARD, 7],
    // WebKitGTK sends no change for the point: "24." reads as the 24 before it.
    ["WebKitGTK", WEBKIT, 6],
  ] as const)("24.55 psi shows 2, 24, 24., 24.5, 24.55 and is predicted as 24.55 psi, read as %s reads it", (_name, reading, predicts) => {
    const predicted: StackSetup[] = [];
    const api = makeApi((command, args) => {
      if (command === "predict") predicted.push((args as { stack: StackSetup }).stack);
      return never();
    });
    mountInPage(<StackBuilder />, testPage({ ready: true, pistons: [PISTON] }, api));
    const gas = screen.getByRole<HTMLInputElement>("spinbutton", { name: "Gas / IFP (psi)" });
    const press = keyboard(gas, reading);
    act(() => gas.focus());
    press("", "deleteContentBackward", null);
    pageWrites.length = 0;
    const seen: Array<[string, number]> = [];
    let box = "";
    for (const key of "24.55") {
      box += key;
      press(box, "insertText", key);
      // The box holds the text as long as the page writes nothing into it.
      seen.push([gas.value === reading(box).value && pageWrites.length === 0 ? box : gas.value, predicted[predicted.length - 1].gas_pressure_pa]);
    }
    expect(seen).toEqual([
      ["2", psiToPa(2)],
      ["24", psiToPa(24)],
      ["24.", psiToPa(24)],
      ["24.5", psiToPa(24.5)],
      ["24.55", psiToPa(24.55)],
    ]);
    expect(predicted).toHaveLength(predicts); // the start, the emptied field, each key the page is told of
    act(() => gas.blur());
    expect(gas.value).toBe("25");
  });
});

describe("the Valving Session suggests with the gas as typed", () => {
  it("shows each key's text and sends the typed psi", async () => {
    const vehicle: Vehicle = { ...newVehicle(), id: "veh-1", make: "Acme", model: "Trail" };
    const grid = { points_mps: [0.0254, 0.254] };
    const curve = { grid, compression_n: [1, 2], rebound_n: [1, 2], zones: measuredZones() };
    const gasSent: number[] = [];
    const api = makeApi((command, args) => {
      if (command === "compute_target") return Promise.resolve({ target_curve: curve, spring_fit: "Ok" }) as never;
      if (command === "suggest") gasSent.push((args as { gasPsi: number }).gasPsi);
      return Promise.reject(new Error("not here")) as never;
    });
    mountInPage(<ValvingSession />, testPage({ ready: true, vehicles: [vehicle], selectedVehicleId: "veh-1" }, api));
    const suggest = screen.getByRole<HTMLButtonElement>("button", { name: "Suggest stack" });
    await waitFor(() => expect(suggest.disabled).toBe(false));
    const gas = screen.getByRole<HTMLInputElement>("spinbutton", { name: "Gas / IFP (psi)" });
    for (const text of EDGES) {
      expect(typeEvery(gas, [text], () => null, () => null)).toEqual([]);
      act(() => gas.focus());
      fireEvent.click(suggest);
      await waitFor(() => expect(suggest.disabled).toBe(false));
      expect(gasSent[gasSent.length - 1]).toBe(Number(text));
    }
  });
});

describe("the vehicle editor saves each field as typed", () => {
  it("shows every key's text in every number field, and saves the typed values", async () => {
    const sent: Array<[string, unknown]> = [];
    const api = makeApi((command, args) => {
      sent.push([command, args]);
      return Promise.resolve(command === "list_vehicles" ? [] : null) as never;
    });
    mountInPage(<VehicleLibrary />, testPage({ ready: true, pistons: [PISTON] }, api));
    fireEvent.click(screen.getByRole("button", { name: "+ New vehicle" }));
    fireEvent.click(screen.getByRole("button", { name: "Guided unsprung estimator…" }));
    fireEvent.click(screen.getByRole("button", { name: "+ item" }));
    for (const tube of screen.getAllByRole("button", { name: /^\+ tube/ })) fireEvent.click(tube);
    const fields = screen.getAllByRole<HTMLInputElement>("spinbutton");
    expect(fields.length).toBeGreaterThan(20);
    const texts = ["0.0035", "24.55"];
    for (const field of fields) {
      const emptied = field === screen.getByLabelText("Year") ? null : 0;
      expect(typeEvery(field, texts, () => null, () => null, emptied)).toEqual([]);
    }
    // Every field was left at 24.55, the last text: saved as that, converted as each field converts it.
    fireEvent.click(screen.getByRole("button", { name: "Save vehicle" }));
    await waitFor(() => expect(sent.some(([c]) => c === "save_shock")).toBe(true));
    const saved = sent.find(([c]) => c === "save_vehicle")![1] as { vehicle: Vehicle };
    expect(saved.vehicle.year).toBe(24.55);
    expect(saved.vehicle.wheelbase_m).toBe(inToM(24.55));
    expect(saved.vehicle.use_case.tire.diameter_m).toBe(inToM(24.55));
    expect(saved.vehicle.use_case.tire.pressure_kpa_min).toBe(psiToPa(24.55) / 1000);
    expect(saved.vehicle.added_load[0].mass_kg).toBe(24.55);
    const shock = sent.find(([c]) => c === "save_shock")![1] as { shock: { bypass_tubes: Array<{ area_m2: number }> } };
    expect(shock.shock.bypass_tubes[0].area_m2).toBe(24.55 / 1e6);
  });
});
