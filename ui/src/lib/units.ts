// Records hold SI values; the page converts only where a value is shown or typed.
// The back end writes non-finite numbers as null, and such an absent value stays
// null through every conversion here, so no screen ever shows or plots a fake 0.

import type { MaybeNumber } from "./records";

export type Units = "imperial" | "metric";

export const M_PER_IN = 0.0254;
export const N_PER_LBF = 4.4482216152605;
export const PA_PER_PSI = 6894.757293168;
export const N_PER_M_PER_LBF_PER_IN = N_PER_LBF / M_PER_IN;

/** A conversion: a number gives a number; an absent value (null or undefined) gives null. */
export interface Conversion {
  (value: number): number;
  (value: MaybeNumber | undefined): MaybeNumber;
}

function conversion(f: (v: number) => number): Conversion {
  return ((value: MaybeNumber | undefined) => (value === null || value === undefined ? null : f(value))) as Conversion;
}

export const mToIn = conversion((v) => v / M_PER_IN);
export const inToM = conversion((v) => v * M_PER_IN);
export const mToMm = conversion((v) => v * 1000);
export const mmToM = conversion((v) => v / 1000);
export const mpsToIps = conversion((v) => v / M_PER_IN);
export const ipsToMps = conversion((v) => v * M_PER_IN);
export const nToLbf = conversion((v) => v / N_PER_LBF);
export const lbfToN = conversion((v) => v * N_PER_LBF);
export const paToPsi = conversion((v) => v / PA_PER_PSI);
export const psiToPa = conversion((v) => v * PA_PER_PSI);
export const nPerMToLbfPerIn = conversion((v) => v / N_PER_M_PER_LBF_PER_IN);
export const lbfPerInToNPerM = conversion((v) => v * N_PER_M_PER_LBF_PER_IN);

/** Sign change that keeps an absent value absent (plain `-null` would give -0). */
export const negate = conversion((v) => -v);

/** A value converted into the user's unit system, with its unit label. */
export interface DisplayPair<V = MaybeNumber> {
  value: V;
  unit: string;
}

export interface DisplayFunction {
  (value: number, units: string): DisplayPair<number>;
  (value: MaybeNumber | undefined, units: string): DisplayPair<MaybeNumber>;
}

const unchanged = conversion((v) => v);

function display(imperial: Conversion, imperialUnit: string, metric: Conversion, metricUnit: string): DisplayFunction {
  return ((value: MaybeNumber | undefined, units: string) =>
    units === "imperial"
      ? { value: imperial(value), unit: imperialUnit }
      : { value: metric(value), unit: metricUnit }) as DisplayFunction;
}

export const forceForDisplay = display(nToLbf, "lbf", unchanged, "N");
export const velocityForDisplay = display(mpsToIps, "in/s", unchanged, "m/s");
export const rateForDisplay = display(nPerMToLbfPerIn, "lbf/in", unchanged, "N/m");

/**
 * Shim sizes as the screens show them: inches under "imperial", else millimetres
 * (the stack lines of the Valving Session and the Stack Builder's shim editor).
 */
export const shimLengthForDisplay = display(mToIn, "in", mToMm, "mm");

/** The inverse of `shimLengthForDisplay`: a typed shim size back to metres. */
export function shimLengthFromDisplay(value: number, units: string): number {
  return units === "imperial" ? inToM(value) : mmToM(value);
}

/** Rounds to at most `decimals` places: a value as a field shows it, never one to store. */
export function roundTo(value: number, decimals: number): number {
  const f = 10 ** decimals;
  return Math.round(value * f) / f;
}

/**
 * Fixed-point text with `decimals` places; "—" for anything that is not a finite number.
 * A value that rounds to zero is written without a sign: -0.4 with no decimals is "0", not "-0".
 */
export function formatNumber(value: unknown, decimals = 1): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "—";
  const text = value.toFixed(decimals);
  return /^-[0.]*$/.test(text) ? text.slice(1) : text;
}
