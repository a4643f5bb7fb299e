import { describe, expect, it } from "vitest";
import { api, makeApi, type Api } from "../src/lib/api";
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
