// Generated from the back end's command table (app/commands/include/quenra/commands/table.h)
// by quenra_page_ts; do not edit. Regenerate: cmake --build build --target page_ts
//
// Each command with its arguments object (the keys the back end reads, each with its type) and
// the type of its answer. A command without arguments takes {}.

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

export interface Commands {
  seed_defaults: { args: Record<string, never>; answer: null };
  list_vehicles: { args: Record<string, never>; answer: Vehicle[] };
  get_vehicle: { args: { id: string }; answer: Vehicle | null };
  save_vehicle: { args: { vehicle: Vehicle }; answer: null };
  delete_vehicle: { args: { id: string }; answer: null };
  list_pistons: { args: Record<string, never>; answer: Piston[] };
  save_piston: { args: { piston: Piston }; answer: null };
  save_shock: { args: { vehicleId: string; corner: Corner; shock: ShockSetup }; answer: null };
  get_shock: { args: { vehicleId: string; corner: Corner }; answer: ShockSetup | null };
  compute_target: { args: { vehicleId: string; corner: Corner; config: TargetConfig | null }; answer: CornerTarget };
  predict: { args: { shock: ShockSetup; pistonId: string; stack: StackSetup }; answer: DampingCurve };
  shim_options: { args: { pistonId: string }; answer: ShimOption[] };
  suggest: {
    args: { vehicleId: string; corner: Corner; gasPsi: number; config: TargetConfig | null };
    answer: StackSuggestion;
  };
  import_run_and_correct: {
    args: { run: DynoRun; gasPsi: number; stack: StackSetup; config: TargetConfig | null };
    answer: CorrectionResult;
  };
  list_runs: { args: { vehicleId: string }; answer: DynoRun[] };
  list_inventory: { args: Record<string, never>; answer: InventoryRow[] };
  save_inventory_row: { args: { row: InventoryRow }; answer: null };
  export_calibration: { args: Record<string, never>; answer: CalibrationBackup };
  import_calibration: { args: { backup: CalibrationBackup }; answer: number };
  identity_calibration: { args: Record<string, never>; answer: CalibrationParams };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandAnswer<C extends CommandName> = Commands[C]["answer"];

/** Each command's argument keys, in the order the back end decodes them. */
export const COMMAND_KEYS: { readonly [C in CommandName]: readonly (keyof CommandArgs<C>)[] } = {
  seed_defaults: [],
  list_vehicles: [],
  get_vehicle: ["id"],
  save_vehicle: ["vehicle"],
  delete_vehicle: ["id"],
  list_pistons: [],
  save_piston: ["piston"],
  save_shock: ["vehicleId", "corner", "shock"],
  get_shock: ["vehicleId", "corner"],
  compute_target: ["vehicleId", "corner", "config"],
  predict: ["shock", "pistonId", "stack"],
  shim_options: ["pistonId"],
  suggest: ["vehicleId", "corner", "gasPsi", "config"],
  import_run_and_correct: ["run", "gasPsi", "stack", "config"],
  list_runs: ["vehicleId"],
  list_inventory: [],
  save_inventory_row: ["row"],
  export_calibration: [],
  import_calibration: ["backup"],
  identity_calibration: [],
};

/** The largest arguments body, in bytes, that a command call may carry; a larger one is refused. */
export const MAX_ARGUMENTS_BYTES = 16777216;
