import { describe, expect, it } from "vitest";
import { fieldText } from "../src/components/NumberField";
import { countStored } from "../src/screens/StackBuilder/stackEdit";

describe("what a number field shows", () => {
  it.each([
    // typed, stored value as shown, decimals, shown while typed, shown once left or changed from elsewhere
    ["0.", 0, 3, "0.", "0"], // half-typed: kept as typed
    ["", 0, 3, "", "0"], // cleared: stores 0, stays empty while typed
    ["2.4251", 2.425, 3, "2.4251", "2.425"], // a fourth decimal is not taken away while typing
    ["2.42", 2.425, 3, "2.42", "2.425"], // the value moved elsewhere
    ["2.425", 61.595, 3, "2.425", "61.595"], // unit switch to mm
    ["0", 1, undefined, "0", "1"], // a count of 0 stores 1, and the field says so once left
    ["", 1, undefined, "", "1"], // so does a cleared count
    ["1.5", 1.5, undefined, "1.5", "1.5"], // a fractional count is kept (the back end refuses it)
    ["200.4", 200, 0, "200.4", "200"], // gas shown in whole psi
    ["24.5", 24, 0, "24.5", "24"], // a half that the psi round trip rounds down
    ["0.0035", 0.003, 3, "0.0035", "0.003"], // a shim thickness of four decimals
    ["2.42512", 2.42512, 3, "2.42512", "2.425"], // the field rounds what it shows
    ["", Number.NaN, 3, "", ""], // a value that is no number shows nothing
  ] as const)("typed %j with %s stored shows %j", (typed, value, decimals, whileTyped, left) => {
    expect(fieldText(typed, value, { decimals })).toBe(whileTyped);
    expect(fieldText(null, value, { decimals })).toBe(left);
  });
});

describe("the × field while it has focus", () => {
  // Keys typed into a field that showed `from`, each with the text and stored count after it,
  // and what the field shows once it is left.
  it.each([
    ["backspace then 3", "2", ["", "3"], [["", 1], ["3", 3]], "3"],
    ["backspace and leave", "2", [""], [["", 1]], "1"],
    ["0 stays as typed and shows the count it stores once left", "2", ["0"], [["0", 1]], "1"],
    ["a fraction is kept as typed", "1", ["1.5"], [["1.5", 1.5]], "1.5"],
    ["12 after emptying a 1", "1", ["", "1", "12"], [["", 1], ["1", 1], ["12", 12]], "12"],
  ] as const)("%s", (_name, from, texts, expected, afterLeaving) => {
    let stored = Number(from);
    expect(fieldText(null, stored)).toBe(from);
    const seen: Array<[string, number]> = [];
    for (const typed of texts) {
      stored = countStored(Number(typed));
      seen.push([fieldText(typed, stored), stored]);
    }
    expect(seen).toEqual(expected);
    expect(fieldText(null, stored)).toBe(afterLeaving);
  });
});
