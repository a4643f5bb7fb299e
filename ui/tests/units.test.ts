import { describe, expect, it } from "vitest";
import {
  M_PER_IN,
  N_PER_LBF,
  N_PER_M_PER_LBF_PER_IN,
  PA_PER_PSI,
  forceForDisplay,
  formatNumber,
  inToM,
  ipsToMps,
  lbfPerInToNPerM,
  lbfToN,
  mToIn,
  mToMm,
  mmToM,
  mpsToIps,
  nPerMToLbfPerIn,
  nToLbf,
  negate,
  paToPsi,
  psiToPa,
  rateForDisplay,
  shimLengthForDisplay,
  shimLengthFromDisplay,
  velocityForDisplay,
} from "../src/lib/units";

describe("conversion constants", () => {
  it("derives the rate factor from the length and force factors", () => {
    expect(N_PER_M_PER_LBF_PER_IN).toBe(N_PER_LBF / M_PER_IN);
    expect(N_PER_M_PER_LBF_PER_IN).toBeCloseTo(175.12683524647636, 12);
    expect(PA_PER_PSI).toBe(6894.757293168);
  });
});

describe("conversions", () => {
  const table: Array<[string, (v: number) => number, number, number]> = [
    ["mToIn", mToIn, 0.0254, 1],
    ["inToM", inToM, 12, 0.3048],
    ["mToMm", mToMm, 0.0127, 12.7],
    ["mmToM", mmToM, 12.7, 0.0127],
    ["mpsToIps", mpsToIps, 0.254, 10],
    ["ipsToMps", ipsToMps, 25, 0.635],
    ["nToLbf", nToLbf, N_PER_LBF, 1],
    ["lbfToN", lbfToN, 1, N_PER_LBF],
    ["paToPsi", paToPsi, PA_PER_PSI * 150, 150],
    ["psiToPa", psiToPa, 150, 150 * 6894.757293168],
    ["nPerMToLbfPerIn", nPerMToLbfPerIn, 175.12683524647636, 1],
    ["lbfPerInToNPerM", lbfPerInToNPerM, 250, 250 * N_PER_M_PER_LBF_PER_IN],
  ];
  it.each(table)("%s converts a number", (_name, f, input, expected) => {
    expect(f(input)).toBeCloseTo(expected, 9);
  });

  it.each(table)("%s keeps an absent value absent", (_name, f) => {
    const conv = f as unknown as (v: number | null | undefined) => number | null;
    expect(conv(null)).toBeNull();
    expect(conv(undefined)).toBeNull();
  });

  it("multiplies psi exactly as the factor says", () => {
    expect(psiToPa(150)).toBe(150 * 6894.757293168);
  });

  it("flips a sign without turning an absent value into zero", () => {
    expect(negate(1200)).toBe(-1200);
    expect(negate(null)).toBeNull();
    expect(Object.is(negate(null), -0)).toBe(false);
  });
});

describe("display functions", () => {
  const table: Array<[string, typeof forceForDisplay, number, string, number, string, number, string]> = [
    ["force", forceForDisplay, N_PER_LBF, "imperial", 1, "lbf", N_PER_LBF, "N"],
    ["velocity", velocityForDisplay, 0.254, "imperial", 10, "in/s", 0.254, "m/s"],
    ["rate", rateForDisplay, 175.12683524647636, "imperial", 1, "lbf/in", 175.12683524647636, "N/m"],
  ];
  it.each(table)("%s: imperial converts, every other setting is metric", (_n, f, si, imp, impV, impU, metV, metU) => {
    const i = f(si, imp);
    expect(i.value).toBeCloseTo(impV, 12);
    expect(i.unit).toBe(impU);
    for (const other of ["metric", "Imperial", ""]) {
      expect(f(si, other)).toEqual({ value: metV, unit: metU });
    }
  });

  it.each(["imperial", "metric"])("an absent value stays absent under %s", (units) => {
    for (const f of [forceForDisplay, velocityForDisplay, rateForDisplay]) {
      expect(f(null, units).value).toBeNull();
      expect(f(undefined, units).value).toBeNull();
    }
  });
});

describe("shim lengths", () => {
  it("shows inches under imperial and millimetres otherwise, and reads them back", () => {
    expect(shimLengthForDisplay(0.0127, "imperial").unit).toBe("in");
    expect(shimLengthForDisplay(0.0127, "imperial").value).toBeCloseTo(0.5, 12);
    const mm = shimLengthForDisplay(0.060325, "metric");
    expect(mm.unit).toBe("mm");
    expect(mm.value).toBeCloseTo(60.325, 9);
    expect(shimLengthForDisplay(null, "metric").value).toBeNull();
    expect(shimLengthFromDisplay(2.375, "imperial")).toBeCloseTo(0.060325, 12);
    expect(shimLengthFromDisplay(0.254, "metric")).toBeCloseTo(0.000254, 12);
  });
});

describe("formatNumber", () => {
  it.each<[unknown, number | undefined, string]>([
    [3, undefined, "3.0"],
    [2.6, 0, "3"],
    [-1.25, 1, "-1.3"],
    [1234567.891, 2, "1234567.89"],
    [0.0003048, 3, "0.000"],
    [NaN, undefined, "—"],
    [Infinity, 0, "—"],
    [-Infinity, 2, "—"],
    [null, undefined, "—"],
    [undefined, 1, "—"],
    ["12", 1, "—"],
    // Rounding to zero leaves no sign, at any number of decimals; a true negative keeps it.
    [-0.4, 0, "0"],
    [-0.04, 1, "0.0"],
    [-0.0004, 3, "0.000"],
    [-0, 2, "0.00"],
    [-0.5, 0, "-1"],
    [-0.0006, 3, "-0.001"],
  ])("formatNumber(%s, %s) is %s", (value, decimals, text) => {
    expect(decimals === undefined ? formatNumber(value) : formatNumber(value, decimals)).toBe(text);
  });

  it("reads an absent sag converted to inches as a dash", () => {
    expect(formatNumber(mToIn(null), 2)).toBe("—");
  });
});
