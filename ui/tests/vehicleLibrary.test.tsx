import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { makeApi } from "../src/lib/api";
import { newVehicle } from "../src/lib/defaults";
import type { Vehicle } from "../src/lib/records";
import { cloneOf, cloneVehicle, deleteVehicle, readAxleForms, saveVehicleWithShocks } from "../src/screens/VehicleLibrary/actions";
import { newBypassTube, startShockForm, type ShockForm } from "../src/screens/VehicleLibrary/shockForm";
import { editsMasses, VehicleEditor, VehicleList, VehicleLibrary } from "../src/screens/VehicleLibrary";
import { ESTIMATOR_START } from "../src/screens/VehicleLibrary/parts";
import { renderInPage } from "./pageFixture";
import { PISTON } from "./pistonFixture";


/** A command layer that records each call and fails the listed one (by command and corner). */
function recorder(failOn?: (command: string, args: Record<string, unknown>) => boolean) {
  const calls: string[] = [];
  const api = makeApi((command, args = {}) => {
    const label = args.corner ? `${command} ${String(args.corner)}` : command;
    calls.push(label);
    if (failOn?.(command, args)) return Promise.reject("disk I/O error");
    return Promise.resolve(command === "get_shock" ? null : null);
  });
  const refresh = async () => {
    calls.push("list_vehicles");
    if (failOn?.("list_vehicles", {})) throw "database is locked";
  };
  return { api, calls, refresh };
}

const vehicle = (): Vehicle => ({ ...newVehicle(), id: "veh-1", make: "Acme" });

describe("saving a vehicle", () => {
  const forms = (): [ShockForm, ShockForm] => [startShockForm("king-2.5"), { ...startShockForm("king-2.5"), bypass: [newBypassTube()] }];

  it("writes the vehicle, the front setup to both front corners, the rear to both rear ones, then lists", async () => {
    const sent: Array<{ command: string; args: Record<string, unknown> }> = [];
    const api = makeApi((command, args = {}) => {
      sent.push({ command, args });
      return Promise.resolve(null);
    });
    const [front, rear] = forms();
    let listed = 0;
    const outcome = await saveVehicleWithShocks(api, async () => void listed++, vehicle(), front, rear, [PISTON]);
    expect(outcome).toEqual({ ok: true });
    expect(sent.map((c) => [c.command, c.args.corner])).toEqual([
      ["save_vehicle", undefined],
      ["save_shock", "FrontLeft"],
      ["save_shock", "FrontRight"],
      ["save_shock", "RearLeft"],
      ["save_shock", "RearRight"],
    ]);
    expect(listed).toBe(1);
    const types = sent.slice(1).map((c) => (c.args.shock as { shock_type: string }).shock_type);
    expect(types).toEqual(["Coilover", "Coilover", "InternalBypass", "InternalBypass"]);
    expect(sent.slice(1).every((c) => c.args.vehicleId === "veh-1")).toBe(true);
  });

  // what fails, the calls made, the message shown
  const STOPS: Array<[string, (c: string, a: Record<string, unknown>) => boolean, string[], string]> = [
    [
      "save_vehicle",
      (c) => c === "save_vehicle",
      ["save_vehicle"],
      "Save failed: disk I/O error. Nothing was saved.",
    ],
    [
      "the RearLeft shock",
      (c, a) => c === "save_shock" && a.corner === "RearLeft",
      ["save_vehicle", "save_shock FrontLeft", "save_shock FrontRight", "save_shock RearLeft"],
      "Save stopped at the RearLeft shock setup: disk I/O error. Saved: the vehicle, FrontLeft, FrontRight; RearLeft, RearRight keep their stored setups.",
    ],
    [
      "the list refresh",
      (c) => c === "list_vehicles",
      ["save_vehicle", "save_shock FrontLeft", "save_shock FrontRight", "save_shock RearLeft", "save_shock RearRight", "list_vehicles"],
      "Saved, but the vehicle list could not be refreshed: database is locked",
    ],
  ];

  it.each(STOPS)("a failing %s stops the save there and says what was written", async (_n, failOn, calls, message) => {
    const r = recorder(failOn);
    const [front, rear] = forms();
    const outcome = await saveVehicleWithShocks(r.api, r.refresh, vehicle(), front, rear, [PISTON]);
    expect(r.calls).toEqual(calls);
    expect(outcome).toEqual({ ok: false, message });
  });

  it("with no piston nothing is sent", async () => {
    const r = recorder();
    const outcome = await saveVehicleWithShocks(r.api, r.refresh, vehicle(), startShockForm(""), startShockForm(""), []);
    expect(r.calls).toEqual([]);
    expect(outcome.ok).toBe(false);
  });
});

describe("opening, cloning and deleting", () => {
  it("edit reads the FrontLeft and then the RearLeft setup; absent setups give the start values", async () => {
    const r = recorder();
    const opened = await readAxleForms(r.api, "veh-1", "king-2.5");
    expect(r.calls).toEqual(["get_shock FrontLeft", "get_shock RearLeft"]);
    expect(opened).toEqual({ ok: true, front: startShockForm("king-2.5"), rear: startShockForm("king-2.5") });
    const failing = recorder((c, a) => c === "get_shock" && a.corner === "FrontLeft");
    expect(await readAxleForms(failing.api, "veh-1", "")).toEqual({ ok: false, message: "Could not read the shock setups: disk I/O error" });
    expect(failing.calls).toEqual(["get_shock FrontLeft"]);
  });

  it("a clone gets the id with -copy- and a base-36 time, and (copy) after the make, again for a copy", () => {
    const source = vehicle();
    const copy = cloneOf(source, 1_700_000_000_000);
    expect(copy.id).toBe("veh-1-copy-" + (1_700_000_000_000).toString(36));
    expect(copy.make).toBe("Acme (copy)");
    expect(cloneOf(copy, 5).make).toBe("Acme (copy) (copy)");
    copy.added_load.push({ name: "winch", mass_kg: 40, position_fraction: 0, lateral_bias: 0 });
    expect(source.added_load).toEqual([]);
  });

  it("clone saves only the vehicle then lists; delete deletes then lists; failures are told", async () => {
    const r = recorder();
    expect(await cloneVehicle(r.api, r.refresh, vehicle())).toEqual({ ok: true });
    expect(await deleteVehicle(r.api, r.refresh, "veh-1")).toEqual({ ok: true, deleted: true });
    expect(r.calls).toEqual(["save_vehicle", "list_vehicles", "delete_vehicle", "list_vehicles"]);
    const failing = recorder((c) => c === "delete_vehicle" || c === "save_vehicle");
    expect(await deleteVehicle(failing.api, failing.refresh, "veh-1")).toEqual({
      ok: false,
      message: "Delete failed: disk I/O error",
      deleted: false,
    });
    expect(await cloneVehicle(failing.api, failing.refresh, vehicle())).toEqual({ ok: false, message: "Clone failed: disk I/O error" });
    expect(failing.calls).toEqual(["delete_vehicle", "save_vehicle"]);
  });
});

describe("the vehicle list", () => {
  const none = () => {};

  it("names each vehicle by make (— when empty), model and year, with edit, clone and del", () => {
    const vehicles = [
      { ...vehicle(), model: "Trail", year: 2024 },
      { ...vehicle(), id: "veh-2", make: "", model: "Buggy", year: null },
    ];
    const html = renderToStaticMarkup(<VehicleList vehicles={vehicles} onEdit={none} onClone={none} onDelete={none} />);
    expect(html).toContain("<h2>Vehicles (2)</h2>");
    expect(html).toContain('<td class="vl-name"><b>Acme</b> Trail 2024</td>');
    expect(html).toContain('<td class="vl-name"><b>—</b> Buggy </td>');
    expect(html.match(/>edit<\/button><button[^>]*>clone<\/button><button[^>]*>del<\/button>/g)).toHaveLength(2);
  });

  it("with no vehicle shows the one row inviting to create one", () => {
    const html = renderInPage(<VehicleLibrary />);
    expect(html).toContain("<h1>Vehicle Library</h1>");
    expect(html).toContain("Full spec entry — mass, use case, per-axle shocks. L/R split evenly.");
    expect(html).toContain(">+ New vehicle</button>");
    expect(html).toContain("<h2>Vehicles (0)</h2>");
    expect(html).toContain("<td>No vehicles yet — create one.</td>");
  });
});

describe("the editor", () => {
  const render = (v: Vehicle, estimatorOpen = false, saving = false) =>
    renderToStaticMarkup(
      <VehicleEditor
        vehicle={v}
        onVehicle={() => {}}
        front={startShockForm("king-2.5")}
        rear={{ ...startShockForm("king-2.5"), mrMode: "angle", geomBase: 1, mountAngleDeg: 60 }}
        onFront={() => {}}
        onRear={() => {}}
        pistons={[PISTON]}
        estimatorOpen={estimatorOpen}
        setEstimatorOpen={() => {}}
        parts={ESTIMATOR_START}
        setParts={() => {}}
        onSave={() => {}}
        saving={saving}
        onCancel={() => {}}
      />,
    );
  const fieldValue = (html: string, label: string) => {
    const m = new RegExp(`<label>${label.replace(/[()]/g, "\\$&")}</label><input[^>]*value="([^"]*)"`).exec(html);
    return m ? m[1] : null;
  };

  it("shows a new vehicle in whole inches and psi, with the sprung hint 375 front and 415 rear", () => {
    const html = render(newVehicle());
    expect(html).toContain("<h2>New vehicle</h2>");
    expect(fieldValue(html, "Wheelbase (in)")).toBe("110");
    expect(fieldValue(html, "Track F (in)")).toBe("70");
    expect(fieldValue(html, "Track R (in)")).toBe("70");
    expect(fieldValue(html, "Year")).toBe("");
    expect(fieldValue(html, "Tire dia (in)")).toBe("37.0");
    expect(fieldValue(html, "Tire psi min")).toBe("12");
    expect(fieldValue(html, "Tire psi max")).toBe("18");
    expect(fieldValue(html, "Front unsprung / corner")).toBe("75");
    expect(html).toContain("Sprung/corner ≈ 375 kg front, 415 kg rear.");
    expect(html).toContain("<label>rock crawl (1.0)</label>");
    expect(html).toContain("<label>Driving style — trail ←→ race (0.40)</label>");
    expect(html).toContain("None. Items distribute onto corners by position + side.");
    expect(html).toContain("Guided unsprung estimator…");
    expect(html).toContain("<h2>Front shocks</h2>");
    expect(html).toContain("<h2>Rear shocks</h2>");
    expect(html).toContain("→ MR 2.00");
    expect(html.match(/Bypass tubes \(0\)/g)).toHaveLength(2);
    expect(html).toContain(">Save vehicle</button>");
  });

  it("headed Edit once the make is set; the open estimator shows 68.5", () => {
    const html = render({ ...vehicle(), year: 2021 }, true);
    expect(html).toContain("<h2>Edit vehicle</h2>");
    expect(fieldValue(html, "Year")).toBe("2021");
    expect(html).toContain("<h2>Unsprung estimator (kg)</h2>");
    expect(html).toContain("<label>link (½)</label>");
    expect(html).toContain("<label>spring (½)</label>");
    expect(html).toContain('<div class="v">68.5</div><div class="k">est. unsprung/corner</div>');
  });

  it("opens only for axle masses: a vehicle stored per corner opens no editor", () => {
    const corners = Array(4).fill({ total_kg: 480, unsprung_kg: 70 });
    expect(editsMasses({ ...vehicle(), mass: { PerCorner: corners as never } })).toBe(false);
    expect(editsMasses(vehicle())).toBe(true);
  });

  it("while a save runs, Save and every del are disabled; Cancel and the fields are not", () => {
    const saving = render(vehicle(), false, true);
    expect(saving).toMatch(/<button type="button" class="btn" disabled="">Save vehicle<\/button>/);
    expect(saving).toMatch(/<button type="button" class="btn ghost">Cancel<\/button>/);
    expect(saving).not.toMatch(/<input[^>]*disabled/);
    expect(render(vehicle())).toMatch(/<button type="button" class="btn">Save vehicle<\/button>/);
    const none = () => {};
    const list = (deleteDisabled: boolean) =>
      renderToStaticMarkup(<VehicleList vehicles={[vehicle()]} onEdit={none} onClone={none} onDelete={none} deleteDisabled={deleteDisabled} />);
    expect(list(true)).toContain('<button type="button" class="btn ghost vl-small" disabled="">del</button>');
    expect(list(false)).toContain('<button type="button" class="btn ghost vl-small">del</button>');
  });
});
