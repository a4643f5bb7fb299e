import { afterEach, describe, expect, it, vi } from "vitest";
import { api, makeApi, type Api } from "../src/lib/api";
import { errorText, invokeCommand } from "../src/lib/bridge";
import { COMMAND_KEYS, type CommandName } from "../src/lib/commands";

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

// The method of a command is its name in camel case: list_runs is listRuns.
const methodOf = (command: string) => command.replace(/_(.)/g, (_m, c: string) => c.toUpperCase());
const commands = Object.keys(COMMAND_KEYS) as CommandName[];

describe("api", () => {
  it("has one method per command of the back end's table", () => {
    expect(Object.keys(api).sort()).toEqual(commands.map(methodOf).sort());
  });

  it.each(commands)("%s is sent with the table's keys in order, each from its parameter", async (command) => {
    const { a, calls } = stubApi();
    const keys = COMMAND_KEYS[command] as readonly string[];
    const values = keys.map((key) => ({ given: key }));
    const method = a[methodOf(command) as keyof Api] as (...args: unknown[]) => Promise<unknown>;
    await expect(method(...values)).resolves.toEqual({ answered: command });
    expect(calls).toHaveLength(1);
    expect(calls[0].command).toBe(command);
    expect(Object.entries(calls[0].args)).toEqual(keys.map((key, i) => [key, values[i]]));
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
