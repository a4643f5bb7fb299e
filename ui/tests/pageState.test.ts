import { describe, expect, it } from "vitest";
import { makeApi } from "../src/lib/api";
import type { Vehicle } from "../src/lib/records";
import { createPageState } from "../src/state/pageState";

type Answer = { value?: unknown; error?: string };

/** A back end whose answers are released by hand, recording what was sent and when. */
function scriptedBackend(answers: Record<string, Answer>) {
  const sent: string[] = [];
  const pending = new Map<string, () => void>();
  const api = makeApi((command) => {
    sent.push(command);
    return new Promise((resolve, reject) => {
      pending.set(command, () => {
        const a = answers[command] ?? { value: null };
        if (a.error !== undefined) reject(a.error);
        else resolve(a.value);
      });
    });
  });
  const release = async (command: string) => {
    const r = pending.get(command);
    if (!r) throw new Error(`${command} was not sent`);
    pending.delete(command);
    r();
    await new Promise((res) => setTimeout(res, 0));
  };
  return { api, sent, release };
}

/** Observes a promise's outcome at once, so a rejection is never left unhandled between steps. */
const settle = (p: Promise<unknown>) => p.then((value) => ({ value }), (error: unknown) => ({ error }));

const V1 = { id: "veh-new" };
const V2 = { id: "veh-old" };
const P = [{ id: "fox-2.0" }];
const INV = [{ id: "i1" }];

describe("start sequence", () => {
  it("seeds first, then lists all three at once, then becomes ready", async () => {
    const b = scriptedBackend({
      list_vehicles: { value: [V1, V2] },
      list_pistons: { value: P },
      list_inventory: { value: INV },
    });
    const store = createPageState(b.api);
    const done = store.getState().init();
    await new Promise((r) => setTimeout(r, 0));
    expect(b.sent).toEqual(["seed_defaults"]);

    await b.release("seed_defaults");
    expect(b.sent).toEqual(["seed_defaults", "list_vehicles", "list_pistons", "list_inventory"]);

    // Each list is set as its own answer arrives; ready waits for all three.
    await b.release("list_pistons");
    expect(store.getState().pistons).toEqual(P);
    expect(store.getState().ready).toBe(false);
    await b.release("list_inventory");
    expect(store.getState().inventory).toEqual(INV);
    expect(store.getState().ready).toBe(false);
    await b.release("list_vehicles");
    await done;

    const s = store.getState();
    expect(s.ready).toBe(true);
    expect(s.vehicles).toEqual([V1, V2]);
    expect(s.selectedVehicleId).toBe("veh-new");
  });

  it("keeps a vehicle chosen while loading, and selects none on an empty database", async () => {
    const b = scriptedBackend({ list_vehicles: { value: [V1, V2] } });
    const store = createPageState(b.api);
    const done = store.getState().init();
    store.getState().selectVehicle("veh-old");
    for (const c of ["seed_defaults", "list_vehicles", "list_pistons", "list_inventory"]) await b.release(c);
    await done;
    expect(store.getState().selectedVehicleId).toBe("veh-old");

    const empty = scriptedBackend({ list_vehicles: { value: [] } });
    const store2 = createPageState(empty.api);
    const done2 = store2.getState().init();
    for (const c of ["seed_defaults", "list_vehicles", "list_pistons", "list_inventory"]) await empty.release(c);
    await done2;
    expect(store2.getState()).toMatchObject({ ready: true, vehicles: [], selectedVehicleId: null });
  });

  it("stops when seeding fails: no list is sent and ready stays false", async () => {
    const b = scriptedBackend({ seed_defaults: { error: "database is locked" } });
    const store = createPageState(b.api);
    const done = settle(store.getState().init());
    await new Promise((r) => setTimeout(r, 0));
    await b.release("seed_defaults");
    expect(await done).toEqual({ error: "database is locked" });
    expect(b.sent).toEqual(["seed_defaults"]);
    expect(store.getState().ready).toBe(false);
  });

  it("stays not ready when only the inventory fails, with the other lists set", async () => {
    const b = scriptedBackend({
      list_vehicles: { value: [V1] },
      list_pistons: { value: P },
      list_inventory: { error: "no such table: inventory" },
    });
    const store = createPageState(b.api);
    const done = settle(store.getState().init());
    await new Promise((r) => setTimeout(r, 0));
    for (const c of ["seed_defaults", "list_inventory", "list_vehicles", "list_pistons"]) await b.release(c);
    expect(await done).toEqual({ error: "no such table: inventory" });
    const s = store.getState();
    expect(s).toMatchObject({ ready: false, vehicles: [V1], pistons: P, inventory: [], selectedVehicleId: null });
  });
});

describe("page state", () => {
  it("starts imperial on the session screen with FrontLeft", () => {
    const store = createPageState(scriptedBackend({}).api);
    expect(store.getState()).toMatchObject({
      ready: false,
      units: "imperial",
      screen: "session",
      vehicles: [],
      pistons: [],
      inventory: [],
      selectedVehicleId: null,
      selectedCorner: "FrontLeft",
    });
  });

  it("sets units, screen, corner and vehicle; an empty id selects none", () => {
    const s = createPageState(scriptedBackend({}).api);
    s.getState().setUnits("metric");
    s.getState().setScreen("builder");
    s.getState().selectCorner("RearRight");
    s.getState().selectVehicle("v1");
    expect(s.getState()).toMatchObject({ units: "metric", screen: "builder", selectedCorner: "RearRight", selectedVehicleId: "v1" });
    s.getState().selectVehicle("");
    expect(s.getState().selectedVehicleId).toBeNull();
  });

  it.each([
    ["keeps a selected vehicle that is still listed", "veh-old", [V1, V2], "veh-old"],
    ["chooses the first listed when the selected one is gone", "veh-deleted", [V1, V2], "veh-new"],
    ["chooses none when no vehicle is left", "veh-deleted", [], null],
    ["keeps no selection as none", null, [V1, V2], null],
  ])("a vehicle list refresh %s", async (_name, selected, listed, expected) => {
    const b = scriptedBackend({ list_vehicles: { value: listed } });
    const before = [V1, V2, { id: "veh-deleted" }] as unknown as Vehicle[];
    const store = createPageState(b.api, { ready: true, vehicles: before, selectedVehicleId: selected });
    const done = store.getState().refreshVehicles();
    await b.release("list_vehicles");
    await done;
    expect(store.getState()).toMatchObject({ vehicles: listed, selectedVehicleId: expected });
  });

  it("leaves a list as it was when its refresh fails, and passes the rejection on", async () => {
    let fail = false;
    const api = makeApi(() => (fail ? Promise.reject("disk I/O error") : Promise.resolve(P)));
    const s = createPageState(api);
    await s.getState().refreshPistons();
    fail = true;
    await expect(s.getState().refreshPistons()).rejects.toBe("disk I/O error");
    expect(s.getState().pistons).toEqual(P);
  });
});
