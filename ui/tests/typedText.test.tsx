// @vitest-environment jsdom
// What is typed into a number field is what it shows, key by key, and what the page stores and
// sends is the typed text's value, converted as the screen converts it; the field never writes
// into the box while it is typed into. Every field kind of every screen, both unit settings.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { NumberField } from "../src/components/NumberField";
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
/**
 * As the HTML standard reads it (and jsdom, WebKit, Chromium): any text that is no valid number reads
 * as "", and so does one past the doubles ("1e400").
 */
const STANDARD: Reading = (text) =>
  text === "" || (readable(text) && Number.isFinite(Number(text))) ? { value: text, bad: false } : { value: "", bad: true };
/** As WebKitGTK reads it: a number with a trailing point reads as that number. */
const WEBKIT: Reading = (text) =>
  text.endsWith(".") && readable(text.slice(0, -1)) ? { value: text.slice(0, -1), bad: false } : STANDARD(text);
const READINGS = [
  ["the HTML standard", STANDARD],
  ["WebKitGTK", WEBKIT],
] as const;

/** What a box holding `text` gives, read as `reading` reads it: its number, `emptied`, or undefined when it stores nothing. */
function gives(text: string, reading: Reading, emptied: number | null): number | null | undefined {
  const read = reading(text);
  if (read.bad) return undefined;
  if (read.value === "") return emptied;
  const n = Number(read.value);
  return Number.isFinite(n) ? n : undefined;
}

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
  // A text the browser cannot read ("0." after "0.1") stores nothing: the value before it stays.
  let value: number | null = emptied;
  const check = (text: string) => {
    const shows = STANDARD(text).value;
    const took = gives(text, STANDARD, emptied);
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
 * Focuses `input` (a field that shows a value), selects its text, and takes every step as `reading`
 * reads it; answers after each step whether the box kept its text (the page wrote nothing into it),
 * what `stored` answers, and whether the field is marked invalid; then leaves the field.
 */
function takeSteps(input: HTMLInputElement, steps: readonly Step[], reading: Reading, stored: () => unknown) {
  const press = keyboard(input, reading);
  act(() => input.focus());
  pageWrites.length = 0;
  const seen = steps.map(([text, inputType, data]) => {
    press(text, inputType, data);
    const kept = input.value === reading(text).value && pageWrites.length === 0;
    pageWrites.length = 0;
    return [kept ? text : `wrote ${input.value}`, stored(), input.getAttribute("aria-invalid") === "true"] as const;
  });
  act(() => input.blur());
  return seen;
}

/** The value each step leaves taken, as `reading` reads the texts: undefined until a step gives one. */
function takenAfter(steps: readonly Step[], reading: Reading) {
  let value: number | null | undefined;
  return steps.map(([text]) => {
    const took = gives(text, reading, 0);
    if (took !== undefined) value = took;
    return [text, value, took === undefined] as const;
  });
}

describe("a text that is no number stores nothing", () => {
  // A field that stores what is typed, from 150: key by key, what it keeps, stores and says.
  const T = true;
  const F = false;
  const TABLE: ReadonlyArray<readonly [string, Reading, ReadonlyArray<readonly [string, number, boolean]>, string]> = [
    ["1150,5", STANDARD, [["1", 1, F], ["11", 11, F], ["115", 115, F], ["1150", 1150, F], ["1150,", 1150, T], ["1150,5", 1150, T]], "1150"],
    ["24,55", WEBKIT, [["2", 2, F], ["24", 24, F], ["24,", 24, T], ["24,5", 24, T], ["24,55", 24, T]], "24"],
    // "1e" can still become a number; the browser reads it as none, and the field says what it is told.
    ["1e400", STANDARD, [["1", 1, F], ["1e", 1, T], ["1e4", 1e4, F], ["1e40", 1e40, F], ["1e400", 1e40, T]], "1e+40"],
    ["-1e999", WEBKIT, [["-", 150, T], ["-1", -1, F], ["-1e", -1, T], ["-1e9", -1e9, F], ["-1e99", -1e99, F], ["-1e999", -1e99, T]], "-1e+99"],
    // Read as the standard reads it, "24." and "2." are no numbers: 24 stays, and nothing is rebuilt.
    ["24. edited in its middle", STANDARD, [["2", 2, F], ["24", 24, F], ["24.", 24, T], ["2.", 24, T]], "24"],
    // WebKitGTK reads "24." as 24 (no change to tell) and "2." as 2.
    ["24. edited in its middle", WEBKIT, [["2", 2, F], ["24", 24, F], ["24.", 24, F], ["2.", 2, F]], "2"],
    ["1150,5, then emptied", STANDARD, [["1", 1, F], ["11", 11, F], ["115", 115, F], ["1150", 1150, F], ["1150,", 1150, T], ["1150,5", 1150, T], ["", 0, F]], "0"],
  ];
  it.each(TABLE.map(([name, reading, seen, left]) => [name, reading === STANDARD ? "the standard" : "WebKitGTK", reading, seen, left] as const))(
    "%s, read as %s reads it",
    (name, _reading, reading, seen, left) => {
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
      expect(takeSteps(input, steps, reading, stored)).toEqual(seen);
      // No step that left a text that is no number reported a value: not 0, not a guess.
      expect(seen.filter(([, , marked], i) => marked && counts[i + 1] !== counts[i]).map(([text]) => text)).toEqual([]);
      // Left, the field shows what it stores and says nothing more.
      expect([input.value, input.getAttribute("aria-invalid")]).toEqual([left, null]);
    },
  );

  it("a year left with a text that is no number shows the year it stores, or an empty box where none is given", () => {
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
      expect([stored, input.getAttribute("aria-invalid")]).toEqual([20, "true"]);
      pageWrites.length = 0;
      act(() => input.blur());
      expect([stored, input.value, input.getAttribute("aria-invalid")]).toEqual([20, "20", null]);
      // Emptied, then a text that is no number: the box is emptied once left, as the null it stores shows.
      act(() => input.focus());
      for (const [text, inputType, data] of [backspace(""), ...typed("-")]) press(text, inputType, data);
      expect([stored, input.getAttribute("aria-invalid")]).toEqual([null, "true"]);
      pageWrites.length = 0;
      act(() => input.blur());
      expect([stored, pageWrites, input.getAttribute("aria-invalid")]).toEqual([null, [""], null]);
      unmount();
    }
  });

  it.each(
    [...kinds("imperial"), ...kinds("metric"), ...UNIT_FREE].flatMap((k) =>
      READINGS.flatMap(([reading, read]) => NO_NUMBER.map(([name, steps]) => [k.name, name, reading, k, steps, read] as const)),
    ),
  )("%s: %s, read as %s reads it", (_kind, _name, _reading, kind, steps, reading) => {
    const field = mountKind(kind);
    const expected = takenAfter(steps, reading).map(([text, n, marked]) => [text, n === undefined ? kind.start : kind.stored(n ?? 0), marked]);
    expect(takeSteps(field.input, steps, reading, field.stored)).toEqual(expected);
    // Left, it shows what it stores, rounded as it rounds.
    expect([field.input.value, field.input.getAttribute("aria-invalid")]).toEqual([leftText(kind, field.stored() as number), null]);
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

  it.each(
    FIELDS.flatMap((f) => READINGS.flatMap(([reading, read]) => NO_NUMBER.map(([text, steps]) => [f[0], text, reading, f, steps, read] as const))),
  )("%s: %s, read as %s reads it, predicts nothing for a text that is no number", (name, _text, _reading, [, read, expected], steps, reading) => {
    const predicted: StackSetup[] = [];
    const api = makeApi((command, args) => {
      if (command === "predict") predicted.push((args as { stack: StackSetup }).stack);
      return never();
    });
    mountInPage(<StackBuilder />, testPage({ ready: true, pistons: [PISTON] }, api));
    const input = screen.getAllByRole<HTMLInputElement>("spinbutton", { name })[0];
    const start = read(predicted[predicted.length - 1]);
    const counts = [predicted.length];
    const seen = takeSteps(input, steps, reading, () => (counts.push(predicted.length), read(predicted[predicted.length - 1])));
    const taken = takenAfter(steps, reading);
    expect(seen).toEqual(taken.map(([text, n, marked]) => [text, n === undefined ? start : expected(n ?? 0, "imperial"), marked]));
    // A step that left a text that is no number sent no predict at all.
    expect(taken.filter(([, , marked], i) => marked && counts[i + 1] !== counts[i]).map(([text]) => text)).toEqual([]);
    expect(input.getAttribute("aria-invalid")).toBeNull();
  });

  // Neither reading sends a predict for the point: the standard reads "24." as no number, which
  // stores nothing, and WebKitGTK reads it as the 24 before it, which changes nothing.
  it.each(READINGS)("24.55 psi shows 2, 24, 24., 24.5, 24.55 and is predicted as 24.55 psi, read as %s reads it", (_name, reading) => {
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
    expect(predicted).toHaveLength(6); // the start, the emptied field, each key but the point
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
  it.each(READINGS)("24,55 psi, read as %s reads it, suggests and imports with the 24 before the comma", async (_name, reading) => {
    const vehicle: Vehicle = { ...newVehicle(), id: "veh-1", make: "Acme", model: "Trail" };
    const grid = { points_mps: [0.0254, 0.254] };
    const curve = { grid, compression_n: [1, 2], rebound_n: [1, 2], zones: measuredZones() };
    const stack = { ...defaultStack(PISTON), id: "suggested" };
    const gasSent: Array<[string, number]> = [];
    const api = makeApi((command, args) => {
      if (command === "compute_target") return Promise.resolve({ target_curve: curve, spring_fit: "Ok" }) as never;
      if (command === "suggest") {
        gasSent.push([command, (args as { gasPsi: number }).gasPsi]);
        return Promise.resolve({ stack, predicted: curve, rms_n: 1, worst_regions: [] }) as never;
      }
      if (command === "get_shock") return Promise.resolve(null) as never;
      if (command === "import_run_and_correct") gasSent.push([command, (args as { gasPsi: number }).gasPsi]);
      return Promise.reject(new Error("not here")) as never;
    });
    mountInPage(<ValvingSession />, testPage({ ready: true, vehicles: [vehicle], selectedVehicleId: "veh-1" }, api));
    const suggest = screen.getByRole<HTMLButtonElement>("button", { name: "Suggest stack" });
    await waitFor(() => expect(suggest.disabled).toBe(false));
    const gas = screen.getByRole<HTMLInputElement>("spinbutton", { name: "Gas / IFP (psi)" });
    const seen = takeSteps(gas, [backspace(""), ...typed("24,55")], reading, () => null);
    expect(seen.map(([text, , marked]) => [text, marked])).toEqual([["", false], ["2", false], ["24", false], ["24,", true], ["24,5", true], ["24,55", true]]);
    // The box is left at what it stores, and what is sent is that.
    expect([gas.value, gas.getAttribute("aria-invalid")]).toEqual(["24", null]);
    fireEvent.click(suggest);
    const simulate = await screen.findByRole<HTMLButtonElement>("button", { name: "Simulate run (demo)" });
    await waitFor(() => expect(simulate.disabled).toBe(false));
    // With a text that is no number still in the box, the import sends the 24 the field holds.
    const press = keyboard(gas, reading);
    act(() => gas.focus());
    for (const [text, inputType, data] of typed(",5", "24")) press(text, inputType, data);
    expect(gas.getAttribute("aria-invalid")).toBe("true");
    fireEvent.click(simulate);
    await waitFor(() => expect(gasSent).toHaveLength(2));
    expect(gasSent).toEqual([
      ["suggest", 24],
      ["import_run_and_correct", 24],
    ]);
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

  it.each(READINGS)("1150,5 in every number field, read as %s reads it, saves the 1150 before the comma", async (_name, reading) => {
    const { fields, sent } = openEditor();
    const marks = fields.map((field) => takeSteps(field, typed("1150,5"), reading, () => null).map(([text, , marked]) => [text, marked]));
    const T = [["1", false], ["11", false], ["115", false], ["1150", false], ["1150,", true], ["1150,5", true]];
    expect(marks).toEqual(fields.map(() => T));
    expect(fields.filter((f) => f.getAttribute("aria-invalid") !== null)).toEqual([]);
    await expectSavedAs(sent, 1150);
  });
});
