import { SPRING_FIT_TEXT } from "../../lib/defaults";
import type { CornerTarget, SpringFit } from "../../lib/records";
import { formatNumber, mToIn, rateForDisplay, type Units } from "../../lib/units";
import { withMark } from "./figures";

export interface TargetPanelProps {
  target: CornerTarget;
  units: Units;
}

const FIT_CLASS: Record<SpringFit, string> = { Ok: "", TooSoft: "flag-toosoft", TooStiff: "flag-toostiff" };

export function Metric({ value, caption }: { value: string; caption: string }) {
  return (
    <div className="metric">
      <div className="v">{value}</div>
      <div className="k">{caption}</div>
    </div>
  );
}

/** The corner's ride figures and the spring-fit line. */
export function TargetPanel({ target, units }: TargetPanelProps) {
  const rate = rateForDisplay(target.wheel_rate_n_per_m, units);
  const fitClass = FIT_CLASS[target.spring_fit] ?? "";
  return (
    <div className="panel target-panel">
      <h2>Target — corner</h2>
      <div className="session-metrics">
        <Metric value={formatNumber(target.sprung_kg, 0)} caption="sprung kg" />
        <Metric value={formatNumber(rate.value, 0)} caption={`wheel rate ${rate.unit}`} />
        <Metric value={formatNumber(target.natural_freq_hz, 2)} caption="ride freq Hz" />
        {/* Sag and ride height stay in inches under both settings. */}
        <Metric value={withMark(mToIn(target.static_shock_sag_m), 2, "″")} caption="static sag" />
        <Metric value={withMark(mToIn(target.ride_height_m), 1, "″")} caption="ride height" />
        <Metric value={formatNumber(target.shaft_damping_comp, 0)} caption="shaft C comp" />
        <Metric value={formatNumber(target.shaft_damping_rebound, 0)} caption="shaft C reb" />
      </div>
      <div className={fitClass ? `spring-fit ${fitClass}` : "spring-fit"}>{SPRING_FIT_TEXT[target.spring_fit] ?? ""}</div>
    </div>
  );
}
