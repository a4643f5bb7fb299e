// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { Announcement } from "../src/components/Announcement";
import { NumberField, readNumber, type NumberFieldProps } from "../src/components/NumberField";
import { NumberForm, useNumberForm } from "../src/components/numberForm";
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
  let last = start;
  function Parent() {
    const [stored, setStored] = useState(start);
    const onValue = (n: number | null) => {
      reported.push(n);
      last = store(n);
      setStored(last);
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
  return { input, reported, type, leave, stored: () => last };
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

describe("what a text reads as", () => {
  it.each([
    ["1150.5", 1150.5],
    ["24.", 24],
    [".5", 0.5],
    ["-3", -3],
    ["+2", 2],
    ["1e3", 1000],
    ["-1.5E-2", -0.015],
    [" 7 ", 7],
    ["", 0],
    ["  ", 0],
    ["1150,5", undefined],
    ["12..5", undefined],
    ["1e400", undefined],
    ["-1e999", undefined],
    ["1,9", undefined],
    ["150,5", undefined],
    ["-", undefined],
    ["1e", undefined],
    [".", undefined],
    ["0x10", undefined],
    ["Infinity", undefined],
    ["1 5", undefined],
    ["5kg", undefined],
  ] as const)("%j gives %s", (text, n) => {
    expect(readNumber(text, 0)).toBe(n);
  });

  it("an emptied box gives what the caller names", () => {
    expect([readNumber("", 0), readNumber("", null)]).toEqual([0, null]);
  });
});

describe("a text that is no number is taken whole or not at all", () => {
  /** Types `keys` one by one over the selected box; answers, after each, what the box shows, the stored value and the mark. */
  const typeKeys = (f: ReturnType<typeof mount>, keys: string, from = "") => {
    fireEvent.focus(f.input);
    return Array.from(keys, (_, i) => {
      fireEvent.change(f.input, { target: { value: from + keys.slice(0, i + 1) } });
      return [f.input.value, f.stored(), f.input.getAttribute("aria-invalid") === "true"] as const;
    });
  };

  it.each([
    ["1150,5", [["1", 1], ["11", 11], ["115", 115], ["1150", 1150], ["1150,", 900], ["1150,5", 900]]],
    ["12..5", [["1", 1], ["12", 12], ["12.", 12], ["12..", 900], ["12..5", 900]]],
    ["1e400", [["1", 1], ["1e", 900], ["1e4", 1e4], ["1e40", 1e40], ["1e400", 900]]],
    ["1,9", [["1", 1], ["1,", 900], ["1,9", 900]]],
    ["150,5", [["1", 1], ["15", 15], ["150", 150], ["150,", 900], ["150,5", 900]]],
  ] as const)("%s: the key that makes it unreadable takes back its prefix; the text and its mark stay once left", (keys, seen) => {
    const f = mount(900, {});
    const marked = (text: string) => readNumber(text, 0) === undefined;
    expect(typeKeys(f, keys)).toEqual(seen.map(([text, stored]) => [text, stored, marked(text)]));
    // Each readable key reports its value; the key that makes the text unreadable reports the 900 before, once.
    expect(f.reported).toEqual(
      seen.flatMap(([text, stored], i) => (!marked(text) ? [stored] : i > 0 && !marked(seen[i - 1][0]) ? [900] : [])),
    );
    expect([f.leave(), f.input.getAttribute("aria-invalid"), f.stored()]).toEqual([keys, "true", 900]);
  });

  it("a text that is no number from the first key reports nothing", () => {
    const f = mount(900, {});
    expect(typeKeys(f, ",5")).toEqual([
      [",", 900, true],
      [",5", 900, true],
    ]);
    expect(f.reported).toEqual([]);
  });

  it("left unreadable, then typed on: the value before the typing stays the one taken back", () => {
    const f = mount(900, {});
    typeKeys(f, "1150,");
    f.leave();
    // Back in the box, Backspace makes it readable, the comma again takes it back to 900.
    fireEvent.focus(f.input);
    fireEvent.change(f.input, { target: { value: "1150" } });
    expect([f.stored(), f.input.getAttribute("aria-invalid")]).toEqual([1150, null]);
    fireEvent.change(f.input, { target: { value: "1150;" } });
    expect([f.stored(), f.input.getAttribute("aria-invalid")]).toEqual([900, "true"]);
    expect(f.reported).toEqual([1, 11, 115, 1150, 900, 1150, 900]);
  });

  it("mended, the typed value is stored and shown once left, unmarked", () => {
    const f = mount(900, {});
    typeKeys(f, "1150,5");
    f.leave();
    expect(typeKeys(f, "1150.5")[5]).toEqual(["1150.5", 1150.5, false]);
    expect([f.leave(), f.input.getAttribute("aria-invalid")]).toEqual(["1150.5", null]);
  });

  it("emptied, a field stores 0 and a year null, unmarked", () => {
    const mass = mount(900, {});
    typeKeys(mass, "1150,5");
    mass.leave();
    fireEvent.focus(mass.input);
    fireEvent.change(mass.input, { target: { value: "" } });
    expect([mass.stored(), mass.input.getAttribute("aria-invalid"), mass.leave()]).toEqual([0, null, "0"]);
    const year = mount(2021, { emptied: null });
    typeKeys(year, "20,21");
    expect(year.stored()).toBe(2021);
    fireEvent.change(year.input, { target: { value: "" } });
    expect([year.stored(), year.input.getAttribute("aria-invalid"), year.leave()]).toEqual([null, null, ""]);
  });

  it("a field given null (a spring kept as stored) is given null back", () => {
    const spring = mount(null, {});
    expect(typeKeys(spring, "2,").map(([, stored]) => stored)).toEqual([2, null]);
    expect(spring.reported).toEqual([2, null]);
  });

  it("the arrow keys step a readable value by the step, and leave a text that is no number", () => {
    const mr = mount(1.5, { step: 0.05 });
    fireEvent.keyDown(mr.input, { key: "ArrowUp" });
    expect([mr.input.value, mr.stored()]).toEqual(["1.55", 1.55]);
    fireEvent.keyDown(mr.input, { key: "ArrowDown" });
    fireEvent.keyDown(mr.input, { key: "ArrowDown" });
    expect([mr.input.value, mr.stored()]).toEqual(["1.45", 1.45]);
    fireEvent.change(mr.input, { target: { value: "1,45" } });
    fireEvent.keyDown(mr.input, { key: "ArrowUp" });
    expect([mr.input.value, mr.stored()]).toEqual(["1,45", 1.5]);
    const count = mount(2, {});
    fireEvent.keyDown(count.input, { key: "ArrowUp" });
    expect(count.stored()).toBe(3);
  });
});

describe("a form refuses its actions while a field holds a text that is no number", () => {
  function Form({ onSave, inner = false }: { onSave: () => void; inner?: boolean }) {
    const form = useNumberForm<"save">();
    const [axle, setAxle] = useState(900);
    const [od, setOd] = useState(2.375);
    const [outside, setOutside] = useState(1);
    return (
      <>
        <NumberField aria-label="outside" value={outside} onValue={setOutside} />
        <NumberForm form={form}>
          <label htmlFor="axle">Front axle</label>
          <NumberField id="axle" aria-describedby="axle-unit" value={axle} onValue={setAxle} />
          <span id="axle-unit">kg</span>
          {inner ? <Inner /> : null}
          <NumberField aria-label="compression shim 1 OD" value={od} onValue={setOd} />
          <button type="button" onClick={() => form.attempt("save", onSave)}>
            Save
          </button>
          <Announcement message={form.refusal("save")} className="refusal" />
        </NumberForm>
      </>
    );
  }
  function Inner() {
    const form = useNumberForm<"apply">();
    const [v, setV] = useState(14);
    return (
      <NumberForm form={form}>
        <NumberField aria-label="wheel" value={v} onValue={setV} />
      </NumberForm>
    );
  }
  const field = (name: string) => screen.getByRole<HTMLInputElement>("spinbutton", { name });
  const typeInto = (name: string, text: string) => {
    fireEvent.focus(field(name));
    fireEvent.change(field(name), { target: { value: text } });
    fireEvent.blur(field(name));
  };
  const told = () => screen.getByRole("alert").textContent;

  it("names each such field by its label, in the page's order, stores nothing, and goes once every field is mended", () => {
    const saved: number[] = [];
    render(<Form onSave={() => saved.push(1)} />);
    typeInto("compression shim 1 OD", "1,9");
    typeInto("Front axle", "1150,5");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(saved).toEqual([]);
    expect(told()).toBe('Front axle: "1150,5" is not a number; compression shim 1 OD: "1,9" is not a number');
    // The texts stay for the tuner to mend.
    expect([field("Front axle").value, field("compression shim 1 OD").value]).toEqual(["1150,5", "1,9"]);
    typeInto("Front axle", "1150.5");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect([saved, told()]).toEqual([[], 'compression shim 1 OD: "1,9" is not a number']);
    typeInto("compression shim 1 OD", "1.9");
    expect(told()).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect([saved, told()]).toEqual([[1], ""]);
  });

  /** The reason `name` tells under itself, inside its own box, and what the field points at; null for no reason. */
  const reasonOf = (name: string) => {
    const f = field(name);
    const reason = f.parentElement!.querySelector(":scope > .field-reason");
    return { reason: reason && reason.textContent, describedBy: f.getAttribute("aria-describedby"), id: reason?.id };
  };
  const shownRefusal = () => screen.getByRole("alert").firstElementChild;

  it("a refusal puts the focus on the first field it names, and each named field tells its reason under itself, tied to it beside its own description", () => {
    render(<Form onSave={() => {}} />);
    typeInto("outside", "1,5");
    typeInto("compression shim 1 OD", "1,9");
    typeInto("Front axle", "1150,5");
    // Unreadable, a field tells nothing under itself until an action is refused for it.
    expect([reasonOf("Front axle").reason, reasonOf("Front axle").describedBy]).toEqual([null, "axle-unit"]);
    const save = screen.getByRole("button", { name: "Save" });
    act(() => save.focus());
    fireEvent.click(save);
    expect(document.activeElement).toBe(field("Front axle"));
    const axle = reasonOf("Front axle");
    const od = reasonOf("compression shim 1 OD");
    expect([axle.reason, axle.describedBy, od.reason, od.describedBy]).toEqual([
      '"1150,5" is not a number',
      `axle-unit ${axle.id}`,
      '"1,9" is not a number',
      od.id,
    ]);
    expect(new Set([axle.id, od.id, ""]).size).toBe(3);
    // A field the form does not read tells nothing.
    expect(reasonOf("outside")).toEqual({ reason: null, describedBy: null, id: undefined });
    // The first field mended, the next refusal takes the focus to the one it still names.
    typeInto("Front axle", "1150.5");
    act(() => save.focus());
    fireEvent.click(save);
    expect(told()).toBe('compression shim 1 OD: "1,9" is not a number');
    expect(document.activeElement).toBe(field("compression shim 1 OD"));
    expect([reasonOf("Front axle").describedBy, reasonOf("compression shim 1 OD").reason]).toEqual(["axle-unit", '"1,9" is not a number']);
  });

  it("a field's reason follows its text and goes once it is mended, and the refusal beside the button follows the fields it named until none is left", () => {
    render(<Form onSave={() => {}} />);
    typeInto("Front axle", "1e");
    typeInto("compression shim 1 OD", "-");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(told()).toBe('Front axle: "1e" is not a number; compression shim 1 OD: "-" is not a number');
    const shown = shownRefusal();
    // Still no number, the field's reason and the refusal read its new text, told in place, not again.
    typeInto("compression shim 1 OD", "-.");
    expect([reasonOf("compression shim 1 OD").reason, told()]).toEqual([
      '"-." is not a number',
      'Front axle: "1e" is not a number; compression shim 1 OD: "-." is not a number',
    ]);
    // Mended and left, a field leaves the refusal at once, and its reason and tie go.
    typeInto("Front axle", "15");
    expect([told(), reasonOf("Front axle").reason, reasonOf("Front axle").describedBy]).toEqual([
      'compression shim 1 OD: "-." is not a number',
      null,
      "axle-unit",
    ]);
    expect(shownRefusal()).toBe(shown);
    // Made unreadable again, it is named by the next refusal, not by this one.
    typeInto("Front axle", "1e");
    expect([told(), reasonOf("Front axle").reason]).toEqual(['compression shim 1 OD: "-." is not a number', null]);
    // Emptied, the last field leaves it too, and the refusal goes.
    typeInto("compression shim 1 OD", "");
    expect([told(), reasonOf("compression shim 1 OD").reason, reasonOf("compression shim 1 OD").describedBy]).toEqual(["", null, null]);
  });

  it("a field outside the form, or in a form of its own inside it, holds none of its actions", () => {
    const saved: number[] = [];
    render(<Form onSave={() => saved.push(1)} inner />);
    typeInto("outside", "1,5");
    typeInto("wheel", "1,5");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect([saved, told()]).toEqual([[1], ""]);
  });

  it("an emptied field holds nothing: 0 is saved", () => {
    const saved: number[] = [];
    render(<Form onSave={() => saved.push(1)} />);
    typeInto("Front axle", "1150,5");
    typeInto("Front axle", "");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect([saved, field("Front axle").value]).toEqual([[1], "0"]);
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
