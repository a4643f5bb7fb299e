// One method per back-end command. Each builds its argument object with exactly
// the command's keys and returns the bridge's promise untouched: no catching,
// retrying, validation or conversion happens here.

import { invokeCommand, type InvokeFn } from "./bridge";
import type {
  CalibrationBackup,
  CalibrationParams,
  Corner,
  CornerTarget,
  CorrectionResult,
  DampingCurve,
  DynoRun,
  InventoryRow,
  Piston,
  ShimOption,
  ShockSetup,
  StackSetup,
  StackSuggestion,
  TargetConfig,
  Vehicle,
} from "./records";

type Config = TargetConfig | null | undefined;

export function makeApi(invoke: InvokeFn) {
  const call = <T>(command: string, args: Record<string, unknown> = {}) => invoke(command, args) as Promise<T>;
  return {
    seedDefaults: () => call<null>("seed_defaults"),
    listVehicles: () => call<Vehicle[]>("list_vehicles"),
    getVehicle: (id: string) => call<Vehicle | null>("get_vehicle", { id }),
    saveVehicle: (vehicle: Vehicle) => call<null>("save_vehicle", { vehicle }),
    deleteVehicle: (id: string) => call<null>("delete_vehicle", { id }),
    listPistons: () => call<Piston[]>("list_pistons"),
    savePiston: (piston: Piston) => call<null>("save_piston", { piston }),
    saveShock: (vehicleId: string, corner: Corner, shock: ShockSetup) =>
      call<null>("save_shock", { vehicleId, corner, shock }),
    getShock: (vehicleId: string, corner: Corner) => call<ShockSetup | null>("get_shock", { vehicleId, corner }),
    computeTarget: (vehicleId: string, corner: Corner, config?: Config) =>
      call<CornerTarget>("compute_target", { vehicleId, corner, config: config ?? null }),
    predict: (shock: ShockSetup, pistonId: string, stack: StackSetup) =>
      call<DampingCurve>("predict", { shock, pistonId, stack }),
    shimOptions: (pistonId: string) => call<ShimOption[]>("shim_options", { pistonId }),
    suggest: (vehicleId: string, corner: Corner, gasPsi: number, config?: Config) =>
      call<StackSuggestion>("suggest", { vehicleId, corner, gasPsi, config: config ?? null }),
    importRunAndCorrect: (run: DynoRun, gasPsi: number, stack: StackSetup, config?: Config) =>
      call<CorrectionResult>("import_run_and_correct", { run, gasPsi, stack, config: config ?? null }),
    listRuns: (vehicleId: string) => call<DynoRun[]>("list_runs", { vehicleId }),
    listInventory: () => call<InventoryRow[]>("list_inventory"),
    saveInventoryRow: (row: InventoryRow) => call<null>("save_inventory_row", { row }),
    exportCalibration: () => call<CalibrationBackup>("export_calibration"),
    importCalibration: (backup: unknown) => call<number>("import_calibration", { backup }),
    identityCalibration: () => call<CalibrationParams>("identity_calibration"),
  };
}

export type Api = ReturnType<typeof makeApi>;

/** The command layer over the real bridge; main.tsx hands it to the page through PageProvider. */
export const api: Api = makeApi(invokeCommand);
