// The Vehicle Library's command sequences. Each awaits one command before the
// next and stops at the first failure; unlike a silent stop, the outcome says
// what was written before it, so the screen can tell the user.

import type { Api } from "../../lib/api";
import { errorText } from "../../lib/bridge";
import type { Corner, Piston, ShockSetup, Vehicle } from "../../lib/records";
import { shockFormFromSetup, shockSetupFromForm, type ShockForm } from "./shockForm";

export type Outcome = { ok: true } | { ok: false; message: string };

const OK: Outcome = { ok: true };
const fail = (message: string): Outcome => ({ ok: false, message });

type Steps = Pick<Api, "saveVehicle" | "saveShock" | "getShock" | "deleteVehicle">;

const SHOCK_ORDER: readonly { corner: Corner; axle: "front" | "rear" }[] = [
  { corner: "FrontLeft", axle: "front" },
  { corner: "FrontRight", axle: "front" },
  { corner: "RearLeft", axle: "rear" },
  { corner: "RearRight", axle: "rear" },
];

/** save_vehicle, the four save_shock (front setup to the front corners, rear to the rear), then the list refresh. */
export async function saveVehicleWithShocks(
  api: Steps,
  refreshVehicles: () => Promise<void>,
  vehicle: Vehicle,
  front: ShockForm,
  rear: ShockForm,
  pistons: readonly Piston[],
): Promise<Outcome> {
  const setups = { front: shockSetupFromForm(front, pistons), rear: shockSetupFromForm(rear, pistons) };
  if (!setups.front || !setups.rear) return fail("Not saved: there is no piston to build the shock setups on.");
  try {
    await api.saveVehicle(vehicle);
  } catch (e) {
    return fail(`Save failed: ${errorText(e)}. Nothing was saved.`);
  }
  for (let i = 0; i < SHOCK_ORDER.length; i++) {
    const { corner, axle } = SHOCK_ORDER[i];
    try {
      await api.saveShock(vehicle.id, corner, setups[axle] as ShockSetup);
    } catch (e) {
      const saved = ["the vehicle", ...SHOCK_ORDER.slice(0, i).map((s) => s.corner)].join(", ");
      const kept = SHOCK_ORDER.slice(i).map((s) => s.corner).join(", ");
      return fail(`Save stopped at the ${corner} shock setup: ${errorText(e)}. Saved: ${saved}; ${kept} keep their stored setups.`);
    }
  }
  try {
    await refreshVehicles();
  } catch (e) {
    return fail(`Saved, but the vehicle list could not be refreshed: ${errorText(e)}`);
  }
  return OK;
}

export type OpenedForms = { ok: true; front: ShockForm; rear: ShockForm } | { ok: false; message: string };

/** get_shock FrontLeft then RearLeft; a corner without a stored setup gives the start values. */
export async function readAxleForms(api: Steps, vehicleId: string, defaultPistonId: string): Promise<OpenedForms> {
  try {
    const front = await api.getShock(vehicleId, "FrontLeft");
    const rear = await api.getShock(vehicleId, "RearLeft");
    return { ok: true, front: shockFormFromSetup(front, defaultPistonId), rear: shockFormFromSetup(rear, defaultPistonId) };
  } catch (e) {
    return { ok: false, message: `Could not read the shock setups: ${errorText(e)}` };
  }
}

/** The copy that "clone" saves: only the vehicle record, under a new id. */
export function cloneOf(source: Vehicle, nowMs: number = Date.now()): Vehicle {
  const copy = structuredClone(source);
  copy.id = `${source.id}-copy-${nowMs.toString(36)}`;
  copy.make = `${source.make} (copy)`;
  return copy;
}

export async function cloneVehicle(
  api: Steps,
  refreshVehicles: () => Promise<void>,
  source: Vehicle,
  nowMs: number = Date.now(),
): Promise<Outcome> {
  try {
    await api.saveVehicle(cloneOf(source, nowMs));
  } catch (e) {
    return fail(`Clone failed: ${errorText(e)}`);
  }
  try {
    await refreshVehicles();
  } catch (e) {
    return fail(`Cloned, but the vehicle list could not be refreshed: ${errorText(e)}`);
  }
  return OK;
}

/** delete_vehicle then the list refresh. */
export async function deleteVehicle(api: Steps, refreshVehicles: () => Promise<void>, id: string): Promise<Outcome> {
  try {
    await api.deleteVehicle(id);
  } catch (e) {
    return fail(`Delete failed: ${errorText(e)}`);
  }
  try {
    await refreshVehicles();
  } catch (e) {
    return fail(`Deleted, but the vehicle list could not be refreshed: ${errorText(e)}`);
  }
  return OK;
}
