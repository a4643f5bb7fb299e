// What the Run History shows of a vehicle and its runs. Gas is always in psi and
// temperature in °C, whatever the unit setting.

import { CORNER_SHORT, vehicleLabel } from "../../lib/defaults";
import type { DynoRun, Vehicle } from "../../lib/records";
import { formatNumber, paToPsi } from "../../lib/units";

export const NO_RUNS_TEXT = "No runs logged for this vehicle.";

/** The answer of list_runs, with the vehicle it was asked for; a failed call lists nothing. */
export interface RunListing {
  vehicleId: string | null;
  runs: DynoRun[];
  /** The error text of a failed call, else empty. */
  failure: string;
}

export const NO_LISTING: RunListing = { vehicleId: null, runs: [], failure: "" };

/**
 * What the table lists for the selected vehicle: only a listing made for that very
 * vehicle, so after a change of vehicle the other vehicle's runs are gone at once,
 * not when the new answer comes. A printed sheet never carries another vehicle's runs.
 */
export function runsOf(listing: RunListing, selectedVehicleId: string | null): Pick<RunListing, "runs" | "failure"> {
  return selectedVehicleId && listing.vehicleId === selectedVehicleId ? listing : NO_LISTING;
}

export function sheetHeading(v: Vehicle): string {
  return `Setup sheet — ${vehicleLabel(v)} ${v.year ?? ""}`;
}

export function sheetNotes(v: Vehicle): string {
  return v.notes ? v.notes : "No notes.";
}

export interface RunCells {
  corner: string;
  source: string;
  piston: string;
  gas: string;
  temp: string;
  stack: string;
}

export function runCells(run: DynoRun): RunCells {
  const temperature = run.temperature_c;
  return {
    corner: CORNER_SHORT[run.corner] ?? String(run.corner),
    source: run.source,
    piston: run.piston_id,
    gas: formatNumber(paToPsi(run.gas_pressure_pa), 0) + " psi",
    temp: temperature === null || temperature === undefined ? "—" : formatNumber(temperature, 0) + "°C",
    stack: run.stack_id,
  };
}
