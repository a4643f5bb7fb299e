// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { NumberField, type NumberFieldProps } from "../src/components/NumberField";
import { formatNumber } from "../src/lib/units";

afterEach(cleanup);

type Field = Omit<NumberFieldProps, "value" | "onValue" | "emptied">;

/**
 * A field over a value held by its parent, as a screen holds it: a change stores `store(typed)`,
 * and the field is given `shown(stored)`. Answers the input and every value it reported.
 */
function mount(
  start: number | null,
  field: Field & { emptied?: 0 | null },
  store: (typed: number | null) => number | null = (n) => n,
  shown: (stored: number | null) => number | null = (v) => v,
) {
  const reported: Array<number | null> = [];
  function Parent() {
    const [stored, setStored] = useState(start);
    const onValue = (n: number | null) => {
      reported.push(n);
      setStored(store(n));
    };
    return field.emptied === null ? (
      <NumberField aria-label="n" {...field} emptied={null} value={shown(stored)} onValue={onValue} />
    ) : (
      <NumberField aria-label="n" {...field} emptied={0} value={shown(stored)} onValue={onValue} />
    );
  }
  const { container } = render(<Parent />);
  const input = within(container).getByRole<HTMLInputElement>("spinbutton", { name: "n" });
  /** Focuses the field, types each text in turn, and answers what it showed after each. */
  const type = (...texts: string[]) => {
    fireEvent.focus(input);
    return texts.map((text) => {
      fireEvent.change(input, { target: { value: text } });
      return input.value;
    });
  };
  const leave = () => {
    fireEvent.blur(input);
    return input.value;
  };
  return { input, reported, type, leave };
}

describe("a number field that follows its value", () => {
  it("keeps a typed 0 or an emptied count while typed, and shows the 1 it stores once left", () => {
    const count = mount(2, {}, (n) => Math.max(1, n ?? 0));
    expect(count.type("0", "")).toEqual(["0", ""]);
    expect(count.reported).toEqual([0, 0]);
    expect(count.leave()).toBe("1");
  });

  it("keeps the typed text while typed, and shows the rounded value once left", () => {
    const gas = mount(150, { decimals: 0 }, (n) => n, (v) => (v === null ? null : Math.round(v)));
    expect(gas.type("150.4")).toEqual(["150.4"]);
    expect(gas.leave()).toBe("150");
    const emptied = mount(150, {});
    expect(emptied.type("")).toEqual([""]);
    expect(emptied.reported).toEqual([0]);
    expect(emptied.leave()).toBe("0");
  });
});

describe("a text the browser cannot read as a number", () => {
  /** Types each text, the browser's reading of it and whether it flags bad input, into a focused field. */
  const typeRead = (input: HTMLInputElement, readings: ReadonlyArray<readonly [string, boolean]>) => {
    let bad = false;
    Object.defineProperty(input, "validity", { configurable: true, get: () => ({ badInput: bad }) });
    fireEvent.focus(input);
    return readings.map(([read, flagged]) => {
      bad = flagged;
      fireEvent.input(input, { target: { value: read } });
      return input.getAttribute("aria-invalid");
    });
  };

  it("stores nothing and marks the field; an emptied count then stores 1 and shows it once left", () => {
    const count = mount(2, {}, (n) => Math.max(1, n ?? 0));
    // "1", "1,", "1,5" (no number: read as ""), then the box emptied.
    expect(typeRead(count.input, [["1", false], ["", true], ["", true], ["", false]])).toEqual([null, "true", "true", null]);
    expect(count.reported).toEqual([1, 0]);
    expect(count.leave()).toBe("1");
  });

  it("left while in the box, shows the value stored before it", () => {
    const gas = mount(150, { decimals: 0 });
    expect(typeRead(gas.input, [["24", false], ["", true]])).toEqual([null, "true"]);
    expect(gas.reported).toEqual([24]);
    expect([gas.leave(), gas.input.getAttribute("aria-invalid")]).toEqual(["24", null]);
  });
});

describe("a number field holds its typed text", () => {
  it("shows what was typed until it is left, then the value it gives", () => {
    const psi = mount(12, {}, (n) => n, (v) => (v === null ? null : Math.round(v)));
    expect(psi.type("30.5", "30.50")).toEqual(["30.5", "30.50"]);
    expect(psi.leave()).toBe("31");
  });

  it("gives 0 for an emptied field and shows 0 once left", () => {
    const mass = mount(900, {});
    expect(mass.type("")).toEqual([""]);
    expect(mass.reported).toEqual([0]);
    expect(mass.leave()).toBe("0");
  });

  it("where emptied is null, gives null and stays empty", () => {
    const year = mount(2024, { emptied: null });
    expect(year.type("", "2")).toEqual(["", "2"]);
    expect(year.reported).toEqual([null, 2]);
    expect(year.type("")).toEqual([""]);
    expect(year.leave()).toBe("");
    expect(year.reported).toEqual([null, 2, null]);
  });

  it("shows its value through the given format", () => {
    const tire = mount(37, { format: (v) => formatNumber(v, 1) });
    expect(tire.input.value).toBe("37.0");
    expect(tire.type("37.25")).toEqual(["37.25"]);
    expect(tire.leave()).toBe("37.3");
  });
});

describe("a value changed from elsewhere", () => {
  it("shows at once while nothing is typed, waits while the field is typed into, and shows once it is left", () => {
    let setFromElsewhere: (v: number) => void = () => {};
    function Parent() {
      const [value, setValue] = useState(2.425);
      setFromElsewhere = setValue;
      return <NumberField aria-label="n" decimals={3} value={value} onValue={setValue} />;
    }
    const { container } = render(<Parent />);
    const input = within(container).getByRole<HTMLInputElement>("spinbutton", { name: "n" });
    // A unit switch to mm before any key, with focus and without.
    act(() => setFromElsewhere(61.595));
    expect(input.value).toBe("61.595");
    fireEvent.focus(input);
    act(() => setFromElsewhere(2.4251));
    expect(input.value).toBe("2.425");
    fireEvent.change(input, { target: { value: "2.4255" } });
    act(() => setFromElsewhere(61.6077));
    expect(input.value).toBe("2.4255");
    fireEvent.blur(input);
    expect(input.value).toBe("61.608");
  });
});
