import { describe, expect, it } from "vitest";
import type { Piston, ShockSetup, SpringConfig } from "../src/lib/records";
import { shockFromPiston } from "../src/lib/defaults";
import { N_PER_M_PER_LBF_PER_IN } from "../src/lib/units";
import { storedPiston } from "./pistonFixture";
import {
  effectiveMotionRatio,
  shockFormFromSetup,
  shockSetupFromForm,
  startShockForm,
  type ShockForm,
} from "../src/screens/VehicleLibrary/shockForm";

function piston(id: string, name: string, bore_m: number, shaft_m: number, brand: "Fox" | "King" = "King"): Piston {
  return storedPiston({ id, brand, name, bore_m, shaft_m });
}

const PISTONS = [piston("fox-2.0", "Fox 2.0", 0.0508, 0.015875, "Fox"), piston("king-2.5", "King 2.5", 0.0635, 0.022225)];

function setup(patch: Partial<ShockSetup> = {}): ShockSetup {
  return {
    brand: "King",
    series: "King 2.5",
    shock_type: "Coilover",
    bore_m: 0.0635,
    shaft_m: 0.022225,
    stroke_m: 0.3048,
    piston_id: "king-2.5",
    motion_ratio: { Direct: 1.5 },
    spring: { Single: { rate_n_per_m: 250 * N_PER_M_PER_LBF_PER_IN } },
    shocks_per_corner: 1,
    bypass_tubes: [],
    ...patch,
  };
}

const DUAL: SpringConfig = { DualRate: { soft_n_per_m: 30000, stiff_n_per_m: 52000.5, crossover_travel_m: 0.0762 } };
const TRIPLE: SpringConfig = { Triple: { rates_n_per_m: [20000, 35000, 61000], crossover_travel_m: [0.05, 0.1] } };
const TUBE = { on_compression: false, area_m2: 3.25e-6, open_from_fraction: 0.15, open_to_fraction: 0.7 };

describe("stored setup → form → saved setup, untouched", () => {
  // name, stored setup, what the form shows
  const TABLE: Array<[string, ShockSetup, Partial<ShockForm>]> = [
    ["whole values", setup(), { strokeIn: 12, springLbfIn: 250, mrMode: "direct", motionRatio: 1.5 }],
    ["a 12.6 in stroke keeps its decimal", setup({ stroke_m: 12.6 * 0.0254 }), { strokeIn: 12.6 }],
    ["a stroke finer than the shown decimals", setup({ stroke_m: 0.32 }), { strokeIn: 12.598 }],
    ["43,800 N/m", setup({ spring: { Single: { rate_n_per_m: 43800 } } }), { springLbfIn: 250.1 }],
    ["a rate with decimals", setup({ spring: { Single: { rate_n_per_m: 61234.567 } } }), { springLbfIn: 349.66 }],
    ["a dual-rate spring", setup({ spring: DUAL }), { springLbfIn: null }],
    ["a triple spring", setup({ spring: TRIPLE }), { springLbfIn: null }],
    [
      "an angle motion ratio",
      setup({ motion_ratio: { Angle: { wheel_to_shock_geom: 1.37, mount_angle_deg: 17.5 } } }),
      { mrMode: "angle", geomBase: 1.37, mountAngleDeg: 17.5, motionRatio: 1.5 },
    ],
    ["a direct ratio with decimals", setup({ motion_ratio: { Direct: 1.615 } }), { motionRatio: 1.615, geomBase: 1, mountAngleDeg: 20 }],
    ["a bypass shock", setup({ shock_type: "InternalBypass", bypass_tubes: [TUBE] }), { bypass: [TUBE] }],
    ["an external bypass", setup({ shock_type: "ExternalBypass", bypass_tubes: [TUBE, TUBE] }), {}],
    ["a smooth body", setup({ shock_type: "SmoothBody" }), {}],
    ["two shocks a corner", setup({ shocks_per_corner: 2 }), { shocksPerCorner: 2 }],
  ];

  it.each(TABLE)("%s", (_name, stored, shown) => {
    const form = shockFormFromSetup(stored, "fox-2.0");
    expect(form).toMatchObject(shown);
    expect(form.pistonId).toBe("king-2.5");
    expect(shockSetupFromForm(form, PISTONS)).toEqual(stored);
  });

  it("the form does not share lists with the stored setup", () => {
    const stored = setup({ shock_type: "InternalBypass", bypass_tubes: [{ ...TUBE }] });
    const form = shockFormFromSetup(stored, "");
    form.bypass[0].area_m2 = 9e-6;
    expect(stored.bypass_tubes[0].area_m2).toBe(3.25e-6);
  });
});

describe("form edits → saved setup", () => {
  it("no stored setup gives the start form, which saves as the page's default shock of its piston", () => {
    expect(shockFormFromSetup(null, "king-2.5")).toEqual(startShockForm("king-2.5"));
    expect(shockSetupFromForm(startShockForm("king-2.5"), PISTONS)).toEqual(shockFromPiston(PISTONS[1]));
    // Switched to angle mode, a new form saves the angle's start values.
    const angle = shockSetupFromForm({ ...startShockForm("king-2.5"), mrMode: "angle" }, PISTONS)!;
    expect(angle.motion_ratio).toEqual({ Angle: { wheel_to_shock_geom: 1, mount_angle_deg: 20 } });
  });

  it("a new form saves SI values built around its piston", () => {
    const saved = shockSetupFromForm({ ...startShockForm("fox-2.0"), strokeIn: 13 }, PISTONS)!;
    expect(saved).toMatchObject({ brand: "Fox", series: "Fox 2.0", bore_m: 0.0508, shaft_m: 0.015875, piston_id: "fox-2.0" });
    expect(saved.stroke_m).toBeCloseTo(0.3302, 12);
  });

  // name, stored setup, edit, what the saved setup then holds
  const EDITS: Array<[string, ShockSetup | null, Partial<ShockForm>, Partial<ShockSetup>]> = [
    ["a changed stroke", setup({ stroke_m: 0.32 }), { strokeIn: 14.5 }, { stroke_m: 14.5 * 0.0254 }],
    [
      "a rate typed over a dual-rate spring",
      setup({ spring: DUAL }),
      { springLbfIn: 300 },
      { spring: { Single: { rate_n_per_m: 300 * N_PER_M_PER_LBF_PER_IN } } },
    ],
    ["an emptied rate over a triple spring stores 0", setup({ spring: TRIPLE }), { springLbfIn: 0 }, { spring: { Single: { rate_n_per_m: 0 } } }],
    ["a first tube on a coilover", setup(), { bypass: [TUBE] }, { shock_type: "InternalBypass", bypass_tubes: [TUBE] }],
    ["a first tube on a smooth body", setup({ shock_type: "SmoothBody" }), { bypass: [TUBE] }, { shock_type: "InternalBypass" }],
    ["the last tube removed", setup({ shock_type: "ExternalBypass", bypass_tubes: [TUBE] }), { bypass: [] }, { shock_type: "Coilover" }],
    ["a tube on a new form", null, { pistonId: "king-2.5", bypass: [TUBE] }, { shock_type: "InternalBypass" }],
    [
      "angle mode saves only the angle",
      setup(),
      { mrMode: "angle", geomBase: 1.2, mountAngleDeg: 30, motionRatio: 1.9 },
      { motion_ratio: { Angle: { wheel_to_shock_geom: 1.2, mount_angle_deg: 30 } } },
    ],
    [
      "back to direct mode saves only the direct ratio",
      setup({ motion_ratio: { Angle: { wheel_to_shock_geom: 1.37, mount_angle_deg: 17.5 } } }),
      { mrMode: "direct", motionRatio: 1.7 },
      { motion_ratio: { Direct: 1.7 } },
    ],
    [
      "another piston rebuilds brand, series, bore and shaft",
      setup(),
      { pistonId: "fox-2.0" },
      { brand: "Fox", series: "Fox 2.0", bore_m: 0.0508, shaft_m: 0.015875, piston_id: "fox-2.0", stroke_m: 0.3048 },
    ],
    [
      "a piston not in the list saves with the first piston",
      setup({ piston_id: "gone" }),
      {},
      { piston_id: "fox-2.0", series: "Fox 2.0", bore_m: 0.0508 },
    ],
  ];

  it.each(EDITS)("%s", (_name, stored, edit, expected) => {
    const form = { ...shockFormFromSetup(stored, "fox-2.0"), ...edit };
    const saved = shockSetupFromForm(form, PISTONS)!;
    for (const [key, value] of Object.entries(expected)) {
      if (typeof value === "number") expect(saved[key as keyof ShockSetup]).toBeCloseTo(value, 12);
      else expect(saved[key as keyof ShockSetup]).toEqual(value);
    }
  });

  it("with no piston at all there is no setup to save", () => {
    expect(shockSetupFromForm(startShockForm(""), [])).toBeNull();
  });

  it("the effective motion ratio divides the base by the cosine of the angle", () => {
    expect(effectiveMotionRatio({ ...startShockForm(""), mrMode: "angle", geomBase: 1, mountAngleDeg: 60 })).toBeCloseTo(2, 12);
    expect(effectiveMotionRatio({ ...startShockForm(""), mrMode: "direct", motionRatio: 1.8, mountAngleDeg: 60 })).toBe(1.8);
  });
});
