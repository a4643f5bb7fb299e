// Records the page makes itself before sending them, with every default value.
// All values are SI; the imperial defaults are converted with the units module.

import type { Corner, Piston, ShockSetup, Shim, SpringFit, StackSetup, Vehicle } from "./records";
import { M_PER_IN, N_PER_M_PER_LBF_PER_IN, PA_PER_PSI } from "./units";

let idCounter = 0;

/** prefix-<ms since epoch, base 36>-<page-wide counter, base 36>; the counter is shared by every prefix. */
export function makeId(prefix: string): string {
  const n = idCounter;
  idCounter += 1;
  return `${prefix}-${Date.now().toString(36)}-${n.toString(36)}`;
}

export function newVehicle(): Vehicle {
  return {
    id: makeId("veh"),
    make: "",
    model: "",
    year: null,
    notes: "",
    wheelbase_m: 110 * M_PER_IN,
    track_front_m: 70 * M_PER_IN,
    track_rear_m: 70 * M_PER_IN,
    mass: {
      AxleSplit: { front_axle_kg: 900, rear_axle_kg: 1000, front_unsprung_kg: 75, rear_unsprung_kg: 85 },
    },
    added_load: [],
    use_case: {
      terrain: { rock_crawl: 1, technical_trail: 1, whoops: 1, high_speed_desert: 1 },
      driving_style: 0.4,
      tire: { diameter_m: 0.9398, pressure_kpa_min: 82.7, pressure_kpa_max: 124.1 },
    },
  };
}

export function shockFromPiston(piston: Piston): ShockSetup {
  return {
    brand: piston.brand,
    series: piston.name,
    shock_type: "Coilover",
    bore_m: piston.bore_m,
    shaft_m: piston.shaft_m,
    stroke_m: 12 * M_PER_IN,
    piston_id: piston.id,
    motion_ratio: { Direct: 1.5 },
    spring: { Single: { rate_n_per_m: 250 * N_PER_M_PER_LBF_PER_IN } },
    shocks_per_corner: 1,
    bypass_tubes: [],
  };
}

function startingSide(bore_m: number, thickness_m: number): { shims: Shim[] } {
  const id_m = 0.5 * M_PER_IN;
  return {
    shims: [
      { od_m: 0.97 * bore_m, id_m, thickness_m, count: 2, role: "face" },
      { od_m: 0.63 * bore_m, id_m, thickness_m, count: 1, role: "clamp" },
    ],
  };
}

export function defaultStack(piston: Piston): StackSetup {
  return {
    id: makeId("stack"),
    compression: startingSide(piston.bore_m, 0.012 * M_PER_IN),
    rebound: startingSide(piston.bore_m, 0.015 * M_PER_IN),
    bleed_area_m2: (piston.bleed_area_min_m2 + piston.bleed_area_max_m2) / 2,
    gas_pressure_pa: 150 * PA_PER_PSI,
    crossover_gap_m: 0,
  };
}

export interface UnsprungParts {
  wheel: number;
  tire: number;
  brake: number;
  axle: number;
  link: number;
  spring: number;
}

/** Unsprung mass of one corner in kg: links and springs count half. */
export function estimateUnsprung(parts: UnsprungParts): number {
  return parts.wheel + parts.tire + parts.brake + parts.axle + 0.5 * parts.link + 0.5 * parts.spring;
}

export const CORNERS: readonly Corner[] = ["FrontLeft", "FrontRight", "RearLeft", "RearRight"];

export const CORNER_SHORT: Readonly<Record<Corner, string>> = {
  FrontLeft: "FL",
  FrontRight: "FR",
  RearLeft: "RL",
  RearRight: "RR",
};

/** A vehicle as the drop-downs name it: make and model. */
export function vehicleLabel(v: Vehicle): string {
  return `${v.make} ${v.model}`;
}

export const SPRING_FIT_TEXT: Readonly<Record<SpringFit, string>> = {
  Ok: "spring OK for load",
  TooSoft: "spring TOO SOFT — frequency below band",
  TooStiff: "spring TOO STIFF — frequency above band",
};
