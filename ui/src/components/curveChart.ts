// Builds what CurvePlot draws from its layers: one row per grid point of the
// reference layer, compression up and rebound flipped down, in display units.

import type { DampingCurve, MaybeNumber } from "../lib/records";
import { forceForDisplay, formatNumber, negate, velocityForDisplay } from "../lib/units";

export interface PlotLayer {
  curve: DampingCurve | null | undefined;
  /** Forms the series keys ("<name> comp", "<name> reb") and the legend text. */
  name: string;
  color: string;
  dashed?: boolean;
}

export type ChartRow = { v: number } & Record<string, MaybeNumber>;

export interface ZoneLine {
  label: "LSC" | "HSC" | "LSR" | "HSR";
  x: number;
  stroke: string;
  labelColor: string;
  position: "top" | "bottom";
}

export interface ChartModel {
  layers: PlotLayer[];
  rows: ChartRow[];
  zoneLines: ZoneLine[];
  maxV: number;
  /** The velocity axis' ticks (see velocityTicks). */
  velocityTicks: number[];
  velocityUnit: string;
  forceUnit: string;
}

export const compKey = (name: string) => `${name} comp`;
export const rebKey = (name: string) => `${name} reb`;

/**
 * A layer is drawn when it has a curve with at least one grid point. A curve
 * whose grid is empty (or missing) has nothing to plot and counts as no curve,
 * so it can neither become the reference layer nor break the chart.
 */
export function hasPlottableCurve(layer: PlotLayer): layer is PlotLayer & { curve: DampingCurve } {
  const points = layer.curve?.grid?.points_mps;
  return Array.isArray(points) && points.length > 0;
}

function finite(v: MaybeNumber | undefined): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

/** The chart's content, or null when no layer has anything to draw. */
export function buildChartModel(layers: readonly PlotLayer[], units: string): ChartModel | null {
  const drawn = layers.filter(hasPlottableCurve);
  if (drawn.length === 0) return null;
  const reference = drawn[0].curve;

  const rows: ChartRow[] = [];
  reference.grid.points_mps.forEach((point, i) => {
    const v = velocityForDisplay(point, units).value;
    // A point without a velocity has no place on the x axis.
    if (!finite(v)) return;
    const row: ChartRow = { v };
    for (const layer of drawn) {
      // Entries missing from a short array, like nulls, leave a gap in the line.
      row[compKey(layer.name)] = forceForDisplay(layer.curve.compression_n?.[i] ?? null, units).value;
      row[rebKey(layer.name)] = negate(forceForDisplay(layer.curve.rebound_n?.[i] ?? null, units).value);
    }
    rows.push(row);
  });

  const zones = reference.zones;
  const zoneTable: Array<[ZoneLine["label"], MaybeNumber | undefined, string, string, ZoneLine["position"]]> = [
    ["LSC", zones?.low_speed_max_mps, "#3a3f48", "#6b7280", "top"],
    ["HSC", zones?.knee_mps, "#3a3f48", "#6b7280", "top"],
    ["LSR", zones?.reb_low_speed_max_mps, "#2a2e36", "#5a6068", "bottom"],
    ["HSR", zones?.reb_knee_mps, "#2a2e36", "#5a6068", "bottom"],
  ];
  const zoneLines: ZoneLine[] = [];
  for (const [label, boundary, stroke, labelColor, position] of zoneTable) {
    const x = velocityForDisplay(boundary ?? null, units).value;
    if (finite(x)) zoneLines.push({ label, x, stroke, labelColor, position });
  }

  const maxV = rows.reduce((m, r) => Math.max(m, r.v), 0);
  return {
    layers: drawn,
    rows,
    zoneLines,
    maxV,
    velocityTicks: velocityTicks(maxV),
    velocityUnit: velocityForDisplay(0, units).unit,
    forceUnit: forceForDisplay(0, units).unit,
  };
}

/** The most steps of the velocity axis from 0, so that no label crowds the next on a narrow plot. */
const MAX_VELOCITY_STEPS = 6;

/**
 * The velocity axis' ticks from 0 to `maxV`, the axis end: every multiple of one round step
 * (1, 2 or 5 × 10^n), the smallest step that makes at most MAX_VELOCITY_STEPS of them. The end
 * itself is labelled only when it is such a multiple, so a raw grid value (21.5 in/s) never sits
 * beside a round one.
 */
export function velocityTicks(maxV: number): number[] {
  if (!Number.isFinite(maxV) || maxV <= 0) return [0];
  // Float noise (0.6 / 0.1 = 5.999…) must not drop a tick that lies on the end.
  const stepsIn = (step: number) => Math.floor(maxV / step + 1e-9);
  for (let exponent = Math.floor(Math.log10(maxV / MAX_VELOCITY_STEPS)); ; exponent++) {
    for (const mantissa of [1, 2, 5]) {
      const step = mantissa * 10 ** exponent;
      const count = stepsIn(step);
      if (count > MAX_VELOCITY_STEPS) continue;
      // Each tick is written out on the step's own decimals, so 3 × 0.1 is 0.3.
      const decimals = Math.max(0, -exponent);
      return Array.from({ length: count + 1 }, (_, i) => Number((i * step).toFixed(decimals)));
    }
  }
}

export const velocityAxisTitle = (unit: string) => `shaft velocity (${unit})`;
export const forceAxisTitle = (unit: string) => `force (${unit})  comp ↑ / reb ↓`;

/**
 * Axis tick text: at most three decimals, no trailing zeros. The velocity axis ends at
 * the largest grid point, whose conversion can carry float noise (21.500000000000004).
 */
export function axisTick(v: unknown): string {
  return typeof v === "number" && Number.isFinite(v) ? String(Number(v.toFixed(3))) : String(v);
}

/** Tooltip heading: the velocity with one decimal and its unit. */
export function tooltipHeading(v: unknown, velocityUnit: string): string {
  return `${formatNumber(v, 1)} ${velocityUnit}`;
}

/** Tooltip entry: the size of the force with no decimals, so rebound reads positive. */
export function tooltipForce(value: unknown, forceUnit: string): string {
  const size = typeof value === "number" ? Math.abs(value) : null;
  return `${formatNumber(size, 0)} ${forceUnit}`;
}
