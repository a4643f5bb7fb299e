// The Stack Builder's edits. Each one returns a new stack (a deep copy with the
// change in it), so every edit is a new value and sends its own prediction.

import type { Piston, Shim, ShimRole, StackSetup } from "../../lib/records";
import { M_PER_IN, paToPsi, psiToPa, roundTo, shimLengthForDisplay, shimLengthFromDisplay } from "../../lib/units";

export const SHIM_ROLES: readonly ShimRole[] = ["face", "crossover", "clamp", "pivot", "spacer"];

export type Side = "compression" | "rebound";
export const SIDES: readonly Side[] = ["compression", "rebound"];

/** The entry "+ shim" appends: just under the bore, 0.5 in hole, 0.01 in thick, one face shim. */
export function newShim(piston: Piston): Shim {
  return { od_m: 0.95 * piston.bore_m, id_m: 0.5 * M_PER_IN, thickness_m: 0.01 * M_PER_IN, count: 1, role: "face" };
}

function copyStack(stack: StackSetup): StackSetup {
  return {
    ...stack,
    compression: { shims: stack.compression.shims.map((s) => ({ ...s })) },
    rebound: { shims: stack.rebound.shims.map((s) => ({ ...s })) },
  };
}

export function addShim(stack: StackSetup, side: Side, piston: Piston): StackSetup {
  const next = copyStack(stack);
  next[side].shims.push(newShim(piston));
  return next;
}

export function removeShim(stack: StackSetup, side: Side, index: number): StackSetup {
  const next = copyStack(stack);
  next[side].shims.splice(index, 1);
  return next;
}

export function updateShim(stack: StackSetup, side: Side, index: number, change: Partial<Shim>): StackSetup {
  const next = copyStack(stack);
  next[side].shims[index] = { ...next[side].shims[index], ...change };
  return next;
}

export type StackNumber = "gas_pressure_pa" | "bleed_area_m2" | "crossover_gap_m";

export function setStackNumber(stack: StackSetup, field: StackNumber, value: number): StackSetup {
  const next = copyStack(stack);
  next[field] = value;
  return next;
}

// ---- what the fields show, and what a typed value stores ----

/** A shim size in the unit setting's length ("in" or "mm"), at most three decimals. */
export function shimSizeShown(m: number, units: string): number {
  return roundTo(shimLengthForDisplay(m, units).value, 3);
}

export function shimSizeStored(value: number, units: string): number {
  return shimLengthFromDisplay(value, units);
}

export function shimUnit(units: string): string {
  return shimLengthForDisplay(0, units).unit;
}

/** A typed count: at least 1 (0 or a cleared field store 1); a fraction is kept and the back end refuses it. */
export function countStored(value: number): number {
  return Math.max(1, value);
}

export const gasShown = (pa: number) => Math.round(paToPsi(pa));
export const gasStored = (psi: number) => psiToPa(psi);
export const bleedShown = (m2: number) => roundTo(m2 * 1e6, 3);
export const bleedStored = (mm2: number) => mm2 / 1e6;
export const crossoverShown = (m: number) => roundTo(m * 1000, 2);
export const crossoverStored = (mm: number) => mm / 1000;
