import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { measuredZones } from "../src/lib/dynoInput";
import type { CornerTarget, CorrectionResult, StackSuggestion, Vehicle } from "../src/lib/records";
import { N_PER_LBF, PA_PER_PSI } from "../src/lib/units";
import { ValvingSession } from "../src/screens/ValvingSession";
import { CorrectionPanel } from "../src/screens/ValvingSession/CorrectionPanel";
import { DynoImportPanel } from "../src/screens/ValvingSession/DynoImportPanel";
import { GraphTraceTool } from "../src/screens/ValvingSession/GraphTraceTool";
import { OverlayLegend } from "../src/screens/ValvingSession/OverlayLegend";
import { shimLine, SuggestionPanel, worstRegionText } from "../src/screens/ValvingSession/SuggestionPanel";
import { TargetPanel } from "../src/screens/ValvingSession/TargetPanel";
import { renderInPage, testPage } from "./pageFixture";

const text = (html: string) => html.replace(/<[^>]+>/g, "|").replace(/\|+/g, "|");

const FACE = { od_m: 0.0569, id_m: 0.0127, thickness_m: 0.000305, count: 2, role: "face" as const };

const SUGGESTION: StackSuggestion = {
  stack: {
    id: "suggested",
    compression: { shims: [FACE, { ...FACE, od_m: 0.04, count: 1, role: "clamp" }] },
    rebound: { shims: [{ ...FACE, thickness_m: 0.000381 }] },
    bleed_area_m2: 4e-7,
    gas_pressure_pa: 150 * PA_PER_PSI,
    crossover_gap_m: 0,
  },
  predicted: { grid: { points_mps: [0.0254] }, compression_n: [1], rebound_n: [1], zones: measuredZones() },
  rms_n: 10 * N_PER_LBF,
  worst_regions: [
    { velocity_mps: 0.254, is_compression: true, delta_n: 45 * N_PER_LBF, relative: 0.1 },
    { velocity_mps: 0.127, is_compression: false, delta_n: -30 * N_PER_LBF, relative: -0.1 },
    { velocity_mps: 0.0254, is_compression: true, delta_n: 5, relative: 0 },
    { velocity_mps: 0.0508, is_compression: false, delta_n: 5, relative: 0 },
  ],
};

describe("stack lines and worst fit", () => {
  it.each([
    ["imperial", "2× 2.24in OD · 0.012in · face"],
    ["metric", "2× 56.90mm OD · 0.305mm · face"],
  ] as const)("a shim line under %s reads %s", (units, expected) => {
    expect(shimLine(FACE, units)).toBe(expected);
  });

  it.each([
    [{ velocity_mps: 0.254, is_compression: true, delta_n: 45 * N_PER_LBF, relative: 0 }, "imperial", "C@10in/s +45"],
    [{ velocity_mps: 0.127, is_compression: false, delta_n: -30 * N_PER_LBF, relative: 0 }, "imperial", "R@5in/s -30"],
    // Metric: m/s with two decimals, so neighbouring grid points read apart.
    [{ velocity_mps: 0.0254, is_compression: true, delta_n: 200, relative: 0 }, "metric", "C@0.03m/s +200"],
    [{ velocity_mps: 0.127, is_compression: false, delta_n: -30, relative: 0 }, "metric", "R@0.13m/s -30"],
    [{ velocity_mps: 0.254, is_compression: true, delta_n: 200, relative: 0 }, "metric", "C@0.25m/s +200"],
    [{ velocity_mps: 0.508, is_compression: true, delta_n: 1, relative: 0 }, "metric", "C@0.51m/s +1"],
    [{ velocity_mps: null, is_compression: false, delta_n: 1, relative: 0 }, "metric", "R@—m/s +1"],
    // A miss that rounds to zero shows no minus sign.
    [{ velocity_mps: 0.254, is_compression: false, delta_n: -0.4 * N_PER_LBF, relative: 0 }, "imperial", "R@10in/s 0"],
    [{ velocity_mps: null, is_compression: true, delta_n: null, relative: null }, "imperial", "C@—in/s —"],
  ] as const)("%j under %s reads %s", (region, units, expected) => {
    expect(worstRegionText(region, units)).toBe(expected);
  });

  it("shows both sides, gas and bleed in psi and mm² whatever the units, and only the first two worst regions", () => {
    const html = renderToStaticMarkup(<SuggestionPanel suggestion={SUGGESTION} units="metric" />);
    const t = text(html);
    expect(t).toContain("|Suggested stack (buildable)|fit rms 44 N|");
    expect(t).toContain("|Compression|2× 56.90mm OD · 0.305mm · face|1× 40.00mm OD · 0.305mm · clamp|");
    expect(t).toContain("|Rebound|2× 56.90mm OD · 0.381mm · face|");
    expect(t).toContain("|150|gas psi|0.40|bleed mm²|");
    expect(t).toContain("|Worst fit: C@0.25m/s +200, R@0.13m/s -133|");
    const imperial = text(renderToStaticMarkup(<SuggestionPanel suggestion={SUGGESTION} units="imperial" />));
    expect(imperial).toContain("|fit rms 10 lbf|");
    expect(imperial).toContain("|Worst fit: C@10in/s +45, R@5in/s -30|");
  });
});

const TARGET = {
  sprung_kg: 412.4,
  wheel_rate_n_per_m: 175.12683524647636 * 180,
  natural_freq_hz: 1.234,
  static_shock_sag_m: 0.0508,
  ride_height_m: 0.254,
  shaft_damping_comp: 2100.4,
  shaft_damping_rebound: 4200.6,
  spring_fit: "Ok",
  target_curve: { grid: { points_mps: [] }, compression_n: [], rebound_n: [], zones: measuredZones() },
} as unknown as CornerTarget;

describe("target panel", () => {
  it("shows the seven figures, sag and ride height in inches under both settings", () => {
    const t = text(renderToStaticMarkup(<TargetPanel target={TARGET} units="imperial" />));
    expect(t).toBe(
      "|Target — corner|412|sprung kg|180|wheel rate lbf/in|1.23|ride freq Hz|2.00″|static sag|10.0″|ride height|2100|shaft C comp|4201|shaft C reb|spring OK for load|",
    );
    const m = text(renderToStaticMarkup(<TargetPanel target={TARGET} units="metric" />));
    expect(m).toContain("|31523|wheel rate N/m|");
    expect(m).toContain("|2.00″|static sag|10.0″|ride height|");
  });

  it("reads — for absent figures, also scaled ones", () => {
    const t = text(
      renderToStaticMarkup(
        <TargetPanel target={{ ...TARGET, natural_freq_hz: null, static_shock_sag_m: null, wheel_rate_n_per_m: null }} units="imperial" />,
      ),
    );
    expect(t).toContain("|—|wheel rate lbf/in|—|ride freq Hz|—|static sag|");
  });

  it.each([
    ["TooSoft", 'class="spring-fit flag-toosoft">spring TOO SOFT — frequency below band<'],
    ["TooStiff", 'class="spring-fit flag-toostiff">spring TOO STIFF — frequency above band<'],
    ["Ok", 'class="spring-fit">spring OK for load<'],
  ])("marks the spring fit %s", (fit, expected) => {
    const html = renderToStaticMarkup(<TargetPanel target={{ ...TARGET, spring_fit: fit } as CornerTarget} units="imperial" />);
    expect(html).toContain(expected);
  });
});

const LOOP = {
  calibration_state: "partially_calibrated",
  calibration_relative_residual: 0.1234,
  advice: {
    on_target: false,
    findings: [
      { zone: "LowSpeedComp", direction: "Under", recommendation: "Soften nothing; add LSC." },
      { zone: "HighSpeedComp", direction: "OnTarget", recommendation: "HSC is fine." },
      { zone: "LowSpeedRebound", direction: "Over", recommendation: "Less rebound." },
    ],
  },
} as unknown as CorrectionResult;

describe("correction panel", () => {
  it("shows the calibration hint, one advice block per finding by direction, and the apply button", () => {
    const html = renderToStaticMarkup(<CorrectionPanel loop={LOOP} onApply={() => {}} />);
    expect(text(html)).toContain("|Correction|calibration: partially_calibrated · residual 12.3%|");
    expect(html).toContain('<div class="advice Under">Soften nothing; add LSC.</div>');
    expect(html).toContain('<div class="advice OnTarget">HSC is fine.</div>');
    expect(html).toContain('<div class="advice Over">Less rebound.</div>');
    expect(html).toContain(">Apply correction → new suggested stack</button>");
  });

  it("on target: the dialed line, no finding blocks, the button still there", () => {
    const onTarget = { ...LOOP, calibration_relative_residual: null, advice: { ...LOOP.advice, on_target: true } };
    const html = renderToStaticMarkup(<CorrectionPanel loop={onTarget} onApply={() => {}} />);
    expect(html).toContain(">On target across all zones. Stack is dialed.<");
    expect(html).not.toContain('class="advice');
    expect(text(html)).toContain("· residual —|");
    expect(html).toContain(">Apply correction → new suggested stack</button>");
  });
});

describe("dyno import panel and legend", () => {
  it("shows the hint, the placeholder rows and the three buttons, disabled without a suggestion", () => {
    const html = renderToStaticMarkup(
      <DynoImportPanel ready={false} busy={false} grid={[]} suggested={null} onMeasured={() => {}} />,
    );
    expect(text(html)).toContain(
      "|Dyno import|Laba7 CSV parser is pending a real export sample. Interim: paste rows| velocity_ips, comp_lbf, reb_lbf| (one per line), or simulate a run.|",
    );
    expect(html).toContain('placeholder="1, 120, 180\n3, 260, 420\n10, 700, 1150\n..."');
    for (const label of ["Import &amp; correct", "Trace from image…", "Simulate run (demo)"]) {
      const escaped = label.replace(/[()]/g, "\\$&");
      expect(html).toMatch(new RegExp(`<button type="button" class="btn[^"]*" disabled="">${escaped}</button>`));
    }
  });

  it("enables trace and simulate with a suggestion; Import & correct waits for text", () => {
    const html = renderToStaticMarkup(
      <DynoImportPanel ready busy={false} grid={[0.0254]} suggested={SUGGESTION.predicted} onMeasured={() => {}} />,
    );
    expect(html).toContain('disabled="">Import &amp; correct</button>');
    expect(html).toContain('<button type="button" class="btn ghost">Trace from image…</button>');
    expect(html).toContain('<button type="button" class="btn ghost">Simulate run (demo)</button>');
  });

  it("the trace tool opens on its loading view: title, close, and an image-only file choice", () => {
    const html = renderInPage(<GraphTraceTool grid={[0.0254]} onCurve={() => {}} onCancel={() => {}} />);
    expect(text(html)).toBe("|Trace from graph image|close|Choose image…|");
    expect(html).toContain('type="file" accept="image/*"');
    expect(html).not.toContain("<canvas");
  });

  it("the legend names the three curves in their colours", () => {
    const html = renderToStaticMarkup(<OverlayLegend />);
    expect(text(html)).toBe("|target|suggested (predicted)|measured|");
    expect(html.match(/background:var\(--(\w+)\)/g)).toEqual([
      "background:var(--target)",
      "background:var(--suggested)",
      "background:var(--measured)",
    ]);
  });
});

const vehicle = (id: string, make: string, model: string) => ({ id, make, model }) as Vehicle;

describe("session screen", () => {
  it("with no vehicles offers only — select — and the hint", () => {
    const html = renderInPage(<ValvingSession />, testPage({ ready: true }));
    const t = text(html);
    expect(t).toContain("|Valving Session|Pick vehicle + corner → target → suggest → dyno → overlay → correct. One screen.|Vehicle|— select —|");
    expect(html.match(/<option/g)).toHaveLength(1);
    expect(t).toContain("|Select a vehicle. Create one under Vehicles if the list is empty.|");
    expect(html).not.toContain("Suggest stack");
  });

  it("with a vehicle chosen shows the pills, gas, a disabled Suggest until a target, the empty overlay and the closing hint", () => {
    const page = testPage({
      ready: true,
      vehicles: [vehicle("v2", "Ford", "Raptor"), vehicle("v1", "Toyota", "Tacoma")],
      selectedVehicleId: "v1",
      selectedCorner: "RearLeft",
    });
    const html = renderInPage(<ValvingSession />, page);
    const t = text(html);
    expect(t).toContain("|— select —|Ford Raptor|Toyota Tacoma|");
    expect(html).toContain('<option value="v1" selected="">Toyota Tacoma</option>');
    expect(html).toContain(
      '<div class="corner-pills" role="group" aria-label="Corner">' +
        '<button type="button" class="cp" aria-pressed="false">FL</button><button type="button" class="cp" aria-pressed="false">FR</button>' +
        '<button type="button" class="cp active" aria-pressed="true">RL</button><button type="button" class="cp" aria-pressed="false">RR</button></div>',
    );
    expect(html).toMatch(/<label for="([^"]+)">Gas \/ IFP \(psi\)<\/label><div class="number-field"><input id="\1" type="text" inputMode="decimal" role="spinbutton" autoComplete="off" value="150"\/><\/div>/);
    expect(html).toContain('disabled="">Suggest stack</button>');
    expect(t).toContain("|Overlay — target vs suggested vs measured|No curve yet — pick a vehicle + corner.|target|suggested (predicted)|measured|");
    expect(t).toContain("|Dyno import|");
    expect(html).not.toContain("Convergence");
    expect(t).toMatch(/\|Toyota Tacoma · corner RL\|$/);
  });
});
