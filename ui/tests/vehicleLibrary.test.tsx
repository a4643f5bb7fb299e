import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { newVehicle } from "../src/lib/defaults";
import type { Vehicle } from "../src/lib/records";
import { cloneOf } from "../src/screens/VehicleLibrary/actions";
import { editsMasses } from "../src/screens/VehicleLibrary/libraryModel";
import { startShockForm } from "../src/screens/VehicleLibrary/shockForm";
import { VehicleEditor, VehicleList, VehicleLibrary } from "../src/screens/VehicleLibrary";
import { ESTIMATOR_START } from "../src/screens/VehicleLibrary/parts";
import { renderInPage } from "./pageFixture";
import { PISTON } from "./pistonFixture";


const vehicle = (): Vehicle => ({ ...newVehicle(), id: "veh-1", make: "Acme" });

describe("cloning", () => {
  it("a clone gets the id with -copy- and a base-36 time, and (copy) after the make, again for a copy", () => {
    const source = vehicle();
    const copy = cloneOf(source, 1_700_000_000_000);
    expect(copy.id).toBe("veh-1-copy-" + (1_700_000_000_000).toString(36));
    expect(copy.make).toBe("Acme (copy)");
    expect(cloneOf(copy, 5).make).toBe("Acme (copy) (copy)");
    copy.added_load.push({ name: "winch", mass_kg: 40, position_fraction: 0, lateral_bias: 0 });
    expect(source.added_load).toEqual([]);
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
    // Each row holds the region its buttons' failures are told in, empty until one comes.
    expect(html).toContain('<td class="vl-name"><b>Acme</b> Trail 2024<div role="alert"></div></td>');
    expect(html).toContain('<td class="vl-name"><b>—</b> Buggy <div role="alert"></div></td>');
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
  const escaped = (text: string) => text.replace(/[()]/g, "\\$&");
  // A number field's input stands in a box of its own (where it tells why it holds no number).
  const NUMBER_BOX = '(?:<div class="number-field">)?';
  /** The value of the input that the label `label` names by its id, right after it. */
  const fieldValue = (html: string, label: string) => {
    const m = new RegExp(`<label for="([^"]+)">${escaped(label)}</label>${NUMBER_BOX}<input id="\\1"[^>]*value="([^"]*)"`).exec(html);
    return m ? m[2] : null;
  };
  /** Whether the markup holds the label `text` tied to the control right after it. */
  const tiedLabel = (html: string, text: string) =>
    new RegExp(`<label for="([^"]+)">${escaped(text)}</label>${NUMBER_BOX}<(input|select) id="\\1"`).test(html);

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
    expect(tiedLabel(html, "rock crawl (1.0)")).toBe(true);
    expect(tiedLabel(html, "Driving style — trail ←→ race (0.40)")).toBe(true);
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
    expect(tiedLabel(html, "link (½)")).toBe(true);
    expect(tiedLabel(html, "spring (½)")).toBe(true);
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
    expect(list(true)).toContain('<button data-removes-stored="" type="button" class="btn ghost vl-small" aria-label="delete Acme" disabled="">del</button>');
    expect(list(false)).toContain('<button data-removes-stored="" type="button" class="btn ghost vl-small" aria-label="delete Acme">del</button>');
  });
});
