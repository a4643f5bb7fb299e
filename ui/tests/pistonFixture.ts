// A stored piston as list_pistons answers it: the King 2.5 (2.5 in bore, bleed range
// 0.2 to 0.6 mm²) with identity calibration; `patch` changes single fields.

import type { Piston } from "../src/lib/records";

export function storedPiston(patch: Partial<Piston> = {}): Piston {
  return {
    id: "king-2.5",
    brand: "King",
    name: "King 2.5",
    bore_m: 0.0635,
    shaft_m: 0.022225,
    port_count: 6,
    port_area_total_m2: 1.2e-4,
    bleed_area_min_m2: 2e-7,
    bleed_area_max_m2: 6e-7,
    seat_radius_m: 0.025,
    calibration_state: "theoretical",
    calibration: { area_scale: 1, bleed_coeff_scale: 1, discharge_coeff_scale: 1, stack_lift_offset_pa: 0 },
    backing_runs: 0,
    ...patch,
  };
}

export const PISTON: Piston = storedPiston();
