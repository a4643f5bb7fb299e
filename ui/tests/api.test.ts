import { describe, expect, it } from "vitest";
import { api, makeApi } from "../src/lib/api";

type Call = { command: string; args: Record<string, unknown> };

function stubApi() {
  const calls: Call[] = [];
  const a = makeApi((command, args = {}) => {
    calls.push({ command, args });
    return Promise.resolve({ answered: command });
  });
  return { a, calls };
}

const R = { rec: 1 };

// method, call, command, [key, value] pairs in the order they must be sent
const TABLE: Array<[string, (a: ReturnType<typeof makeApi>) => Promise<unknown>, string, Array<[string, unknown]>]> = [
  ["seedDefaults", (a) => a.seedDefaults(), "seed_defaults", []],
  ["listVehicles", (a) => a.listVehicles(), "list_vehicles", []],
  ["getVehicle", (a) => a.getVehicle("v1"), "get_vehicle", [["id", "v1"]]],
  ["saveVehicle", (a) => a.saveVehicle(R as never), "save_vehicle", [["vehicle", R]]],
  ["deleteVehicle", (a) => a.deleteVehicle("v1"), "delete_vehicle", [["id", "v1"]]],
  ["listPistons", (a) => a.listPistons(), "list_pistons", []],
  ["savePiston", (a) => a.savePiston(R as never), "save_piston", [["piston", R]]],
  ["saveShock", (a) => a.saveShock("v1", "RearLeft", R as never), "save_shock",
    [["vehicleId", "v1"], ["corner", "RearLeft"], ["shock", R]]],
  ["getShock", (a) => a.getShock("v1", "FrontRight"), "get_shock", [["vehicleId", "v1"], ["corner", "FrontRight"]]],
  ["computeTarget", (a) => a.computeTarget("v1", "FrontLeft"), "compute_target",
    [["vehicleId", "v1"], ["corner", "FrontLeft"], ["config", null]]],
  ["predict", (a) => a.predict(R as never, "fox-3.0", { s: 1 } as never), "predict",
    [["shock", R], ["pistonId", "fox-3.0"], ["stack", { s: 1 }]]],
  ["shimOptions", (a) => a.shimOptions("fox-3.0"), "shim_options", [["pistonId", "fox-3.0"]]],
  ["suggest", (a) => a.suggest("v1", "RearRight", 150), "suggest",
    [["vehicleId", "v1"], ["corner", "RearRight"], ["gasPsi", 150], ["config", null]]],
  ["importRunAndCorrect", (a) => a.importRunAndCorrect(R as never, 0, { s: 2 } as never), "import_run_and_correct",
    [["run", R], ["gasPsi", 0], ["stack", { s: 2 }], ["config", null]]],
  ["listRuns", (a) => a.listRuns("v1"), "list_runs", [["vehicleId", "v1"]]],
  ["listInventory", (a) => a.listInventory(), "list_inventory", []],
  ["saveInventoryRow", (a) => a.saveInventoryRow(R as never), "save_inventory_row", [["row", R]]],
  ["exportCalibration", (a) => a.exportCalibration(), "export_calibration", []],
  ["importCalibration", (a) => a.importCalibration({ version: 1, pistons: [] }), "import_calibration",
    [["backup", { version: 1, pistons: [] }]]],
  ["identityCalibration", (a) => a.identityCalibration(), "identity_calibration", []],
];

describe("api", () => {
  it("has one method per command, twenty in all", () => {
    expect(Object.keys(api).sort()).toEqual(TABLE.map(([m]) => m).sort());
    expect(new Set(TABLE.map(([, , c]) => c)).size).toBe(20);
  });

  it.each(TABLE)("%s sends %s with exactly its keys in order", async (_m, call, command, pairs) => {
    const { a, calls } = stubApi();
    await expect(call(a)).resolves.toEqual({ answered: command });
    expect(calls).toHaveLength(1);
    expect(calls[0].command).toBe(command);
    expect(Object.entries(calls[0].args)).toEqual(pairs);
  });

  it("sends a given config and turns an undefined one into null", () => {
    const { a, calls } = stubApi();
    const config = { zeta_comp: 0.3, zeta_rebound: 0.4, freq_band_hz: [1, 2] as [number, number] };
    void a.computeTarget("v", "FrontLeft", config);
    void a.suggest("v", "FrontLeft", 150, undefined);
    void a.importRunAndCorrect(R as never, 150, R as never, null);
    expect(calls.map((c) => c.args.config)).toEqual([config, null, null]);
  });

  it("passes a rejection through unchanged", async () => {
    const a = makeApi(() => Promise.reject("vehicle not found"));
    await expect(a.getShock("x", "FrontLeft")).rejects.toBe("vehicle not found");
  });
});
