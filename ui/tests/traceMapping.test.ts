import { describe, expect, it } from "vitest";
import { measuredZones } from "../src/lib/dynoInput";
import {
  buildTracedCurve,
  forceAt,
  MISSING_REFS_MESSAGE,
  SAME_X_REFS_MESSAGE,
  SAME_X_VALUES_MESSAGE,
  SAME_Y_REFS_MESSAGE,
  SAME_Y_VALUES_MESSAGE,
  toCanvasPos,
  TOO_FEW_POINTS_MESSAGE,
  velocityAt,
  type TraceRefs,
} from "../src/lib/traceMapping";
import { N_PER_LBF } from "../src/lib/units";

// X: canvas x 100 is 0, x 600 is 20 (in/s or m/s). Y: canvas y 400 is 0, y 100 is 1000 (lbf or N).
// The references' other coordinate is deliberately off-axis: it must not count.
const REFS: TraceRefs = {
  x1: { px: 100, py: 411, val: 0 },
  x2: { px: 600, py: 7, val: 20 },
  y1: { px: 33, py: 400, val: 0 },
  y2: { px: 640, py: 100, val: 1000 },
};

describe("clicks to canvas units", () => {
  it.each([
    ["shown at drawing size", 10, 20, { left: 10, top: 20, width: 660, height: 420 }, { x: 0, y: 0 }],
    ["shown at half size", 10 + 165, 20 + 105, { left: 10, top: 20, width: 330, height: 210 }, { x: 330, y: 210 }],
    ["stretched unevenly", 500, 300, { left: 0, top: 0, width: 1320, height: 210 }, { x: 250, y: 600 }],
    ["bottom-right corner", 1000, 640, { left: 340, top: 220, width: 660, height: 420 }, { x: 660, y: 420 }],
  ])("%s", (_name, cx, cy, rect, expected) => {
    const p = toCanvasPos(cx, cy, rect);
    expect(p.x).toBeCloseTo(expected.x, 12);
    expect(p.y).toBeCloseTo(expected.y, 12);
  });
});

describe("canvas units to axis values", () => {
  it.each([
    [350, 10],
    [100, 0],
    [600, 20],
    [50, -2],
    [650, 22],
  ])("velocity at canvas x %d is %d", (x, v) => {
    expect(velocityAt(x, REFS.x1!, REFS.x2!)).toBeCloseTo(v, 12);
  });

  it.each([
    [400, 0],
    [100, 1000],
    [250, 500],
    [420, -200 / 3],
  ])("force at canvas y %d is %d (the axis may point up)", (y, f) => {
    expect(forceAt(y, REFS.y1!, REFS.y2!)).toBeCloseTo(f, 9);
  });
});

describe("building the traced curve", () => {
  const grid = [0.0254, 0.254, 0.508, 0.635];

  it("maps a point at canvas x 350 to 10 in/s, 0.254 m/s, under imperial", () => {
    // Compression: 10 in/s at 500 lbf and 20 in/s at 1000 lbf.
    const built = buildTracedCurve(REFS, [{ x: 350, y: 250 }, { x: 600, y: 100 }], [], grid, "imperial");
    expect(built.message).toBeUndefined();
    const comp = built.curve!.compression_n as number[];
    expect(comp[0] / N_PER_LBF).toBeCloseTo(500, 9); // 1 in/s: below the first point
    expect(comp[1] / N_PER_LBF).toBeCloseTo(500, 9); // 10 in/s
    expect(comp[2] / N_PER_LBF).toBeCloseTo(1000, 9); // 20 in/s
    expect(comp[3] / N_PER_LBF).toBeCloseTo(1000, 9); // 25 in/s: held
    expect(built.curve!.rebound_n).toEqual([0, 0, 0, 0]);
    expect(built.curve!.grid.points_mps).toEqual(grid);
    expect(built.curve!.zones).toEqual(measuredZones());
  });

  it("takes the values as m/s and N under metric (the setting at build time)", () => {
    const built = buildTracedCurve(REFS, [], [{ x: 100 + 0.254 * 25, y: 250 }, { x: 112.7, y: 100 }], grid, "metric");
    const reb = built.curve!.rebound_n as number[];
    // 0.254 m/s at 500 N, 0.508 m/s at 1000 N.
    expect(reb[1]).toBeCloseTo(500, 9);
    expect(reb[2]).toBeCloseTo(1000, 9);
    expect(built.curve!.compression_n).toEqual([0, 0, 0, 0]);
  });

  it("takes magnitudes, so a rebound curve drawn below the axis gives positive forces, and sorts by velocity", () => {
    // Below y 400 the force axis reads negative; clicked right to left.
    const reb = [
      { x: 600, y: 400 + 300 },
      { x: 350, y: 400 + 150 },
    ];
    const built = buildTracedCurve(REFS, [], reb, [0.254, 0.508], "imperial");
    const f = (built.curve!.rebound_n as number[]).map((n) => n / N_PER_LBF);
    expect(f[0]).toBeCloseTo(500, 9);
    expect(f[1]).toBeCloseTo(1000, 9);
  });

  it("gives one traced point's force at every grid point on a side with one point", () => {
    const built = buildTracedCurve(REFS, [{ x: 350, y: 250 }, { x: 600, y: 100 }], [{ x: 350, y: 100 }], grid, "imperial");
    expect((built.curve!.rebound_n as number[]).map((n) => n / N_PER_LBF).map(Math.round)).toEqual([1000, 1000, 1000, 1000]);
  });

  it("builds with three compression points and no rebound points: rebound 0 everywhere", () => {
    const comp = [
      { x: 125, y: 380 },
      { x: 350, y: 250 },
      { x: 600, y: 100 },
    ];
    const built = buildTracedCurve(REFS, comp, [], grid, "imperial");
    expect(built.curve!.rebound_n).toEqual([0, 0, 0, 0]);
    expect((built.curve!.compression_n[0] as number) / N_PER_LBF).toBeCloseTo(200 / 3, 9);
  });

  const two = [
    { x: 350, y: 250 },
    { x: 600, y: 100 },
  ];
  it.each([
    ["no references", { x1: null, x2: null, y1: null, y2: null }, two, two, MISSING_REFS_MESSAGE],
    ["a missing Y ref 2", { ...REFS, y2: null }, two, two, MISSING_REFS_MESSAGE],
    ["a missing X ref 1, and no points", { ...REFS, x1: null }, [], [], MISSING_REFS_MESSAGE],
    ["one point on each side", REFS, two.slice(1), two.slice(1), TOO_FEW_POINTS_MESSAGE],
    ["no points", REFS, [], [], TOO_FEW_POINTS_MESSAGE],
    ["X references on one vertical line", { ...REFS, x2: { px: 100, py: 0, val: 20 } }, two, [], SAME_X_REFS_MESSAGE],
    ["Y references on one horizontal line", { ...REFS, y2: { px: 0, py: 400, val: 1000 } }, two, [], SAME_Y_REFS_MESSAGE],
    ["both Y references at 0", { ...REFS, y2: { ...REFS.y2!, val: 0 } }, two, two, SAME_Y_VALUES_MESSAGE],
    ["both Y references at 500", { ...REFS, y1: { ...REFS.y1!, val: 500 }, y2: { ...REFS.y2!, val: 500 } }, two, [], SAME_Y_VALUES_MESSAGE],
    ["both X references at 20", { ...REFS, x1: { ...REFS.x1!, val: 20 } }, [], two, SAME_X_VALUES_MESSAGE],
    // A reference set on one pixel line is named first: moving it is the first thing to mend.
    ["Y refs on one line and of one value", { ...REFS, y2: { px: 0, py: 400, val: 0 } }, two, [], SAME_Y_REFS_MESSAGE],
    ["X and Y refs each of one value", { ...REFS, x2: { ...REFS.x2!, val: 0 }, y2: { ...REFS.y2!, val: 0 } }, two, [], SAME_X_VALUES_MESSAGE],
  ])("refuses to build with %s", (_name, refs, comp, reb, message) => {
    expect(buildTracedCurve(refs as TraceRefs, comp, reb, grid, "imperial")).toEqual({ message });
  });
});
