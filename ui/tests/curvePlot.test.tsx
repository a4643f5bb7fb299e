import { describe, expect, it, vi } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { CurvePlot, EMPTY_PLOT_TEXT } from "../src/components/CurvePlot";
import {
  axisTick,
  buildChartModel,
  forceAxisTitle,
  tooltipForce,
  tooltipHeading,
  velocityAxisTitle,
  velocityTicks,
  type PlotLayer,
} from "../src/components/curveChart";
import type { DampingCurve, ZoneBoundaries } from "../src/lib/records";
import { N_PER_LBF } from "../src/lib/units";

const ZONES: ZoneBoundaries = { low_speed_max_mps: 0.0635, knee_mps: 0.2032, reb_low_speed_max_mps: 0.1016, reb_knee_mps: 0.254 };

function curve(points: Array<number | null>, comp: Array<number | null>, reb: Array<number | null>, zones = ZONES): DampingCurve {
  return { grid: { points_mps: points }, compression_n: comp, rebound_n: reb, zones };
}

const target = curve([0.0254, 0.254], [N_PER_LBF * 100, 1000], [N_PER_LBF * 200, 1200]);
const layer = (name: string, c: DampingCurve | null, dashed?: boolean): PlotLayer => ({
  name,
  curve: c,
  color: `var(--${name})`,
  dashed,
});

describe("chart rows", () => {
  it("makes one row per reference point: compression up, rebound flipped down", () => {
    const m = buildChartModel([layer("target", target, true)], "imperial")!;
    expect(m.rows).toHaveLength(2);
    expect(m.rows[0].v).toBeCloseTo(1, 12);
    expect(m.rows[0]["target comp"]).toBeCloseTo(100, 9);
    expect(m.rows[0]["target reb"]).toBeCloseTo(-200, 9);
    expect(m.rows[1].v).toBeCloseTo(10, 12);
    expect(m.maxV).toBeCloseTo(10, 12);
    expect([m.velocityUnit, m.forceUnit]).toEqual(["in/s", "lbf"]);
  });

  it("plots 1200 N of rebound at -1200 under metric", () => {
    const m = buildChartModel([layer("target", target)], "metric")!;
    expect(m.rows[1]).toEqual({ v: 0.254, "target comp": 1000, "target reb": -1200 });
    expect([m.velocityUnit, m.forceUnit]).toEqual(["m/s", "N"]);
  });

  it.each(["imperial", "metric"])("keeps a null force as a gap, never a zero, under %s", (units) => {
    const gappy = curve([0.0254, 0.1, 0.254], [100, null, 300], [null, 200, 300]);
    const m = buildChartModel([layer("measured", gappy)], units)!;
    expect(m.rows.map((r) => r["measured comp"])).toEqual([expect.any(Number), null, expect.any(Number)]);
    expect(m.rows[0]["measured reb"]).toBeNull();
    expect(Object.is(m.rows[0]["measured reb"], -0)).toBe(false);
  });

  it("reads every layer by index against the reference grid", () => {
    const other = curve([9, 9], [10, 20], [30, 40], { ...ZONES, knee_mps: 1 });
    const m = buildChartModel([layer("target", target), layer("suggested", other)], "metric")!;
    expect(m.rows.map((r) => r.v)).toEqual([0.0254, 0.254]);
    expect(m.rows.map((r) => [r["suggested comp"], r["suggested reb"]])).toEqual([[10, -30], [20, -40]]);
    expect(m.zoneLines.find((z) => z.label === "HSC")!.x).toBe(0.2032);
    expect(m.layers.map((l) => l.name)).toEqual(["target", "suggested"]);
  });

  it("takes the first layer with a curve as the reference", () => {
    const second = curve([0.0508], [50], [60], { ...ZONES, low_speed_max_mps: 0.0508 });
    const m = buildChartModel([layer("target", null), layer("suggested", second), layer("measured", null)], "metric")!;
    expect(m.layers.map((l) => l.name)).toEqual(["suggested"]);
    expect(m.rows).toEqual([{ v: 0.0508, "suggested comp": 50, "suggested reb": -60 }]);
    expect(m.zoneLines[0]).toMatchObject({ label: "LSC", x: 0.0508 });
  });

  it("treats a curve with an empty grid as no curve", () => {
    const empty = curve([], [], []);
    expect(buildChartModel([layer("target", empty)], "imperial")).toBeNull();
    const m = buildChartModel([layer("target", empty), layer("suggested", target)], "imperial")!;
    expect(m.layers.map((l) => l.name)).toEqual(["suggested"]);
    expect(m.rows).toHaveLength(2);
  });

  it("leaves gaps where a layer's arrays are shorter than the reference grid", () => {
    const short = curve([0.0254], [10], []);
    const m = buildChartModel([layer("target", target), layer("short", short)], "metric")!;
    expect(m.rows.map((r) => r["short comp"])).toEqual([10, null]);
    expect(m.rows.map((r) => r["short reb"])).toEqual([null, null]);
  });

  it("places the four zone lines in display units with their labels, skipping an absent boundary", () => {
    const m = buildChartModel([layer("target", target)], "imperial")!;
    expect(m.zoneLines.map((z) => [z.label, Number(z.x.toFixed(6)), z.stroke, z.labelColor, z.position])).toEqual([
      ["LSC", 2.5, "#3a3f48", "#6b7280", "top"],
      ["HSC", 8, "#3a3f48", "#6b7280", "top"],
      ["LSR", 4, "#2a2e36", "#5a6068", "bottom"],
      ["HSR", 10, "#2a2e36", "#5a6068", "bottom"],
    ]);
    const noKnee = curve([0.1], [1], [1], { ...ZONES, knee_mps: null });
    expect(buildChartModel([layer("t", noKnee)], "imperial")!.zoneLines.map((z) => z.label)).toEqual(["LSC", "LSR", "HSR"]);
  });

  it("drops a grid point without a velocity instead of plotting it at 0", () => {
    const m = buildChartModel([layer("t", curve([null, 0.254], [1, 2], [3, 4]))], "metric")!;
    expect(m.rows).toEqual([{ v: 0.254, "t comp": 2, "t reb": -4 }]);
  });
});

describe("axis titles and tooltip", () => {
  it.each([
    ["imperial", "shaft velocity (in/s)", "force (lbf)  comp ↑ / reb ↓"],
    ["metric", "shaft velocity (m/s)", "force (N)  comp ↑ / reb ↓"],
  ])("titles under %s", (units, vTitle, fTitle) => {
    const m = buildChartModel([layer("t", target)], units)!;
    expect(velocityAxisTitle(m.velocityUnit)).toBe(vTitle);
    expect(forceAxisTitle(m.forceUnit)).toBe(fTitle);
  });

  it("formats the heading with one decimal and forces as positive whole numbers", () => {
    expect(tooltipHeading(10, "in/s")).toBe("10.0 in/s");
    expect(tooltipForce(-1200, "N")).toBe("1200 N");
    expect(tooltipForce(99.6, "lbf")).toBe("100 lbf");
    expect(tooltipForce(null, "N")).toBe("— N");
  });
});

describe("CurvePlot", () => {
  it("shows the empty text and no chart when no layer has a curve", () => {
    const html = renderToStaticMarkup(
      <CurvePlot units="imperial" layers={[layer("target", null), layer("measured", curve([], [], []))]} />,
    );
    expect(html).toBe(`<div class="plot-empty">${EMPTY_PLOT_TEXT}</div>`);
    expect(EMPTY_PLOT_TEXT).toBe("No curve yet — pick a vehicle + corner.");
  });

  it("renders a chart container when a layer has a curve", () => {
    // recharts measures its container in a layout effect, which a server render skips with a warning.
    vi.spyOn(console, "error").mockImplementation(() => {});
    const html = renderToStaticMarkup(<CurvePlot units="metric" layers={[layer("target", target)]} />);
    expect(html).toContain("recharts-responsive-container");
    expect(html).not.toContain("plot-empty");
  });
});

describe("axis ticks", () => {
  it.each([
    [21.500000000000004, "21.5"],
    [6, "6"],
    [0.5461, "0.546"],
    [-450, "-450"],
    [0.30000000000000004, "0.3"],
  ])("%d reads %s", (v, expected) => {
    expect(axisTick(v)).toBe(expected);
  });
});

describe("velocity axis ticks", () => {
  it.each([
    // the Valving Session's grid end, imperial and metric
    [0.5461 / 0.0254, [0, 5, 10, 15, 20]],
    [0.5461, [0, 0.1, 0.2, 0.3, 0.4, 0.5]],
    // the default grid's 25 in/s, imperial and metric (0.635 no longer sits beside 0.6)
    [25, [0, 5, 10, 15, 20, 25]],
    [25 * 0.0254, [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6]],
    // an end just above and just below a round tick; an end on one despite float noise
    [20.0001, [0, 5, 10, 15, 20]],
    [19.9999, [0, 5, 10, 15]],
    [0.1 + 0.2, [0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3]],
    [0.6 - 1e-15, [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6]],
    // small and large ranges
    [0.0127, [0, 0.002, 0.004, 0.006, 0.008, 0.01, 0.012]],
    [1, [0, 0.2, 0.4, 0.6, 0.8, 1]],
    [7, [0, 2, 4, 6]],
    [14, [0, 5, 10]],
    [250, [0, 50, 100, 150, 200, 250]],
    [1234, [0, 200, 400, 600, 800, 1000, 1200]],
  ])("an axis ending at %s reads %j", (maxV, expected) => {
    const ticks = velocityTicks(maxV);
    expect(ticks).toEqual(expected);
    // Labels as the axis writes them: round figures, all within the axis.
    expect(ticks.map(axisTick)).toEqual(expected.map(String));
    expect(ticks.every((t) => t <= maxV + 1e-9)).toBe(true);
  });

  it.each([0, -3, Number.NaN, Number.POSITIVE_INFINITY])("an axis without a positive end (%s) has only 0", (maxV) => {
    expect(velocityTicks(maxV)).toEqual([0]);
  });

  it("the chart model carries the ticks of its largest velocity", () => {
    const m = buildChartModel([layer("target", curve([0.0254, 0.5461], [1, 2], [3, 4]))], "metric")!;
    expect(m.velocityTicks).toEqual([0, 0.1, 0.2, 0.3, 0.4, 0.5]);
  });
});
