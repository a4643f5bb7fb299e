import { afterEach, describe, expect, it, vi } from "vitest";
import { api, makeApi } from "../src/lib/api";
import { errorText, invokeCommand } from "../src/lib/bridge";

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

describe("bridge in the program's window", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("hands command and arguments to window.__quenraInvoke", async () => {
    const invoke = vi.fn((_c: string, _a: Record<string, unknown>) => Promise.resolve(null));
    vi.stubGlobal("window", { __quenraInvoke: invoke });
    vi.stubGlobal("fetch", vi.fn());
    await expect(api.deleteVehicle("v9")).resolves.toBeNull();
    await api.listPistons();
    expect(invoke.mock.calls).toEqual([
      ["delete_vehicle", { id: "v9" }],
      ["list_pistons", {}],
    ]);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("rejects with the shell's error text", async () => {
    vi.stubGlobal("window", { __quenraInvoke: () => Promise.reject("piston x not found") });
    await expect(invokeCommand("predict", {})).rejects.toBe("piston x not found");
  });
});

describe("bridge on the devserver", () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubFetch(status: number, body: string) {
    const f = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));
    vi.stubGlobal("fetch", f);
    return f;
  }

  it("posts the arguments as JSON to /ipc/<command> when no shell bridge exists", async () => {
    vi.stubGlobal("window", { __quenraInvoke: "not a function" });
    const f = stubFetch(200, '[{"id":"fox-2.0"}]');
    await expect(api.listRuns("v1")).resolves.toEqual([{ id: "fox-2.0" }]);
    expect(f).toHaveBeenCalledTimes(1);
    const [url, init] = f.mock.calls[0];
    expect(url).toBe("/ipc/list_runs");
    expect(init.method).toBe("POST");
    expect(JSON.parse(init.body as string)).toEqual({ vehicleId: "v1" });
  });

  it("resolves null for an answer of null and sends {} without arguments", async () => {
    const f = stubFetch(200, "null");
    await expect(api.seedDefaults()).resolves.toBeNull();
    expect(f.mock.calls[0][1].body).toBe("{}");
  });

  it("rejects a 400 with the parsed error string", async () => {
    stubFetch(400, JSON.stringify("no shock setup for FrontLeft"));
    await expect(api.computeTarget("v", "FrontLeft")).rejects.toBe("no shock setup for FrontLeft");
  });

  it("rejects a body that is not a JSON string with the body's text", async () => {
    stubFetch(404, "Command nope not found");
    await expect(invokeCommand("nope")).rejects.toBe("Command nope not found");
  });

  it("rejects a success answer that is not JSON with a text", async () => {
    stubFetch(200, "<html>");
    await expect(api.listVehicles()).rejects.toBe("malformed answer to list_vehicles: <html>");
  });

  it("rejects a failed connection with a text", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => { throw new TypeError("Failed to fetch"); }));
    await expect(api.listVehicles()).rejects.toBe("TypeError: Failed to fetch");
  });
});

describe("errorText", () => {
  it.each<[unknown, string]>([
    ["vehicle not found", "vehicle not found"],
    [new SyntaxError("Unexpected token"), "SyntaxError: Unexpected token"],
    [{ a: 1 }, '{"a":1}'],
  ])("%s reads %s", (e, text) => {
    expect(errorText(e)).toBe(text);
  });
});
