// Turns points clicked on a picture of a dyno plot into a measured curve: clicks
// to canvas units, canvas units to axis values through two reference points per
// axis (linear axes), axis values in the display units to SI on the grid.

import type { DampingCurve, MaybeNumber } from "./records";
import { measuredCurve, sampleOnGrid, type CurvePoint } from "./dynoInput";
import { ipsToMps, lbfToN } from "./units";

/** The canvas's drawing units; positions are kept in these whatever size it is shown at. */
export const CANVAS_WIDTH = 660;
export const CANVAS_HEIGHT = 420;

export interface CanvasPos {
  x: number;
  y: number;
}

export interface RefPoint {
  px: number;
  py: number;
  /** The axis value typed for this point, in the display unit current when it was set. */
  val: number;
}

export interface TraceRefs {
  x1: RefPoint | null;
  x2: RefPoint | null;
  y1: RefPoint | null;
  y2: RefPoint | null;
}

export const MISSING_REFS_MESSAGE = "Set both X and both Y reference points first.";
export const TOO_FEW_POINTS_MESSAGE = "Trace at least two points on a curve.";
// Two references of one axis on the same pixel line give no scale (the mapping would divide by zero).
export const SAME_X_REFS_MESSAGE = "Place X ref 1 and X ref 2 at different horizontal positions.";
export const SAME_Y_REFS_MESSAGE = "Place Y ref 1 and Y ref 2 at different vertical positions.";
// Two references of one axis with one value give no scale either: every point would read that value
// (both Y refs left at 0 would give a curve without force).
export const SAME_X_VALUES_MESSAGE = "Give X ref 1 and X ref 2 different values.";
export const SAME_Y_VALUES_MESSAGE = "Give Y ref 1 and Y ref 2 different values.";

export interface ShownRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A click at (clientX, clientY) on a canvas shown in `rect`, in canvas units. */
export function toCanvasPos(clientX: number, clientY: number, rect: ShownRect): CanvasPos {
  return {
    x: ((clientX - rect.left) * CANVAS_WIDTH) / rect.width,
    y: ((clientY - rect.top) * CANVAS_HEIGHT) / rect.height,
  };
}

/** Velocity at canvas x: only the horizontal positions of the X references count. */
export function velocityAt(x: number, x1: RefPoint, x2: RefPoint): number {
  return x1.val + ((x - x1.px) * (x2.val - x1.val)) / (x2.px - x1.px);
}

/** Force at canvas y: only the vertical positions of the Y references count. */
export function forceAt(y: number, y1: RefPoint, y2: RefPoint): number {
  return y1.val + ((y - y1.py) * (y2.val - y1.val)) / (y2.py - y1.py);
}

/** Why the points traced so far make no curve yet, or null when they do. */
export function traceProblem(refs: TraceRefs, comp: readonly CanvasPos[], reb: readonly CanvasPos[]): string | null {
  const { x1, x2, y1, y2 } = refs;
  if (!x1 || !x2 || !y1 || !y2) return MISSING_REFS_MESSAGE;
  if (comp.length < 2 && reb.length < 2) return TOO_FEW_POINTS_MESSAGE;
  if (x1.px === x2.px) return SAME_X_REFS_MESSAGE;
  if (y1.py === y2.py) return SAME_Y_REFS_MESSAGE;
  if (x1.val === x2.val) return SAME_X_VALUES_MESSAGE;
  if (y1.val === y2.val) return SAME_Y_VALUES_MESSAGE;
  return null;
}

export type TraceBuild = { curve: DampingCurve; message?: undefined } | { curve?: undefined; message: string };

/**
 * The measured curve of a trace on `grid` (m/s), or the message that says why
 * there is none. The references' values are read in the display units of
 * `units` as they stand now: in/s and lbf under "imperial", else m/s and N.
 * Points are taken as magnitudes, so a rebound curve drawn below the axis gives
 * positive forces.
 */
export function buildTracedCurve(
  refs: TraceRefs,
  comp: readonly CanvasPos[],
  reb: readonly CanvasPos[],
  grid: readonly MaybeNumber[],
  units: string,
): TraceBuild {
  const problem = traceProblem(refs, comp, reb);
  const { x1, x2, y1, y2 } = refs;
  if (problem !== null || !x1 || !x2 || !y1 || !y2) return { message: problem ?? MISSING_REFS_MESSAGE };

  const imperial = units === "imperial";
  const toMps = (v: number) => (imperial ? ipsToMps(v) : v);
  const toN = (f: number) => (imperial ? lbfToN(f) : f);
  const side = (points: readonly CanvasPos[]): MaybeNumber[] => {
    const values: CurvePoint[] = points
      .map((p) => ({ v: Math.abs(toMps(velocityAt(p.x, x1, x2))), f: Math.abs(toN(forceAt(p.y, y1, y2))) }))
      .sort((a, b) => a.v - b.v);
    return sampleOnGrid(values, grid, (g) => g, (f) => f);
  };
  return { curve: measuredCurve(grid, side(comp), side(reb)) };
}
