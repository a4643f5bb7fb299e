import { describe, expect, it } from "vitest";
import { defaultStack } from "../src/lib/defaults";
import type { StackSetup } from "../src/lib/records";
import {
  SHIM_ROLES,
  addShim,
  bleedShown,
  bleedStored,
  countStored,
  crossoverShown,
  crossoverStored,
  gasShown,
  gasStored,
  newShim,
  removeShim,
  setStackNumber,
  shimSizeShown,
  shimSizeStored,
  shimUnit,
  updateShim,
} from "../src/screens/StackBuilder/stackEdit";
import { PISTON } from "./pistonFixture";


const snapshot = (s: StackSetup) => JSON.parse(JSON.stringify(s)) as StackSetup;

describe("stack edits", () => {
  it("lists the roles in their order", () => {
    expect(SHIM_ROLES).toEqual(["face", "crossover", "clamp", "pivot", "spacer"]);
  });

  it("appends a new face shim just under the bore to the end of one side only", () => {
    const start = defaultStack(PISTON);
    const before = snapshot(start);
    const next = addShim(start, "rebound", PISTON);
    expect(next.rebound.shims).toHaveLength(3);
    expect(next.rebound.shims[2]).toEqual(newShim(PISTON));
    expect(next.compression.shims).toEqual(before.compression.shims);
    expect(start).toEqual(before);
    const s = next.rebound.shims[2];
    expect([s.count, s.role]).toEqual([1, "face"]);
    expect(shimSizeShown(s.od_m, "imperial")).toBe(2.375);
    expect(shimSizeShown(s.id_m, "imperial")).toBe(0.5);
    expect(shimSizeShown(s.thickness_m, "imperial")).toBe(0.01);
    expect([s.od_m, s.id_m, s.thickness_m].map((m) => shimSizeShown(m, "metric"))).toEqual([60.325, 12.7, 0.254]);
  });

  it("changes one field of one entry and leaves the old stack and its shims untouched", () => {
    const start = defaultStack(PISTON);
    const before = snapshot(start);
    const next = updateShim(start, "compression", 1, { role: "pivot", count: 3 });
    expect(next.compression.shims[1]).toEqual({ ...before.compression.shims[1], role: "pivot", count: 3 });
    expect(next.compression.shims[0]).toEqual(before.compression.shims[0]);
    expect(start).toEqual(before);
    // A deep copy: editing the new stack's entries cannot reach the old one's.
    next.compression.shims[0].od_m = 1;
    next.rebound.shims[0].od_m = 1;
    expect(start).toEqual(before);
  });

  it("removes entries down to an empty side", () => {
    let s = defaultStack(PISTON);
    const clamp = s.compression.shims[1];
    s = removeShim(s, "compression", 0);
    expect(s.compression.shims).toEqual([clamp]);
    s = removeShim(s, "compression", 0);
    expect(s.compression).toEqual({ shims: [] });
    expect(s.rebound.shims).toHaveLength(2);
  });

  it("sets gas, bleed and crossover on a copy", () => {
    const start = defaultStack(PISTON);
    const next = setStackNumber(start, "gas_pressure_pa", gasStored(200));
    expect(next.gas_pressure_pa).toBeCloseTo(1378951.4586336, 6);
    expect(start.gas_pressure_pa).toBeCloseTo(150 * 6894.757293168, 9);
    expect(next.compression).not.toBe(start.compression);
  });
});

describe("what the fields show and store", () => {
  it("shows the starting gas as 150 psi and the bleed as the middle of the range", () => {
    const s = defaultStack(PISTON);
    expect(gasShown(s.gas_pressure_pa)).toBe(150);
    expect(bleedShown(s.bleed_area_m2)).toBe(0.4);
    expect(crossoverShown(s.crossover_gap_m)).toBe(0);
  });

  it.each([
    ["imperial", "in", 2.425, 0.061595],
    ["metric", "mm", 61.595, 0.061595],
  ])("shim sizes under %s are in %s with at most three decimals", (units, unit, shown, m) => {
    expect(shimUnit(units)).toBe(unit);
    expect(shimSizeShown(0.97 * 0.0635, units)).toBe(shown);
    expect(shimSizeStored(shown, units)).toBeCloseTo(m, 12);
    expect(shimSizeShown(0.012 * 0.0254, units)).toBe(units === "imperial" ? 0.012 : 0.305);
  });

  it.each([
    [0, 1],
    [1, 1],
    [4, 4],
    [1.5, 1.5],
  ])("a typed count of %s stores %s", (typed, stored) => {
    expect(countStored(typed)).toBe(stored);
  });

  it("rounds the shown bleed to three and the crossover gap to two decimals; stores the typed value", () => {
    expect(bleedShown(4.12345e-7)).toBe(0.412);
    expect(bleedStored(0.55)).toBeCloseTo(5.5e-7, 18);
    expect(crossoverShown(0.000127)).toBe(0.13);
    expect(crossoverStored(0.25)).toBeCloseTo(0.00025, 15);
    expect(gasShown(gasStored(200.4))).toBe(200);
  });
});
