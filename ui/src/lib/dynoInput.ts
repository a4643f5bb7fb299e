// Measured dyno curves the page builds itself: from pasted rows of
// "velocity_ips, comp_lbf, reb_lbf", and the shared pieces the graph trace tool
// uses (linear interpolation, the fixed zones), plus the run-to-target RMS figure.

import type { DampingCurve, MaybeNumber, ZoneBoundaries } from "./records";
import { ipsToMps, lbfToN, mpsToIps } from "./units";

/** The zone boundaries the back end puts on every curve: 2.5, 8, 4 and 10 in/s. */
export function measuredZones(): ZoneBoundaries {
  return {
    low_speed_max_mps: ipsToMps(2.5),
    knee_mps: ipsToMps(8),
    reb_low_speed_max_mps: ipsToMps(4),
    reb_knee_mps: ipsToMps(10),
  };
}

/**
 * The value at x of the polyline through (xs[i], ys[i]), xs ascending. Outside
 * the points it holds the end values (no extrapolation); with no points it is 0.
 * The first bracket with x at or below xs[i] is taken, so equal neighbouring
 * abscissas never divide by zero.
 */
export function interpolateLinear(xs: readonly number[], ys: readonly number[], x: number): number {
  const n = xs.length;
  if (n === 0) return 0;
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  for (let i = 1; i < n; i++) {
    if (x <= xs[i]) return ys[i - 1] + ((x - xs[i - 1]) / (xs[i] - xs[i - 1])) * (ys[i] - ys[i - 1]);
  }
  return ys[n - 1];
}

/** A measured curve on `grid` (m/s) with the fixed zones; forces in N. */
export function measuredCurve(
  grid: readonly MaybeNumber[],
  compression_n: MaybeNumber[],
  rebound_n: MaybeNumber[],
): DampingCurve {
  return { grid: { points_mps: [...grid] }, compression_n, rebound_n, zones: measuredZones() };
}

export interface CurvePoint {
  /** Shaft velocity in the unit the caller's points are in. */
  v: number;
  /** Force in the unit the caller's points are in. */
  f: number;
}

/**
 * Forces of one side sampled at every grid velocity. `gridToX` turns a grid
 * velocity (m/s) into the points' velocity unit and `toN` their force into N.
 * A grid point without a velocity gets no force rather than a made-up one.
 */
export function sampleOnGrid(
  points: readonly CurvePoint[],
  grid: readonly MaybeNumber[],
  gridToX: (mps: number) => number,
  toN: (f: number) => number,
): MaybeNumber[] {
  const xs = points.map((p) => p.v);
  const ys = points.map((p) => p.f);
  return grid.map((g) => (typeof g === "number" && Number.isFinite(g) ? toN(interpolateLinear(xs, ys, gridToX(g))) : null));
}

// Plain decimal notation only: optional sign, digits with an optional fraction
// (or a bare fraction), optional exponent. Hex, "Infinity", "1,5" and the like are not numbers here.
const PLAIN_NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

/** The field as a finite number, or null when it is not one in plain decimal notation. */
export function strictNumber(field: string): number | null {
  if (!PLAIN_NUMBER.test(field)) return null;
  const value = Number(field);
  return Number.isFinite(value) ? value : null;
}

interface PastedRow {
  ips: number;
  compLbf: number;
  rebLbf: number;
}

function pastedRows(text: string): PastedRow[] {
  const rows: PastedRow[] = [];
  for (const line of text.split("\n")) {
    const fields = line
      .replace(/\r$/, "")
      .split(/[,;\t ]+/)
      .map((f) => f.trim())
      .filter((f) => f !== "");
    if (fields.length < 3) continue;
    const [ips, compLbf, rebLbf] = fields.slice(0, 3).map(strictNumber);
    if (ips === null || compLbf === null || rebLbf === null) continue;
    rows.push({ ips, compLbf, rebLbf });
  }
  return rows;
}

/**
 * Reads pasted rows of velocity (in/s), compression and rebound force (lbf),
 * always imperial and signs kept, onto `grid` (m/s). Lines that do not start
 * with three numbers are skipped; with fewer than two rows left there is no curve.
 */
export function parsePastedCurve(text: string, grid: readonly MaybeNumber[]): DampingCurve | null {
  const rows = pastedRows(text);
  if (rows.length < 2) return null;
  // Array sort is stable: rows of equal velocity keep their pasted order.
  rows.sort((a, b) => a.ips - b.ips);
  const side = (force: (r: PastedRow) => number) =>
    sampleOnGrid(
      rows.map((r) => ({ v: r.ips, f: force(r) })),
      grid,
      (g) => mpsToIps(g),
      (f) => lbfToN(f),
    );
  return measuredCurve(
    grid,
    side((r) => r.compLbf),
    side((r) => r.rebLbf),
  );
}

function valueAt(values: readonly MaybeNumber[] | undefined, i: number): number {
  const v = values?.[i];
  return typeof v === "number" ? v : Number.NaN;
}

/**
 * Root mean square of the compression and rebound differences of two curves on
 * one grid, compared by index over the shorter compression list; in N. An
 * absent force makes the figure absent (NaN), never a fake fit.
 */
export function curveRms(a: DampingCurve, b: DampingCurve): number {
  const n = Math.min(a.compression_n?.length ?? 0, b.compression_n?.length ?? 0);
  if (n === 0) return 0;
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const dc = valueAt(a.compression_n, i) - valueAt(b.compression_n, i);
    const dr = valueAt(a.rebound_n, i) - valueAt(b.rebound_n, i);
    sum += dc * dc + dr * dr;
  }
  return Math.sqrt(sum / (2 * n));
}
