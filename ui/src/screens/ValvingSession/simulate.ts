// "Simulate run (demo)": a stand-in measurement made from the suggested curve,
// 15 % softer in compression and 12 % firmer in rebound than predicted.

import type { DampingCurve, MaybeNumber } from "../../lib/records";
import { times } from "./figures";

export const DEMO_COMPRESSION_FACTOR = 0.85;
export const DEMO_REBOUND_FACTOR = 1.12;

// An absent force stays absent (null × 0.85 would read as a measured 0 N).
const scaled = (values: readonly MaybeNumber[], k: number): MaybeNumber[] => values.map((v) => times(v, k));

/** A deep copy of `predicted` (same grid and zones) with the demo factors applied. */
export function simulatedRun(predicted: DampingCurve): DampingCurve {
  return {
    grid: { points_mps: [...predicted.grid.points_mps] },
    compression_n: scaled(predicted.compression_n, DEMO_COMPRESSION_FACTOR),
    rebound_n: scaled(predicted.rebound_n, DEMO_REBOUND_FACTOR),
    zones: { ...predicted.zones },
  };
}
