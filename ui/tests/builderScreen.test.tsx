import { describe, expect, it } from "vitest";
import { StackBuilder } from "../src/screens/StackBuilder";
import { renderInPage, testPage, type PageStart } from "./pageFixture";
import { PISTON } from "./pistonFixture";

function render(start: PageStart): string {
  return renderInPage(<StackBuilder />, testPage({ ...start, ready: true }));
}

const inputValues = (html: string) => [...html.matchAll(/<input[^>]* value="([^"]*)"/g)].map((m) => m[1]);

describe("Stack Builder screen", () => {
  it("shows only No pistons. while no piston is stored", () => {
    expect(render({ pistons: [] })).toBe('<div class="loading">No pistons.</div>');
  });

  it("starts from the first piston's starting stack with the empty plot", () => {
    const other = { ...PISTON, id: "fox-3.0", name: "Fox 3.0", bore_m: 0.0762 };
    const html = render({ pistons: [PISTON, other] });
    expect(html).toContain("<h1>Stack Builder</h1>");
    expect(html).toContain("Edit a stack and watch the forward-model curve update live.");
    expect(html).toContain('<option value="king-2.5" selected="">King 2.5</option><option value="fox-3.0">Fox 3.0</option>');
    expect(html).toContain("No curve yet — pick a vehicle + corner.");
    expect([...html.matchAll(/<h2>([^<]*)<\/h2>/g)].map((m) => m[1])).toEqual(["compression", "rebound"]);
    expect(html.match(/>\+ shim</g)).toHaveLength(2);
    // Two lines per side: OD, thk, ID, ×, then gas, bleed, crossover.
    expect(inputValues(html)).toEqual([
      "2.425", "0.012", "0.5", "2",
      "1.575", "0.012", "0.5", "1",
      "2.425", "0.015", "0.5", "2",
      "1.575", "0.015", "0.5", "1",
      "150", "0.4", "0",
    ]);
    expect(html).toContain("<label>Gas / IFP (psi)</label>");
    expect(html).toContain("<label>Bleed area (mm²)</label>");
    expect(html).toContain("<label>Crossover gap (mm)</label>");
  });

  it.each([
    ["imperial", "in", ["2.425", "0.012", "0.5"]],
    ["metric", "mm", ["61.595", "0.305", "12.7"]],
  ] as const)("puts %s shim sizes under headers in %s, thickness before the hole", (units, unit, first) => {
    const html = render({ pistons: [PISTON], units });
    expect(html).toContain(
      `<div class="stack-line hint"><div>OD (${unit})</div><div>thk (${unit})</div><div>ID (${unit})</div><div>×</div><div>role</div></div>`,
    );
    expect(inputValues(html).slice(0, 3)).toEqual(first);
    // Gas, bleed and crossover keep their own units whatever the setting.
    expect(inputValues(html).slice(-3)).toEqual(["150", "0.4", "0"]);
  });
});
