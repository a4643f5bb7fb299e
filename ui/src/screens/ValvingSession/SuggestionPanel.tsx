import type { Shim, StackSetup, StackSuggestion, WorstRegion } from "../../lib/records";
import {
  forceForDisplay,
  formatNumber,
  paToPsi,
  shimLengthForDisplay,
  velocityForDisplay,
  type Units,
} from "../../lib/units";
import { times } from "./figures";
import { Metric } from "./TargetPanel";

export interface StackSideListProps {
  title: string;
  stack: StackSetup;
  side: "compression" | "rebound";
  units: Units;
}

/** One shim as a line: 2× 2.24in OD · 0.012in · face (in or mm with the unit setting). */
export function shimLine(shim: Shim, units: Units): string {
  const od = shimLengthForDisplay(shim.od_m, units);
  const t = shimLengthForDisplay(shim.thickness_m, units);
  return `${shim.count}× ${formatNumber(od.value, 2)}${od.unit} OD · ${formatNumber(t.value, 3)}${t.unit} · ${shim.role}`;
}

/** The shims of one side of a stack, in stack order. */
export function StackSideList({ title, stack, side, units }: StackSideListProps) {
  const shims = stack[side]?.shims ?? [];
  return (
    <div className="stack-side">
      <div className="stack-side-title">{title}</div>
      {shims.map((shim, i) => (
        <div key={i} className="mono">
          {shimLine(shim, units)}
        </div>
      ))}
    </div>
  );
}

/**
 * "C@10in/s +45": side, velocity and signed miss, in the display units. Shaft
 * velocities are well under 1 m/s, so metric needs two decimals to tell the
 * grid points apart ("C@0.25m/s"); in/s reads in whole numbers.
 */
export function worstRegionText(region: WorstRegion, units: Units): string {
  const v = velocityForDisplay(region.velocity_mps, units);
  const delta = forceForDisplay(region.delta_n, units).value;
  const sign = typeof region.delta_n === "number" && region.delta_n > 0 ? "+" : "";
  const decimals = units === "imperial" ? 0 : 2;
  return `${region.is_compression ? "C" : "R"}@${formatNumber(v.value, decimals)}${v.unit} ${sign}${formatNumber(delta, 0)}`;
}

export interface SuggestionPanelProps {
  suggestion: StackSuggestion;
  units: Units;
}

/** The proposed stack: both sides, gas and bleed, fit and its two worst points. */
export function SuggestionPanel({ suggestion, units }: SuggestionPanelProps) {
  const { stack } = suggestion;
  const rms = forceForDisplay(suggestion.rms_n, units);
  const worst = (suggestion.worst_regions ?? []).slice(0, 2);
  return (
    <div className="panel suggestion-panel">
      <div className="spread panel-head">
        <h2>Suggested stack (buildable)</h2>
        <span className="hint">{`fit rms ${formatNumber(rms.value, 0)} ${rms.unit}`}</span>
      </div>
      <div className="stack-sides">
        <StackSideList title="Compression" stack={stack} side="compression" units={units} />
        <StackSideList title="Rebound" stack={stack} side="rebound" units={units} />
      </div>
      <div className="session-metrics stack-figures">
        {/* Gas in psi and bleed in mm² under both unit settings. */}
        <Metric value={formatNumber(paToPsi(stack.gas_pressure_pa), 0)} caption="gas psi" />
        <Metric value={formatNumber(times(stack.bleed_area_m2, 1e6), 2)} caption="bleed mm²" />
      </div>
      {worst.length > 0 && (
        <div className="hint worst-fit">{"Worst fit: " + worst.map((r) => worstRegionText(r, units)).join(", ")}</div>
      )}
    </div>
  );
}
