import { beforeEach, describe, expect, it, vi, afterEach } from "vitest";
import {
  CORNERS,
  CORNER_SHORT,
  SPRING_FIT_TEXT,
  defaultStack,
  estimateUnsprung,
  newVehicle,
  shockFromPiston,
} from "../src/lib/defaults";
import type { Piston } from "../src/lib/records";
import { storedPiston } from "./pistonFixture";
import { N_PER_M_PER_LBF_PER_IN, mToIn, paToPsi } from "../src/lib/units";

// The shock expectations below name this shaft.
const piston: Piston = storedPiston({ shaft_m: 0.02222 });

describe("makeId", () => {
  // A fresh copy of the module for each case, whose counter starts at 0 as after a page load.
  let fresh: typeof import("../src/lib/defaults");
  beforeEach(async () => {
    vi.resetModules();
    fresh = await import("../src/lib/defaults");
    vi.useFakeTimers();
    vi.setSystemTime(new Date(1_700_000_000_000));
  });
  afterEach(() => vi.useRealTimers());

  it("joins prefix, base-36 time and the page-wide counter", () => {
    const t = (1_700_000_000_000).toString(36);
    expect(fresh.makeId("veh")).toBe(`veh-${t}-0`);
    expect(fresh.makeId("run")).toBe(`run-${t}-1`);
  });

  it("shares one counter across prefixes and writes it in base 36", () => {
    const ids = Array.from({ length: 37 }, (_, i) => fresh.makeId(i % 2 ? "stack" : "veh"));
    expect(new Set(ids).size).toBe(37);
    expect(ids[36].endsWith("-10")).toBe(true);
  });

  it("keeps ids of one millisecond apart by the counter", () => {
    const a = fresh.makeId("run");
    const b = fresh.makeId("run");
    expect(a).not.toBe(b);
    expect(a.split("-").slice(0, 2)).toEqual(b.split("-").slice(0, 2));
  });

  it("gives the starting stack after a new vehicle the next counter value", () => {
    expect(fresh.newVehicle().id.endsWith("-0")).toBe(true);
    expect(fresh.defaultStack(piston).id).toMatch(/^stack-[0-9a-z]+-1$/);
  });
});

describe("newVehicle", () => {
  it("carries every default in SI units", () => {
    const v = newVehicle();
    expect(v.id).toMatch(/^veh-[0-9a-z]+-[0-9a-z]+$/);
    expect(v).toMatchObject({ make: "", model: "", notes: "", year: null, added_load: [] });
    expect(v.wheelbase_m).toBeCloseTo(2.794, 12);
    expect(v.track_front_m).toBeCloseTo(1.778, 12);
    expect(v.track_rear_m).toBeCloseTo(1.778, 12);
    expect(v.mass).toEqual({
      AxleSplit: { front_axle_kg: 900, rear_axle_kg: 1000, front_unsprung_kg: 75, rear_unsprung_kg: 85 },
    });
    expect(v.use_case).toEqual({
      terrain: { rock_crawl: 1, technical_trail: 1, whoops: 1, high_speed_desert: 1 },
      driving_style: 0.4,
      tire: { diameter_m: 0.9398, pressure_kpa_min: 82.7, pressure_kpa_max: 124.1 },
    });
    expect(Object.keys(v)).toEqual([
      "id", "make", "model", "year", "notes", "wheelbase_m", "track_front_m", "track_rear_m",
      "mass", "added_load", "use_case",
    ]);
  });

  it("shows as 110 in, 70 in, 37 in and 12 to 18 psi", () => {
    const v = newVehicle();
    expect(Math.round(mToIn(v.wheelbase_m))).toBe(110);
    expect(Math.round(mToIn(v.track_front_m))).toBe(70);
    expect(mToIn(v.use_case.tire.diameter_m).toFixed(1)).toBe("37.0");
    expect(Math.round(paToPsi(v.use_case.tire.pressure_kpa_min * 1000))).toBe(12);
    expect(Math.round(paToPsi(v.use_case.tire.pressure_kpa_max * 1000))).toBe(18);
  });

  it("shares no object between calls", () => {
    const a = newVehicle();
    const b = newVehicle();
    a.added_load.push({ name: "winch", mass_kg: 40, position_fraction: 0, lateral_bias: 0 });
    a.use_case.terrain.whoops = 3;
    expect(b.added_load).toEqual([]);
    expect(b.use_case.terrain.whoops).toBe(1);
    expect(a.id).not.toBe(b.id);
  });
});

describe("shockFromPiston", () => {
  it("builds a 12 in coilover around the piston", () => {
    const s = shockFromPiston(piston);
    expect(s).toEqual({
      brand: "King",
      series: "King 2.5",
      shock_type: "Coilover",
      bore_m: 0.0635,
      shaft_m: 0.02222,
      stroke_m: 12 * 0.0254,
      piston_id: "king-2.5",
      motion_ratio: { Direct: 1.5 },
      spring: { Single: { rate_n_per_m: 250 * N_PER_M_PER_LBF_PER_IN } },
      shocks_per_corner: 1,
      bypass_tubes: [],
    });
    expect(s.stroke_m).toBeCloseTo(0.3048, 12);
    const spring = s.spring as { Single: { rate_n_per_m: number } };
    expect(spring.Single.rate_n_per_m).toBeCloseTo(43781.7, 1);
  });

  it("returns fresh objects", () => {
    const a = shockFromPiston(piston);
    a.bypass_tubes.push({ on_compression: true, area_m2: 4e-6, open_from_fraction: 0.2, open_to_fraction: 0.8 });
    expect(shockFromPiston(piston).bypass_tubes).toEqual([]);
  });
});

describe("defaultStack", () => {
  it("puts two face and one clamp shim on each side, sized from the bore", () => {
    const s = defaultStack(piston);
    const face = { od_m: 0.97 * 0.0635, id_m: 0.0127, count: 2, role: "face" };
    const clamp = { od_m: 0.63 * 0.0635, id_m: 0.0127, count: 1, role: "clamp" };
    expect(s.compression.shims).toEqual([
      { ...face, thickness_m: 0.012 * 0.0254 },
      { ...clamp, thickness_m: 0.012 * 0.0254 },
    ]);
    expect(s.rebound.shims).toEqual([
      { ...face, thickness_m: 0.015 * 0.0254 },
      { ...clamp, thickness_m: 0.015 * 0.0254 },
    ]);
    expect(s.compression.shims[0].od_m).toBeCloseTo(0.061595, 12);
    expect(s.compression.shims[1].od_m).toBeCloseTo(0.040005, 12);
    expect(s.compression.shims[0].thickness_m).toBeCloseTo(0.0003048, 12);
    expect(s.rebound.shims[0].thickness_m).toBeCloseTo(0.000381, 12);
  });

  it("starts the bleed mid-range at 150 psi with no crossover gap", () => {
    const s = defaultStack(piston);
    expect(s.bleed_area_m2).toBeCloseTo(4e-7, 18);
    expect(s.gas_pressure_pa).toBe(150 * 6894.757293168);
    expect(s.gas_pressure_pa).toBeCloseTo(1034213.59, 2);
    expect(s.crossover_gap_m).toBe(0);
  });

  it("shares no shim list between the sides or between calls", () => {
    const a = defaultStack(piston);
    a.compression.shims[0].count = 9;
    expect(a.rebound.shims[0].count).toBe(2);
    expect(defaultStack(piston).compression.shims[0].count).toBe(2);
  });
});

describe("estimateUnsprung", () => {
  it("counts links and springs half", () => {
    expect(estimateUnsprung({ wheel: 14, tire: 22, brake: 6, axle: 18, link: 12, spring: 5 })).toBe(68.5);
    expect(estimateUnsprung({ wheel: 0, tire: 0, brake: 0, axle: 0, link: 2, spring: 0 })).toBe(1);
  });
});

describe("shared tables", () => {
  it("lists corners in order with their short labels", () => {
    expect(CORNERS).toEqual(["FrontLeft", "FrontRight", "RearLeft", "RearRight"]);
    expect(CORNERS.map((c) => CORNER_SHORT[c])).toEqual(["FL", "FR", "RL", "RR"]);
  });

  it("has the three spring-fit sentences", () => {
    expect(SPRING_FIT_TEXT).toEqual({
      Ok: "spring OK for load",
      TooSoft: "spring TOO SOFT — frequency below band",
      TooStiff: "spring TOO STIFF — frequency above band",
    });
  });
});
