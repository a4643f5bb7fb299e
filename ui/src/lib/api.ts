// One method per back-end command. Each builds its argument object with exactly
// the command's keys and returns the bridge's promise untouched: no catching,
// retrying, validation or conversion happens here. The keys, their types and
// the answers are those of the contract printed from the back end's command
// table (commands.ts), so a key that one side names differently fails the
// type-check.

import { invokeCommand, type InvokeFn } from "./bridge";
import type { CommandAnswer, CommandArgs, CommandName } from "./commands";
import type { CalibrationBackup, Corner, DynoRun, InventoryRow, Piston, ShockSetup, StackSetup, TargetConfig, Vehicle } from "./records";

type Config = TargetConfig | null | undefined;

export function makeApi(invoke: InvokeFn) {
  const call = <C extends CommandName>(command: C, args: CommandArgs<C>) =>
    invoke(command, args) as Promise<CommandAnswer<C>>;
  return {
    seedDefaults: () => call("seed_defaults", {}),
    listVehicles: () => call("list_vehicles", {}),
    getVehicle: (id: string) => call("get_vehicle", { id }),
    saveVehicle: (vehicle: Vehicle) => call("save_vehicle", { vehicle }),
    deleteVehicle: (id: string) => call("delete_vehicle", { id }),
    listPistons: () => call("list_pistons", {}),
    savePiston: (piston: Piston) => call("save_piston", { piston }),
    saveShock: (vehicleId: string, corner: Corner, shock: ShockSetup) =>
      call("save_shock", { vehicleId, corner, shock }),
    getShock: (vehicleId: string, corner: Corner) => call("get_shock", { vehicleId, corner }),
    computeTarget: (vehicleId: string, corner: Corner, config?: Config) =>
      call("compute_target", { vehicleId, corner, config: config ?? null }),
    predict: (shock: ShockSetup, pistonId: string, stack: StackSetup) => call("predict", { shock, pistonId, stack }),
    shimOptions: (pistonId: string) => call("shim_options", { pistonId }),
    suggest: (vehicleId: string, corner: Corner, gasPsi: number, config?: Config) =>
      call("suggest", { vehicleId, corner, gasPsi, config: config ?? null }),
    importRunAndCorrect: (run: DynoRun, gasPsi: number, stack: StackSetup, config?: Config) =>
      call("import_run_and_correct", { run, gasPsi, stack, config: config ?? null }),
    listRuns: (vehicleId: string) => call("list_runs", { vehicleId }),
    listInventory: () => call("list_inventory", {}),
    saveInventoryRow: (row: InventoryRow) => call("save_inventory_row", { row }),
    exportCalibration: () => call("export_calibration", {}),
    // A parsed backup file, whatever it holds: the back end checks its form.
    importCalibration: (backup: unknown) => call("import_calibration", { backup: backup as CalibrationBackup }),
    identityCalibration: () => call("identity_calibration", {}),
  };
}

export type Api = ReturnType<typeof makeApi>;

/** The command layer over the real bridge; main.tsx hands it to the page through PageProvider. */
export const api: Api = makeApi(invokeCommand);
