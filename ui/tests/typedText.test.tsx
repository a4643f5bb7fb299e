// @vitest-environment jsdom
// What is typed into a number field is what it shows, key by key, and what the page stores and
// sends is the typed text's value, converted as the screen converts it; the field never writes
// into the box while it is typed into. A text that is no number is taken whole or not at all:
// its prefix's value is taken back, and the actions that read it are refused, naming it.
// Every field kind of every screen, both unit settings.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { NumberField, readNumber } from "../src/components/NumberField";
import { defaultStack, newVehicle } from "../src/lib/defaults";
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

/** Puts `text` into the box as a key does, and sends the input event. The field reads the text itself. */
/**
 * The fields that tell their own reason just under themselves, tied to it (`aria-describedby`), in
 * the page's order; a field that tells none points at no message either.
 */
function toldAtFields(): HTMLInputElement[] {
  return Array.from(document.querySelectorAll<HTMLInputElement>("input")).filter((f) => {
    const described = (f.getAttribute("aria-describedby") ?? "").split(" ").flatMap((id) => document.getElementById(id) ?? []);
    const reason = f.parentElement!.querySelector<HTMLElement>(":scope > .field-reason");
    if (!reason) {
      expect(described.filter((d) => d.closest("[role=alert]"))).toEqual([]);
      return false;
    }
    expect([described.includes(reason), reason.textContent]).toEqual([true, `"${f.value}" is not a number`]);
    return true;
  });
}

function keyboard(input: HTMLInputElement) {
  return (text: string, inputType: "insertText" | "deleteContentBackward", data: string | null) => {
    keying = true;
    valueProperty.set!.call(input, text);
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
  let value: number | null = emptied;
  const check = (text: string) => {
    const shows = text;
    const took = readNumber(text, emptied);
    if (took !== undefined) value = took;
    const got = sent();
    const marked = input.getAttribute("aria-invalid") === "true";
    if (input.value !== shows || pageWrites.length > 0 || !Object.is(got, expected(value)) || marked !== (took === undefined))
      wrong.push(
        `${JSON.stringify(text)}: shows ${JSON.stringify(input.value)}, wrote ${JSON.stringify(pageWrites)}, sent ${got}, marked ${marked}`,
      );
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

/** What a field of `kind` shows once left with `stored`: the shown value, rounded as it rounds or through its format. */
function leftText(kind: Kind, stored: number): string {
  const value = kind.shown(stored);
  return kind.format ? kind.format(value) : String(kind.decimals === undefined ? value : roundTo(value, kind.decimals));
}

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
      expect(field.input.value).toBe(leftText(kind, kind.stored(Number(sorted[sorted.length - 1]))));
    },
  );
});

// ---- texts that are no number ----

/** A box's texts one after another, each with the input event that brought it. */
type Step = readonly [text: string, inputType: "insertText" | "deleteContentBackward", data: string | null];

/** The texts of `keys` typed one by one over a selected box: the first replaces what it held. */
const typed = (keys: string, from = ""): Step[] =>
  Array.from(keys, (key, i) => [from + keys.slice(0, i + 1), "insertText", key] as const);
const backspace = (text: string): Step => [text, "deleteContentBackward", null];

/** Each typed text that is no number, with the edits a tuner makes after it. */
const NO_NUMBER: ReadonlyArray<readonly [string, readonly Step[]]> = [
  ["1150,5", typed("1150,5")],
  ["24,55", typed("24,55")],
  ["1e400", typed("1e400")],
  ["-1e999", typed("-1e999")],
  // The caret moved before the point of "24.", then Backspace: the box holds "2.".
  ["24. edited in its middle", [...typed("24."), backspace("2.")]],
  ["1150,5, then emptied", [...typed("1150,5"), backspace("")]],
  ["24,55, then back to 24", [...typed("24,55"), backspace("24,5"), backspace("24,"), backspace("24")]],
];

/**
 * Focuses `input` (a field that shows a value), selects its text, and takes every step; answers
 * after each step whether the box kept its text (the page wrote nothing into it), what `stored`
 * answers, and whether the field is marked invalid; then leaves the field.
 */
function takeSteps(input: HTMLInputElement, steps: readonly Step[], stored: () => unknown) {
  const press = keyboard(input);
  act(() => input.focus());
  pageWrites.length = 0;
  const seen = steps.map(([text, inputType, data]) => {
    press(text, inputType, data);
    const kept = input.value === text && pageWrites.length === 0;
    pageWrites.length = 0;
    return [kept ? text : `wrote ${input.value}`, stored(), input.getAttribute("aria-invalid") === "true"] as const;
  });
  act(() => input.blur());
  return seen;
}

/**
 * What each step leaves in effect, typed into a field that showed `before` as `shown`: the number of
 * a readable text; `before` once a readable prefix reported another (taken back at the key that made
 * the text unreadable); undefined while nothing was reported. Whether the step reports, and its mark.
 */
function takenAfter(steps: readonly Step[], before: number, shown = String(before)) {
  let value: number | undefined;
  let prefix = false;
  let box = shown;
  return steps.map(([text]) => {
    const took = readNumber(text, 0);
    // A key that leaves the text as it was (a 2 typed over a selected 2) is no change.
    const changed = text !== box;
    box = text;
    const reports = changed && (took !== undefined || prefix);
    if (changed) {
      if (took !== undefined) value = took;
      else if (prefix) value = before;
      prefix = took !== undefined;
    }
    return { text, value, reports, marked: took === undefined };
  });
}

/** What a field left after `steps` shows: a text that is no number stays, marked; else the value as the field shows it. */
function leftAfter(steps: readonly Step[], shown: () => string): [string, string | null] {
  const last = steps[steps.length - 1][0];
  return readNumber(last, 0) === undefined ? [last, "true"] : [shown(), null];
}

describe("a text that is no number is taken whole or not at all", () => {
  // A field that stores what is typed, from 150: key by key, what it keeps, stores and says.
  const T = true;
  const F = false;
  const TABLE: ReadonlyArray<readonly [string, ReadonlyArray<readonly [string, number, boolean]>, string]> = [
    ["1150,5", [["1", 1, F], ["11", 11, F], ["115", 115, F], ["1150", 1150, F], ["1150,", 150, T], ["1150,5", 150, T]], "1150,5"],
    ["24,55", [["2", 2, F], ["24", 24, F], ["24,", 150, T], ["24,5", 150, T], ["24,55", 150, T]], "24,55"],
    // "1e" can still become a number, yet is none: 150 stands until it is one.
    ["1e400", [["1", 1, F], ["1e", 150, T], ["1e4", 1e4, F], ["1e40", 1e40, F], ["1e400", 150, T]], "1e400"],
    ["-1e999", [["-", 150, T], ["-1", -1, F], ["-1e", 150, T], ["-1e9", -1e9, F], ["-1e99", -1e99, F], ["-1e999", 150, T]], "-1e999"],
    // "24." reads as 24, "2." as 2.
    ["24. edited in its middle", [["2", 2, F], ["24", 24, F], ["24.", 24, F], ["2.", 2, F]], "2"],
    ["1150,5, then emptied", [["1", 1, F], ["11", 11, F], ["115", 115, F], ["1150", 1150, F], ["1150,", 150, T], ["1150,5", 150, T], ["", 0, F]], "0"],
    ["24,55, then back to 24", [["2", 2, F], ["24", 24, F], ["24,", 150, T], ["24,5", 150, T], ["24,55", 150, T], ["24,5", 150, T], ["24,", 150, T], ["24", 24, F]], "24"],
  ];
  it.each(TABLE)("%s", (name, seen, left) => {
    const reported: number[] = [];
    function Parent() {
      const [value, setValue] = useState(150);
      return <NumberField aria-label="n" value={value} onValue={(n) => (reported.push(n), setValue(n))} />;
    }
    const { container } = render(<Parent />);
    const input = within(container).getByRole<HTMLInputElement>("spinbutton");
    const steps = NO_NUMBER.find(([n]) => n === name)![1];
    const counts = [0];
    const stored = () => (counts.push(reported.length), reported[reported.length - 1] ?? 150);
    expect(takeSteps(input, steps, stored)).toEqual(seen);
    // Only the key that made the text unreadable after a readable one reported, and what it reported is the 150 before.
    const reportedAt = seen.map((_, i) => counts[i + 1] - counts[i]);
    expect(reportedAt).toEqual(takenAfter(steps, 150).map((t) => (t.reports ? 1 : 0)));
    // Left, a text that is no number stays with its mark; a number shows as the field shows it.
    expect([input.value, input.getAttribute("aria-invalid")]).toEqual([left, readNumber(left, 0) === undefined ? "true" : null]);
  });

  it("a year typed 20,21 keeps the year it held, or none, and emptied stores null", () => {
    for (const start of [2021, null]) {
      let stored: number | null = start;
      function Parent() {
        const [value, setValue] = useState<number | null>(start);
        return <NumberField aria-label="n" emptied={null} value={value} onValue={(n) => setValue((stored = n))} />;
      }
      const { container, unmount } = render(<Parent />);
      const input = within(container).getByRole<HTMLInputElement>("spinbutton");
      const press = keyboard(input);
      act(() => input.focus());
      for (const [text, inputType, data] of [backspace(""), ...typed("20,21")]) press(text, inputType, data);
      expect([stored, input.getAttribute("aria-invalid")]).toEqual([start, "true"]);
      act(() => input.blur());
      expect([stored, input.value, input.getAttribute("aria-invalid")]).toEqual([start, "20,21", "true"]);
      // Emptied: null, unmarked, and an empty box once left.
      act(() => input.focus());
      press("", "deleteContentBackward", null);
      act(() => input.blur());
      expect([stored, input.value, input.getAttribute("aria-invalid")]).toEqual([null, "", null]);
      unmount();
    }
  });

  it.each(
    [...kinds("imperial"), ...kinds("metric"), ...UNIT_FREE].flatMap((k) => NO_NUMBER.map(([name, steps]) => [k.name, name, k, steps] as const)),
  )("%s: %s", (_kind, _name, kind, steps) => {
    const field = mountKind(kind);
    // The field was given the start value as it shows it; that is what it takes back.
    const expected = takenAfter(steps, kind.shown(kind.start as number), field.input.value).map((t) => [
      t.text,
      t.value === undefined ? kind.start : kind.stored(t.value),
      t.marked,
    ]);
    expect(takeSteps(field.input, steps, field.stored)).toEqual(expected);
    expect([field.input.value, field.input.getAttribute("aria-invalid")]).toEqual(leftAfter(steps, () => leftText(kind, field.stored() as number)));
  });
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


  it.each(FIELDS.flatMap((f) => NO_NUMBER.map(([text, steps]) => [f[0], text, f, steps] as const)))(
    "%s: %s predicts the value before the typing while the text is no number",
    (name, _text, [, read, expected], steps) => {
      const predicted: StackSetup[] = [];
      const api = makeApi((command, args) => {
        if (command === "predict") predicted.push((args as { stack: StackSetup }).stack);
        return never();
      });
      mountInPage(<StackBuilder />, testPage({ ready: true, pistons: [PISTON] }, api));
      const input = screen.getAllByRole<HTMLInputElement>("spinbutton", { name })[0];
      const start = read(predicted[predicted.length - 1]);
      const shown = input.value;
      const counts = [predicted.length];
      const seen = takeSteps(input, steps, () => (counts.push(predicted.length), read(predicted[predicted.length - 1])));
      const taken = takenAfter(steps, Number(shown), shown);
      expect(seen).toEqual(taken.map((t) => [t.text, t.value === undefined ? start : expected(t.value, "imperial"), t.marked]));
      // Each key that reports sends one predict; a key that leaves the text no number after another such key sends none.
      expect(seen.map((_, i) => counts[i + 1] - counts[i])).toEqual(taken.map((t) => (t.reports ? 1 : 0)));
      expect(input.getAttribute("aria-invalid")).toBe(leftAfter(steps, () => "")[1]);
    },
  );

  // The point gives 24 again, a change event like any other: it is predicted as 24.
  it("24.55 psi shows 2, 24, 24., 24.5, 24.55 and is predicted as 24.55 psi", () => {
    const predicted: StackSetup[] = [];
    const api = makeApi((command, args) => {
      if (command === "predict") predicted.push((args as { stack: StackSetup }).stack);
      return never();
    });
    mountInPage(<StackBuilder />, testPage({ ready: true, pistons: [PISTON] }, api));
    const gas = screen.getByRole<HTMLInputElement>("spinbutton", { name: "Gas / IFP (psi)" });
    const press = keyboard(gas);
    act(() => gas.focus());
    press("", "deleteContentBackward", null);
    pageWrites.length = 0;
    const seen: Array<[string, number]> = [];
    let box = "";
    for (const key of "24.55") {
      box += key;
      press(box, "insertText", key);
      // The box holds the text as long as the page writes nothing into it.
      seen.push([gas.value === box && pageWrites.length === 0 ? box : gas.value, predicted[predicted.length - 1].gas_pressure_pa]);
    }
    expect(seen).toEqual([
      ["2", psiToPa(2)],
      ["24", psiToPa(24)],
      ["24.", psiToPa(24)],
      ["24.5", psiToPa(24.5)],
      ["24.55", psiToPa(24.55)],
    ]);
    expect(predicted).toHaveLength(7); // the start, the emptied field, each key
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

describe("the Valving Session sends no gas that was not typed", () => {
  it("24,55 psi refuses Suggest, every import and Apply, naming the field; mended, 24.55 is sent", async () => {
    const vehicle: Vehicle = { ...newVehicle(), id: "veh-1", make: "Acme", model: "Trail" };
    const grid = { points_mps: [0.0254, 0.254] };
    const curve = { grid, compression_n: [1, 2], rebound_n: [1, 2], zones: measuredZones() };
    const stack = { ...defaultStack(PISTON), id: "suggested" };
    const applied = { ...stack, id: "applied" };
    const gasSent: Array<[string, number]> = [];
    const api = makeApi((command, args) => {
      if (command === "compute_target") return Promise.resolve({ target_curve: curve, spring_fit: "Ok" }) as never;
      if (command === "suggest") {
        gasSent.push([command, (args as { gasPsi: number }).gasPsi]);
        return Promise.resolve({ stack, predicted: curve, rms_n: 1, worst_regions: [] }) as never;
      }
      if (command === "get_shock") return Promise.resolve(null) as never;
      if (command === "import_run_and_correct") {
        gasSent.push([command, (args as { gasPsi: number }).gasPsi]);
        const suggestion = { stack: applied, predicted: curve, rms_n: 1, worst_regions: [] };
        return Promise.resolve({ measured: curve, target: curve, predicted_before: curve, suggestion, advice: { on_target: true, findings: [] } }) as never;
      }
      if (command === "list_pistons") return Promise.resolve([PISTON]) as never;
      return Promise.reject(new Error("not here")) as never;
    });
    mountInPage(<ValvingSession />, testPage({ ready: true, vehicles: [vehicle], selectedVehicleId: "veh-1" }, api));
    const suggest = screen.getByRole<HTMLButtonElement>("button", { name: "Suggest stack" });
    await waitFor(() => expect(suggest.disabled).toBe(false));
    const gas = screen.getByRole<HTMLInputElement>("spinbutton", { name: "Gas / IFP (psi)" });
    const REFUSED = 'Gas / IFP (psi): "24,55" is not a number';
    const alertIn = (selector: string) => Array.from(document.querySelectorAll(`${selector} [role=alert]`), (r) => r.textContent).join("");
    const seen = takeSteps(gas, [backspace(""), ...typed("24,55")], () => null);
    expect(seen.map(([text, , marked]) => [text, marked])).toEqual([["", false], ["2", false], ["24", false], ["24,", true], ["24,5", true], ["24,55", true]]);
    // Left, the box keeps the text and its mark; Suggest is refused beside it, and nothing is sent.
    expect([gas.value, gas.getAttribute("aria-invalid")]).toEqual(["24,55", "true"]);
    fireEvent.click(suggest);
    expect(alertIn(".session >")).toBe(REFUSED);
    expect(gasSent).toEqual([]);
    expect([document.activeElement, toldAtFields()]).toEqual([gas, [gas]]);
    // Mended, the refusal goes and Suggest sends what is typed.
    const press = keyboard(gas);
    act(() => gas.focus());
    press("24.55", "insertText", null);
    act(() => gas.blur());
    expect(alertIn(".session >")).toBe("");
    fireEvent.click(suggest);
    const simulate = await screen.findByRole<HTMLButtonElement>("button", { name: "Simulate run (demo)" });
    await waitFor(() => expect(simulate.disabled).toBe(false));
    expect(gasSent).toEqual([["suggest", 24.55]]);
    fireEvent.click(simulate);
    const apply = await screen.findByRole<HTMLButtonElement>("button", { name: "Apply correction → new suggested stack" });
    await waitFor(() => expect(simulate.disabled).toBe(false));
    expect(gasSent).toEqual([["suggest", 24.55], ["import_run_and_correct", 24.55]]);

    // The text no number again: the import, the pasted one and Apply are each refused beside their buttons.
    act(() => gas.focus());
    press("24,55", "insertText", ",");
    act(() => gas.blur());
    // Each refusal takes the focus back to the gas, which tells its reason.
    act(() => simulate.focus());
    fireEvent.click(simulate);
    expect(alertIn(".dyno-import-panel")).toBe(REFUSED);
    expect([document.activeElement, toldAtFields()]).toEqual([gas, [gas]]);
    fireEvent.change(screen.getByRole("textbox", { name: "pasted rows: velocity_ips, comp_lbf, reb_lbf" }), { target: { value: "1, 120, 180\n10, 700, 1150" } });
    const importPasted = screen.getByRole("button", { name: "Import & correct" });
    act(() => importPasted.focus());
    fireEvent.click(importPasted);
    expect(alertIn(".dyno-import-panel")).toBe(REFUSED);
    expect([document.activeElement, toldAtFields()]).toEqual([gas, [gas]]);
    act(() => apply.focus());
    fireEvent.click(apply);
    expect(alertIn(".correction-panel")).toBe(REFUSED);
    expect([document.activeElement, toldAtFields()]).toEqual([gas, [gas]]);
    expect(screen.getByRole("button", { name: "Apply correction → new suggested stack" })).toBe(apply);
    expect(gasSent).toHaveLength(2);
    // Emptied, it sends 0 psi.
    act(() => gas.focus());
    press("", "deleteContentBackward", null);
    act(() => gas.blur());
    expect(alertIn(".correction-panel")).toBe("");
    fireEvent.click(suggest);
    await waitFor(() => expect(gasSent).toHaveLength(3));
    expect(gasSent[2]).toEqual(["suggest", 0]);
  });
});

describe("the vehicle editor saves each field as typed", () => {
  /** The editor of a new vehicle with every number field shown: the estimator open, a load item and a tube on each axle. */
  function openEditor() {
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
    return { fields, sent };
  }

  /** Saves, and checks that every field was saved as `typed`, converted as each field converts it. */
  async function expectSavedAs(sent: Array<[string, unknown]>, value: number) {
    fireEvent.click(screen.getByRole("button", { name: "Save vehicle" }));
    await waitFor(() => expect(sent.some(([c]) => c === "save_shock")).toBe(true));
    const saved = sent.find(([c]) => c === "save_vehicle")![1] as { vehicle: Vehicle };
    const axles = (saved.vehicle.mass as { AxleSplit: { front_axle_kg: number } }).AxleSplit;
    expect([saved.vehicle.year, axles.front_axle_kg, saved.vehicle.wheelbase_m]).toEqual([value, value, inToM(value)]);
    expect(saved.vehicle.use_case.tire.diameter_m).toBe(inToM(value));
    expect(saved.vehicle.use_case.tire.pressure_kpa_min).toBe(psiToPa(value) / 1000);
    expect(saved.vehicle.added_load[0].mass_kg).toBe(value);
    const shock = sent.find(([c]) => c === "save_shock")![1] as { shock: { bypass_tubes: Array<{ area_m2: number }> } };
    expect(shock.shock.bypass_tubes[0].area_m2).toBe(value / 1e6);
  }

  it("shows every key's text in every number field, and saves the typed values", async () => {
    const { fields, sent } = openEditor();
    const texts = ["0.0035", "24.55"];
    for (const field of fields) {
      const emptied = field === screen.getByLabelText("Year") ? null : 0;
      expect(typeEvery(field, texts, () => null, () => null, emptied)).toEqual([]);
    }
    // Every field was left at 24.55, the last text.
    await expectSavedAs(sent, 24.55);
  });

  it("1150,5 in every number field refuses Save, naming each field the save reads; mended, 1150.5 is saved", async () => {
    const { fields, sent } = openEditor();
    const marks = fields.map((field) => takeSteps(field, typed("1150,5"), () => null).map(([text, , marked]) => [text, marked]));
    const T = [["1", false], ["11", false], ["115", false], ["1150", false], ["1150,", true], ["1150,5", true]];
    expect(marks).toEqual(fields.map(() => T));
    // Left, each keeps its text and its mark.
    expect(fields.filter((f) => f.value !== "1150,5" || f.getAttribute("aria-invalid") !== "true")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Save vehicle" }));
    const told = document.querySelector(".vl-editor > [role=alert]")!.textContent!;
    // The estimator's parts are no field of the save: they are read by its own buttons.
    const estimator = new Set(Array.from(document.querySelectorAll<HTMLInputElement>(".vl-estimator input")));
    const named = fields.filter((f) => !estimator.has(f)).map((f) => `${f.getAttribute("aria-label") ?? f.labels![0].textContent}: "1150,5" is not a number`);
    expect(told.split("; ")).toEqual(named);
    expect(named.slice(0, 3)).toEqual(['Year: "1150,5" is not a number', 'Wheelbase (in): "1150,5" is not a number', 'Track F (in): "1150,5" is not a number']);
    expect(told).toContain('Front axle: "1150,5" is not a number');
    expect(sent.filter(([c]) => c.startsWith("save"))).toEqual([]);
    // Each field named tells its reason, tied to it, and the focus is on the first of them.
    const savedFields = fields.filter((f) => !estimator.has(f));
    expect([document.activeElement, toldAtFields()]).toEqual([savedFields[0], savedFields]);
    fireEvent.click(screen.getByRole("button", { name: "→ front" }));
    expect(document.querySelector(".vl-estimator [role=alert]")!.textContent).toBe('wheel: "1150,5" is not a number; tire: "1150,5" is not a number; brake: "1150,5" is not a number; axle: "1150,5" is not a number; link (½): "1150,5" is not a number; spring (½): "1150,5" is not a number');
    const parts = fields.filter((f) => estimator.has(f));
    // The Save's refusal stands beside it: its fields tell their reasons as the estimator's parts do.
    expect([document.activeElement, toldAtFields()]).toEqual([parts[0], fields]);
    // Mended, every field is saved as typed, and the refusal goes.
    for (const field of fields) takeSteps(field, typed(".5", "1150"), () => null);
    expect(document.querySelector(".vl-editor > [role=alert]")!.textContent).toBe("");
    await expectSavedAs(sent, 1150.5);
  });
});
