import { describe, expect, it } from "vitest";
import { curveRms, interpolateLinear, measuredZones, parsePastedCurve, strictNumber } from "../src/lib/dynoInput";
import type { DampingCurve } from "../src/lib/records";
import { N_PER_LBF } from "../src/lib/units";

const ROWS = "1, 120, 180\n3, 260, 420\n10, 700, 1150";
// 0.5, 2 and 25 in/s, and a point exactly on a pasted row (3 in/s).
const GRID = [0.0127, 0.0508, 0.0762, 0.635];
const lbf = (n: number) => n / N_PER_LBF;

function forcesLbf(curve: DampingCurve | null) {
  expect(curve).not.toBeNull();
  return {
    comp: curve!.compression_n.map((f) => lbf(f as number)),
    reb: curve!.rebound_n.map((f) => lbf(f as number)),
  };
}

describe("interpolateLinear", () => {
  it.each([
    ["no points", [], [], 5, 0],
    ["below the first point", [1, 3], [10, 30], 0, 10],
    ["at the first point", [1, 3], [10, 30], 1, 10],
    ["between points", [1, 3, 10], [120, 260, 700], 2, 190],
    ["at an inner point", [1, 3, 10], [120, 260, 700], 3, 260],
    ["at the last point", [1, 3], [10, 30], 3, 30],
    ["above the last point", [1, 3], [10, 30], 99, 30],
    ["one point", [4], [7], 1, 7],
    ["equal neighbours: the first bracket", [1, 2, 2, 3], [0, 10, 50, 60], 2, 10],
    ["just past equal neighbours", [1, 2, 2, 3], [0, 10, 50, 60], 2.5, 55],
  ])("%s", (_name, xs, ys, x, expected) => {
    const value = interpolateLinear(xs as number[], ys as number[], x as number);
    expect(Number.isFinite(value)).toBe(true);
    expect(value).toBeCloseTo(expected as number, 12);
  });
});

describe("strictNumber", () => {
  it.each([
    ["12", 12],
    ["-3.5", -3.5],
    ["+.5", 0.5],
    ["7.", 7],
    ["1e3", 1000],
    ["2.5E-1", 0.25],
    ["", null],
    ["0x10", null],
    ["Infinity", null],
    ["NaN", null],
    ["12abc", null],
    ["1,5", null],
    ["1e999", null],
    ["velocity_ips", null],
    ["--1", null],
    [".", null],
  ])("%j reads as %j", (field, expected) => {
    expect(strictNumber(field)).toBe(expected);
  });
});

describe("parsePastedCurve", () => {
  it("interpolates the rows onto the grid, holds the ends, and converts lbf to N", () => {
    const curve = parsePastedCurve(ROWS, GRID)!;
    expect(curve.grid.points_mps).toEqual(GRID);
    expect(curve.compression_n[1]).toBeCloseTo(845.162, 3);
    expect(curve.rebound_n[1]).toBeCloseTo(1334.466, 3);
    const { comp, reb } = forcesLbf(curve);
    expect(comp[0]).toBeCloseTo(120, 9);
    expect(reb[0]).toBeCloseTo(180, 9);
    expect(comp[1]).toBeCloseTo(190, 9);
    expect(reb[1]).toBeCloseTo(300, 9);
    expect(comp[2]).toBeCloseTo(260, 9);
    expect(comp[3]).toBeCloseTo(700, 9);
    expect(reb[3]).toBeCloseTo(1150, 9);
  });

  it("puts the fixed zones on the curve and copies the grid", () => {
    const grid = [...GRID];
    const curve = parsePastedCurve(ROWS, grid)!;
    expect(curve.zones).toEqual(measuredZones());
    expect(curve.zones.low_speed_max_mps).toBeCloseTo(0.0635, 15);
    expect(curve.zones.knee_mps).toBeCloseTo(0.2032, 15);
    expect(curve.zones.reb_low_speed_max_mps).toBeCloseTo(0.1016, 15);
    expect(curve.zones.reb_knee_mps).toBeCloseTo(0.254, 15);
    expect(curve.grid.points_mps).not.toBe(grid);
  });

  const reference = parsePastedCurve(ROWS, GRID);
  it.each([
    ["semicolons", "1;120;180\n3;260;420\n10;700;1150"],
    ["tabs", "1\t120\t180\n3\t260\t420\n10\t700\t1150"],
    ["single spaces", "1 120 180\n3 260 420\n10 700 1150"],
    ["mixed and doubled separators", ",1,, 120 ;\t180\n  3 ; 260,420\n10\t\t700 , 1150,"],
    ["carriage returns", "1, 120, 180\r\n3, 260, 420\r\n10, 700, 1150\r\n"],
    ["a fourth column", "1, 120, 180, 7\n3, 260, 420, x\n10, 700, 1150, 9"],
    ["a header line", "velocity_ips, comp_lbf, reb_lbf\n" + ROWS],
    ["blank and short lines", "\n" + ROWS.replace("\n", "\n\n2, 5\n") + "\n   \n"],
    ["descending rows", "10, 700, 1150\n3, 260, 420\n1, 120, 180"],
    ["a line with a non-number field", ROWS + "\n12, 0x10, 5\n14, 1e999, 5\n16, Infinity, 3"],
  ])("reads the same curve with %s", (_name, text) => {
    expect(parsePastedCurve(text, GRID)).toEqual(reference);
  });

  it.each([
    ["empty text", ""],
    ["one usable line", "1, 120, 180"],
    ["one usable line and a header", "velocity_ips, comp_lbf, reb_lbf\n1, 120, 180"],
    ["lines with two fields", "1, 120\n3, 260"],
  ])("gives no curve for %s", (_name, text) => {
    expect(parsePastedCurve(text, GRID)).toBeNull();
  });

  it("never reads a comma as a decimal mark", () => {
    // "1,5, 120, 180" is the row 1 in/s, 5 lbf, 120 lbf.
    const { comp, reb } = forcesLbf(parsePastedCurve("1,5, 120, 180\n3,5, 140, 200", [0.0254]));
    expect(comp[0]).toBeCloseTo(5, 9);
    expect(reb[0]).toBeCloseTo(120, 9);
  });

  it("keeps signs: negative rebound stays negative", () => {
    const { reb } = forcesLbf(parsePastedCurve("1, 120, -180\n3, 260, -420", [0.0508]));
    expect(reb[0]).toBeCloseTo(-300, 9);
  });

  it("sorts by velocity and keeps rows of equal velocity in their pasted order", () => {
    // Sorted: 1 (0), 2 (10), 2 (50), 3 (60); at 1.5, 2 and 2.5 in/s.
    const text = "2, 10, 0\n3, 60, 0\n1, 0, 0\n2, 50, 0";
    const { comp } = forcesLbf(parsePastedCurve(text, [0.0381, 0.0508, 0.0635]));
    expect(comp[0]).toBeCloseTo(5, 9);
    expect(comp[1]).toBeCloseTo(10, 9);
    expect(comp[2]).toBeCloseTo(55, 9);
  });

  it("gives an absent force at a grid point without a velocity", () => {
    const curve = parsePastedCurve(ROWS, [null, 0.0508])!;
    expect(curve.compression_n[0]).toBeNull();
    expect(curve.rebound_n[0]).toBeNull();
    expect(lbf(curve.compression_n[1] as number)).toBeCloseTo(190, 9);
  });

  it("gives empty force lists on an empty grid", () => {
    const curve = parsePastedCurve(ROWS, [])!;
    expect([curve.compression_n, curve.rebound_n, curve.grid.points_mps]).toEqual([[], [], []]);
  });
});

describe("curveRms", () => {
  const curve = (comp: Array<number | null>, reb: Array<number | null>): DampingCurve => ({
    grid: { points_mps: comp.map((_, i) => 0.0254 * (i + 1)) },
    compression_n: comp,
    rebound_n: reb,
    zones: measuredZones(),
  });
  const a = curve([100, 200, 300], [150, 250, 350]);

  it.each([
    ["a curve against itself", a, a, 0],
    ["10 N apart on both sides everywhere", a, curve([110, 190, 310], [140, 260, 340]), 10],
    ["one side apart: sqrt(sum / 2n)", curve([0, 0], [0, 0]), curve([3, 4], [0, 0]), Math.sqrt(25 / 4)],
    ["over the shorter compression list", curve([0], [0]), curve([2, 1000], [2, 1000]), 2],
    ["no points", curve([], []), a, 0],
  ])("%s", (_name, x, y, expected) => {
    expect(curveRms(x, y)).toBeCloseTo(expected, 12);
  });

  it("is not a number when a force is absent, never a fake fit", () => {
    expect(curveRms(curve([100, null], [1, 2]), curve([100, 100], [1, 2]))).toBeNaN();
  });
});
