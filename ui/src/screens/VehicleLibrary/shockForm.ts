// The shock form: what the vehicle editor edits in place of a ShockSetup, and
// the conversions between the two.
//
// A form opened from a stored setup remembers that setup. Values the form shows
// rounded (stroke, spring rate) or cannot show at all (a dual-rate or triple
// spring, a shock type other than the two the form derives) are saved back
// exactly as stored unless the user changes them, so opening and saving a
// vehicle never alters its shocks behind the user's back.

import { shockFromPiston } from "../../lib/defaults";
import type { BypassTube, Piston, ShockSetup, ShockType, SpringConfig } from "../../lib/records";
import { inToM, lbfPerInToNPerM, mToIn, nPerMToLbfPerIn, roundTo } from "../../lib/units";

export type MrMode = "direct" | "angle";

export interface ShockForm {
  pistonId: string;
  mrMode: MrMode;
  motionRatio: number;
  geomBase: number;
  mountAngleDeg: number;
  /** Single spring rate in lbf/in; null while a stored spring of another kind is kept. */
  springLbfIn: number | null;
  strokeIn: number;
  shocksPerCorner: number;
  bypass: BypassTube[];
  /** The setup the form was opened from, or null for a new form. */
  stored: ShockSetup | null;
}

/** Decimals the form shows of a converted stroke and spring rate. */
export const STROKE_DECIMALS = 3;
export const SPRING_DECIMALS = 2;

export function strokeInFromM(stroke_m: number): number {
  return roundTo(mToIn(stroke_m), STROKE_DECIMALS);
}

export function springLbfInFromNPerM(rate_n_per_m: number): number {
  return roundTo(nPerMToLbfPerIn(rate_n_per_m), SPRING_DECIMALS);
}

/** The form's start values, with the given piston. */
export function startShockForm(defaultPistonId: string): ShockForm {
  return {
    pistonId: defaultPistonId,
    mrMode: "direct",
    motionRatio: 1.5,
    geomBase: 1,
    mountAngleDeg: 20,
    springLbfIn: 250,
    strokeIn: 12,
    shocksPerCorner: 1,
    bypass: [],
    stored: null,
  };
}

/** The spring kinds the form does not edit, named for the user. */
export function springKindText(spring: SpringConfig): string | null {
  if ("DualRate" in spring) return "dual rate";
  if ("Triple" in spring) return "triple rate";
  return null;
}

export function shockFormFromSetup(setup: ShockSetup | null, defaultPistonId: string): ShockForm {
  if (!setup) return startShockForm(defaultPistonId);
  const mr = setup.motion_ratio;
  const angle = "Angle" in mr ? mr.Angle : null;
  return {
    pistonId: setup.piston_id,
    mrMode: angle ? "angle" : "direct",
    motionRatio: angle ? 1.5 : (mr as { Direct: number }).Direct,
    geomBase: angle ? angle.wheel_to_shock_geom : 1,
    mountAngleDeg: angle ? angle.mount_angle_deg : 20,
    springLbfIn: "Single" in setup.spring ? springLbfInFromNPerM(setup.spring.Single.rate_n_per_m) : null,
    strokeIn: strokeInFromM(setup.stroke_m),
    shocksPerCorner: setup.shocks_per_corner,
    bypass: structuredClone(setup.bypass_tubes),
    stored: structuredClone(setup),
  };
}

const BYPASS_TYPES: readonly ShockType[] = ["InternalBypass", "ExternalBypass"];

function springFromForm(form: ShockForm): SpringConfig {
  const stored = form.stored?.spring;
  if (form.springLbfIn === null) {
    // The user has not replaced a spring kind the form cannot edit.
    return stored ? structuredClone(stored) : { Single: { rate_n_per_m: 0 } };
  }
  if (stored && "Single" in stored && form.springLbfIn === springLbfInFromNPerM(stored.Single.rate_n_per_m)) {
    return { Single: { rate_n_per_m: stored.Single.rate_n_per_m } };
  }
  return { Single: { rate_n_per_m: lbfPerInToNPerM(form.springLbfIn) } };
}

function strokeFromForm(form: ShockForm): number {
  const stored = form.stored?.stroke_m;
  if (stored !== undefined && form.strokeIn === strokeInFromM(stored)) return stored;
  return inToM(form.strokeIn);
}

function shockTypeFromForm(form: ShockForm): ShockType {
  const hasTubes = form.bypass.length > 0;
  const stored = form.stored?.shock_type;
  // A stored type that agrees with the tubes (with or without) stays; otherwise the tubes decide.
  if (stored && BYPASS_TYPES.includes(stored) === hasTubes) return stored;
  return hasTubes ? "InternalBypass" : "Coilover";
}

/**
 * The setup saved for a form: built around the form's piston (the first piston
 * of the list when the form's is not in it). Null when the list is empty.
 */
export function shockSetupFromForm(form: ShockForm, pistons: readonly Piston[]): ShockSetup | null {
  const piston: Piston | undefined = pistons.find((p) => p.id === form.pistonId) ?? pistons[0];
  if (!piston) return null;
  const setup = shockFromPiston(piston);
  setup.motion_ratio =
    form.mrMode === "angle"
      ? { Angle: { wheel_to_shock_geom: form.geomBase, mount_angle_deg: form.mountAngleDeg } }
      : { Direct: form.motionRatio };
  setup.spring = springFromForm(form);
  setup.stroke_m = strokeFromForm(form);
  setup.shocks_per_corner = form.shocksPerCorner;
  setup.bypass_tubes = structuredClone(form.bypass);
  setup.shock_type = shockTypeFromForm(form);
  return setup;
}

/** Shown beside the angle inputs only; never stored. */
export function effectiveMotionRatio(form: ShockForm): number {
  return form.mrMode === "angle" ? form.geomBase / Math.cos((form.mountAngleDeg * Math.PI) / 180) : form.motionRatio;
}

export function newBypassTube(): BypassTube {
  return { on_compression: true, area_m2: 4e-6, open_from_fraction: 0.2, open_to_fraction: 0.8 };
}
