// Generated from the C++ record declarations (records/include/quenra/records) by
// quenra_page_ts; do not edit. Regenerate: cmake --build build --target page_ts
//
// The JSON forms of the back end's records, as the commands send and take them.
// Every value is SI (m, m², m/s, N, N/m, Pa, kg) except tire pressures (kPa),
// the mount angle (degrees) and the shim inventory (mm).
//
// The back end writes a number that is not finite as null. Records the page
// builds itself use `number`; computed answers use `MaybeNumber` so that a
// screen has to deal with the absent value instead of reading a fake zero.

export type MaybeNumber = number | null;

export interface CornerMass {
  total_kg: number;
  unsprung_kg: number;
}

export interface AxleSplit {
  front_axle_kg: number;
  rear_axle_kg: number;
  front_unsprung_kg: number;
  rear_unsprung_kg: number;
}

export type MassEntry = { PerCorner: [CornerMass, CornerMass, CornerMass, CornerMass] } | { AxleSplit: AxleSplit };

export interface AddedLoadItem {
  name: string;
  mass_kg: number;
  position_fraction: number;
  lateral_bias: number;
}

export interface TerrainMix {
  rock_crawl: number;
  technical_trail: number;
  whoops: number;
  high_speed_desert: number;
}

export interface Tire {
  diameter_m: number;
  pressure_kpa_min: number;
  pressure_kpa_max: number;
}

export interface UseCase {
  terrain: TerrainMix;
  driving_style: number;
  tire: Tire;
}

export interface Vehicle {
  id: string;
  make: string;
  model: string;
  year: number | null;
  notes: string;
  wheelbase_m: number;
  track_front_m: number;
  track_rear_m: number;
  mass: MassEntry;
  added_load: AddedLoadItem[];
  /** Read as its default when absent; always written. */
  use_case: UseCase;
}

export type Brand = "Fox" | "King";

export type ShockType = "Coilover" | "SmoothBody" | "InternalBypass" | "ExternalBypass" | "AirBump";

export type MotionRatioInput = { Direct: number } | { Angle: { wheel_to_shock_geom: number; mount_angle_deg: number } };

export type SpringConfig =
  | { Single: { rate_n_per_m: number } }
  | { DualRate: { soft_n_per_m: number; stiff_n_per_m: number; crossover_travel_m: number } }
  | { Triple: { rates_n_per_m: number[]; crossover_travel_m: number[] } };

export interface BypassTube {
  on_compression: boolean;
  area_m2: number;
  open_from_fraction: number;
  open_to_fraction: number;
}

export interface ShockSetup {
  brand: Brand;
  series: string;
  shock_type: ShockType;
  bore_m: number;
  shaft_m: number;
  stroke_m: number;
  piston_id: string;
  motion_ratio: MotionRatioInput;
  spring: SpringConfig;
  shocks_per_corner: number;
  bypass_tubes: BypassTube[];
}

export type CalibrationState = "theoretical" | "partially_calibrated" | "calibrated";

export interface CalibrationParams {
  area_scale: number;
  bleed_coeff_scale: number;
  discharge_coeff_scale: number;
  stack_lift_offset_pa: number;
}

export interface Piston {
  id: string;
  brand: Brand;
  name: string;
  bore_m: number;
  shaft_m: number;
  port_count: number;
  port_area_total_m2: number;
  bleed_area_min_m2: number;
  bleed_area_max_m2: number;
  seat_radius_m: number;
  calibration_state: CalibrationState;
  calibration: CalibrationParams;
  backing_runs: number;
}

export type ShimRole = "face" | "crossover" | "clamp" | "pivot" | "spacer";

export interface Shim {
  od_m: number;
  id_m: number;
  thickness_m: number;
  count: number;
  role: ShimRole;
}

export interface ShimStack {
  shims: Shim[];
}

export interface StackSetup {
  id: string;
  compression: ShimStack;
  rebound: ShimStack;
  bleed_area_m2: number;
  gas_pressure_pa: number;
  crossover_gap_m: number;
}

export type DynoSource = "laba7_csv" | "image_trace";

export type Corner = "FrontLeft" | "FrontRight" | "RearLeft" | "RearRight";

export interface DynoSample {
  time_s: number;
  position_m: number;
  velocity_mps: number;
  force_n: number;
}

export interface VelocityGrid {
  points_mps: MaybeNumber[];
}

export interface ZoneBoundaries {
  low_speed_max_mps: MaybeNumber;
  knee_mps: MaybeNumber;
  reb_low_speed_max_mps: MaybeNumber;
  reb_knee_mps: MaybeNumber;
}

export interface DampingCurve {
  grid: VelocityGrid;
  compression_n: MaybeNumber[];
  /** Rebound forces as magnitudes (positive); the plot flips their sign. */
  rebound_n: MaybeNumber[];
  zones: ZoneBoundaries;
}

export interface DynoRun {
  id: string;
  source: DynoSource;
  vehicle_id: string;
  corner: Corner;
  stack_id: string;
  piston_id: string;
  gas_pressure_pa: MaybeNumber;
  temperature_c: MaybeNumber;
  samples: DynoSample[];
  curve: DampingCurve;
}

export interface TargetConfig {
  zeta_comp: number;
  zeta_rebound: number;
  freq_band_hz: [number, number];
}

export type SpringFit = "Ok" | "TooSoft" | "TooStiff";

export interface CornerTarget {
  sprung_kg: MaybeNumber;
  wheel_rate_n_per_m: MaybeNumber;
  natural_freq_hz: MaybeNumber;
  critical_damping_wheel: MaybeNumber;
  shaft_damping_comp: MaybeNumber;
  shaft_damping_rebound: MaybeNumber;
  spring_fit: SpringFit;
  preload_force_n: MaybeNumber;
  static_shock_sag_m: MaybeNumber;
  ride_height_m: MaybeNumber;
  target_curve: DampingCurve;
}

export interface WorstRegion {
  velocity_mps: MaybeNumber;
  is_compression: boolean;
  delta_n: MaybeNumber;
  relative: MaybeNumber;
}

export interface StackSuggestion {
  stack: StackSetup;
  predicted: DampingCurve;
  rms_n: MaybeNumber;
  worst_regions: WorstRegion[];
}

export type DampingZone = "LowSpeedComp" | "HighSpeedComp" | "LowSpeedRebound" | "HighSpeedRebound";

export type FindingDirection = "Under" | "OnTarget" | "Over";

export interface Finding {
  zone: DampingZone;
  mean_delta_n: MaybeNumber;
  mean_relative: MaybeNumber;
  direction: FindingDirection;
  recommendation: string;
}

export interface Diagnosis {
  findings: Finding[];
  on_target: boolean;
}

export interface CorrectionResult {
  measured: DampingCurve;
  target: DampingCurve;
  predicted_before: DampingCurve;
  calibration_relative_residual: MaybeNumber;
  calibration_state: CalibrationState;
  advice: Diagnosis;
  suggestion: StackSuggestion;
}

export interface ShimOption {
  od_m: number;
  id_m: number;
  thickness_m: number;
}

export interface InventoryRow {
  id: string;
  brand: string;
  od_mm: number;
  id_mm: number;
  thickness_mm: number;
  verified: boolean;
}

export interface CalibrationBackup {
  version: number;
  /** Stored piston JSON values, passed through whole. */
  pistons: unknown[];
}
