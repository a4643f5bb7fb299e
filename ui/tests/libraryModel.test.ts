import { describe, expect, it } from "vitest";
import { makeApi } from "../src/lib/api";
import { newVehicle } from "../src/lib/defaults";
import type { Piston, ShockSetup, Vehicle } from "../src/lib/records";
import { cloneOf } from "../src/screens/VehicleLibrary/actions";
import { createLibraryModel, PER_CORNER_MESSAGE, shownEditor } from "../src/screens/VehicleLibrary/libraryModel";
import { newBypassTube, shockSetupFromForm, startShockForm } from "../src/screens/VehicleLibrary/shockForm";
import { createPageState } from "../src/state/pageState";
import { PISTON } from "./pistonFixture";

interface Call {
  /** The command, with the corner when it has one ("save_shock RearLeft"). */
  label: string;
  args: Record<string, unknown>;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
  done: boolean;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/** What the model tells and at which row (a vehicle's id; null for the editor's Save); ["", null] for nothing. */
const said = (t: { state: () => { message: { text: string; row: string | null } | null } }) => {
  const m = t.state().message;
  return m ? [m.text, m.row] : ["", null];
};

/** A back end whose answers are given by hand, call by call, or all at once by `run`. */
function backend() {
  const calls: Call[] = [];
  const api = makeApi(
    (command, args = {}) =>
      new Promise((resolve, reject) => {
        const label = args.corner ? `${command} ${String(args.corner)}` : command;
        calls.push({ label, args, resolve, reject, done: false });
      }),
  );
  const pending = (label: string, args?: Record<string, unknown>) => {
    const c = calls.find((x) => !x.done && x.label === label && (!args || Object.entries(args).every(([k, v]) => x.args[k] === v)));
    if (!c) throw new Error(`${label} is not pending; sent: ${calls.map((x) => x.label).join(", ")}`);
    c.done = true;
    return c;
  };
  /** Answers each call as it comes (a list for list_vehicles, else null), failing the one labelled `failing`. */
  const run = async (failing?: string, error = "disk I/O error") => {
    for (;;) {
      await flush();
      const c = calls.find((x) => !x.done);
      if (!c) return;
      c.done = true;
      if (c.label === failing) c.reject(error);
      else c.resolve(c.label === "list_vehicles" ? [] : null);
    }
  };
  return {
    api,
    calls,
    run,
    answer: async (label: string, value: unknown, args?: Record<string, unknown>) => {
      pending(label, args).resolve(value);
      await flush();
    },
    sent: () => calls.map((c) => c.label),
  };
}

/** The model over a real page store, both on the same stub back end. */
function setup(pistons: Piston[] = [PISTON]) {
  const b = backend();
  const page = createPageState(b.api, { ready: true, pistons });
  const model = createLibraryModel({
    api: b.api,
    refreshVehicles: () => page.getState().refreshVehicles(),
    selectVehicle: (id) => page.getState().selectVehicle(id),
    pistons: () => page.getState().pistons,
  });
  return { ...b, model, page, state: () => model.getState() };
}

const vehicle = (id = "veh-1", make = "Acme"): Vehicle => ({ ...newVehicle(), id, make });

const setupFor = (over: Partial<ShockSetup>): ShockSetup => ({ ...shockSetupFromForm(startShockForm("king-2.5"), [PISTON])!, ...over });

/** A model whose editor is open on veh-1 with the start forms, the rear one with a bypass tube. */
async function editing() {
  const t = setup();
  const opening = t.state().edit(vehicle());
  await t.run();
  await opening;
  t.state().setRear({ ...t.state().rear!, bypass: [newBypassTube()] });
  t.calls.length = 0;
  return t;
}

describe("opening the editor", () => {
  it("+ New vehicle opens a new vehicle with the first piston's start forms and calls nothing", () => {
    const t = setup();
    t.state().startNew();
    const shown = shownEditor(t.state());
    expect(shown?.vehicle.make).toBe("");
    expect(shown?.front).toEqual(startShockForm("king-2.5"));
    expect(shown?.rear).toEqual(startShockForm("king-2.5"));
    expect(t.sent()).toEqual([]);
  });

  it("edit shows a copy at once, reads FrontLeft then RearLeft, and shows the editor once both answered", async () => {
    const t = setup();
    const source = vehicle();
    void t.state().edit(source);
    expect(t.state().edited).toEqual(source);
    expect(t.state().edited).not.toBe(source);
    // Reading the shock setups…: a vehicle, no forms yet.
    expect(shownEditor(t.state())).toBeNull();
    await t.answer("get_shock FrontLeft", setupFor({ stroke_m: 0.3302 }));
    expect(t.sent()).toEqual(["get_shock FrontLeft", "get_shock RearLeft"]);
    expect(shownEditor(t.state())).toBeNull();
    await t.answer("get_shock RearLeft", null);
    const shown = shownEditor(t.state());
    expect(shown?.front.strokeIn).toBe(13);
    // An absent setup gives the start values.
    expect(shown?.rear).toEqual(startShockForm("king-2.5"));
    expect(said(t)).toEqual(["", null]);
  });

  it("a failed read closes the editor and says why; RearLeft is not asked", async () => {
    const t = setup();
    const opening = t.state().edit(vehicle());
    await t.run("get_shock FrontLeft");
    await opening;
    expect(t.sent()).toEqual(["get_shock FrontLeft"]);
    expect(t.state().edited).toBeNull();
    expect(said(t)).toEqual(["Could not read the shock setups: disk I/O error", "veh-1"]);
  });

  it("a vehicle stored per corner opens no editor and leaves the open one as it is", async () => {
    const t = await editing();
    const corners = Array(4).fill({ total_kg: 480, unsprung_kg: 70 });
    await t.state().edit({ ...vehicle("veh-2"), mass: { PerCorner: corners as never } });
    expect(said(t)).toEqual([PER_CORNER_MESSAGE, "veh-2"]);
    // The same refusal again is another telling, so that it is announced again.
    const first = t.state().message;
    await t.state().edit({ ...vehicle("veh-2"), mass: { PerCorner: corners as never } });
    expect(said(t)).toEqual([PER_CORNER_MESSAGE, "veh-2"]);
    expect(t.state().message?.seq).not.toBe(first?.seq);
    expect(t.sent()).toEqual([]);
    expect(t.state().edited?.id).toBe("veh-1");
  });

  it("setups read for an earlier opening never land in a later one", async () => {
    const t = setup();
    void t.state().edit(vehicle("veh-1"));
    void t.state().edit(vehicle("veh-2"));
    await t.answer("get_shock FrontLeft", setupFor({ stroke_m: 0.3556 }), { vehicleId: "veh-2" });
    await t.answer("get_shock RearLeft", null, { vehicleId: "veh-2" });
    await t.answer("get_shock FrontLeft", setupFor({ stroke_m: 0.254 }), { vehicleId: "veh-1" });
    await t.answer("get_shock RearLeft", setupFor({ stroke_m: 0.254 }), { vehicleId: "veh-1" });
    const shown = shownEditor(t.state());
    expect(shown?.vehicle.id).toBe("veh-2");
    expect([shown?.front.strokeIn, shown?.rear.strokeIn]).toEqual([14, 12]);

    // Nor in a new vehicle opened meanwhile.
    void t.state().edit(vehicle("veh-1"));
    t.state().startNew();
    await t.answer("get_shock FrontLeft", setupFor({ stroke_m: 0.254 }));
    await t.answer("get_shock RearLeft", setupFor({ stroke_m: 0.254 }));
    expect(shownEditor(t.state())?.front).toEqual(startShockForm("king-2.5"));
    expect(shownEditor(t.state())?.rear).toEqual(startShockForm("king-2.5"));
  });

  it("Cancel closes the editor and resets the estimator", async () => {
    const t = await editing();
    t.state().setEstimatorOpen(true);
    t.state().setParts({ ...t.state().parts, wheel: 30 });
    t.state().closeEditor();
    expect(t.state().edited).toBeNull();
    expect(t.state().estimatorOpen).toBe(false);
    expect(t.state().parts.wheel).toBe(14);
    expect(t.sent()).toEqual([]);
  });
});

describe("saving a vehicle", () => {
  it("writes the vehicle, the front setup to both front corners, the rear to both rear ones, lists, selects it and closes", async () => {
    const t = await editing();
    const saving = t.state().save();
    await t.run();
    await saving;
    expect(t.calls.map((c) => [c.label.split(" ")[0], c.args.corner])).toEqual([
      ["save_vehicle", undefined],
      ["save_shock", "FrontLeft"],
      ["save_shock", "FrontRight"],
      ["save_shock", "RearLeft"],
      ["save_shock", "RearRight"],
      ["list_vehicles", undefined],
    ]);
    const shocks = t.calls.slice(1, 5);
    expect(shocks.map((c) => (c.args.shock as ShockSetup).shock_type)).toEqual(["Coilover", "Coilover", "InternalBypass", "InternalBypass"]);
    expect(shocks.every((c) => c.args.vehicleId === "veh-1")).toBe(true);
    expect(t.page.getState().selectedVehicleId).toBe("veh-1");
    expect(t.state().edited).toBeNull();
    expect(said(t)).toEqual(["", null]);
    expect(t.state().saving).toBe(false);
  });

  // what fails, the calls made, the message shown
  const STOPS: Array<[string, string[], string]> = [
    ["save_vehicle", ["save_vehicle"], "Save failed: disk I/O error. Nothing was saved."],
    [
      "save_shock RearLeft",
      ["save_vehicle", "save_shock FrontLeft", "save_shock FrontRight", "save_shock RearLeft"],
      "Save stopped at the RearLeft shock setup: disk I/O error. Saved: the vehicle, FrontLeft, FrontRight; RearLeft, RearRight keep their stored setups.",
    ],
    [
      "list_vehicles",
      ["save_vehicle", "save_shock FrontLeft", "save_shock FrontRight", "save_shock RearLeft", "save_shock RearRight", "list_vehicles"],
      "Saved, but the vehicle list could not be refreshed: disk I/O error",
    ],
  ];

  it.each(STOPS)("a failing %s stops the save there, says what was written and leaves the editor open", async (failing, calls, message) => {
    const t = await editing();
    const saving = t.state().save();
    await t.run(failing);
    await saving;
    expect(t.sent()).toEqual(calls);
    expect(said(t)).toEqual([message, null]);
    expect(t.state().edited?.id).toBe("veh-1");
    expect(t.page.getState().selectedVehicleId).toBeNull();
    expect(t.state().saving).toBe(false);
  });

  it("with no piston nothing is sent", async () => {
    const t = setup([]);
    t.state().startNew();
    await t.state().save();
    expect(t.sent()).toEqual([]);
    expect(said(t)).toEqual(["Not saved: there is no piston to build the shock setups on.", null]);
  });

  it("while a save runs a second Save and every del do nothing; Cancel still closes", async () => {
    const t = await editing();
    const saving = t.state().save();
    expect(t.state().saving).toBe(true);
    await t.state().save();
    await t.state().remove(vehicle("veh-1"));
    await flush();
    expect(t.sent()).toEqual(["save_vehicle"]);
    t.state().closeEditor();
    await t.run();
    await saving;
    expect(t.sent().filter((c) => c === "save_vehicle")).toHaveLength(1);
    expect(t.state().saving).toBe(false);
    expect(t.page.getState().selectedVehicleId).toBe("veh-1");
  });

  it("a save that ends after another vehicle was opened selects the saved one and leaves that editor open", async () => {
    const t = await editing();
    const saving = t.state().save();
    t.state().startNew();
    await t.run();
    await saving;
    expect(t.page.getState().selectedVehicleId).toBe("veh-1");
    expect(shownEditor(t.state())?.vehicle.make).toBe("");
  });
});

describe("cloning and deleting", () => {
  it("clone saves only the copy then lists, leaving the editor and the selection", async () => {
    const t = await editing();
    const cloning = t.state().clone(vehicle("veh-2"));
    await t.run();
    await cloning;
    expect(t.sent()).toEqual(["save_vehicle", "list_vehicles"]);
    const copy = t.calls[0].args.vehicle as Vehicle;
    expect(copy).toEqual({ ...cloneOf(vehicle("veh-2"), 0), id: copy.id });
    expect(copy.id.startsWith("veh-2-copy-")).toBe(true);
    expect(t.state().edited?.id).toBe("veh-1");
    expect(t.page.getState().selectedVehicleId).toBeNull();
  });

  // deleted vehicle, what fails, the calls made, the message, whether the editor (open on veh-1) stays
  const DELETES: Array<[string, string | undefined, string[], string, boolean]> = [
    ["veh-1", undefined, ["delete_vehicle", "list_vehicles"], "", false],
    ["veh-2", undefined, ["delete_vehicle", "list_vehicles"], "", true],
    ["veh-1", "delete_vehicle", ["delete_vehicle"], "Delete failed: disk I/O error", true],
    ["veh-1", "list_vehicles", ["delete_vehicle", "list_vehicles"], "Deleted, but the vehicle list could not be refreshed: disk I/O error", true],
  ];

  it.each(DELETES)("del of %s with %s failing", async (id, failing, calls, message, editorStays) => {
    const t = await editing();
    const removing = t.state().remove(vehicle(id));
    await t.run(failing);
    await removing;
    expect(t.sent()).toEqual(calls);
    expect(said(t)).toEqual([message, message ? id : null]);
    expect(t.state().edited !== null).toBe(editorStays);
  });

  it("a failed clone is told; a del that ends after another opening leaves that editor open", async () => {
    const t = await editing();
    const cloning = t.state().clone(vehicle());
    await t.run("save_vehicle");
    await cloning;
    expect(t.sent()).toEqual(["save_vehicle"]);
    expect(said(t)).toEqual(["Clone failed: disk I/O error", "veh-1"]);

    const removing = t.state().remove(vehicle("veh-1"));
    t.state().startNew();
    await t.run();
    await removing;
    expect(said(t)).toEqual(["", null]);
    expect(shownEditor(t.state())?.vehicle.make).toBe("");
  });
});
