import { Announcement, type Told } from "../../components/Announcement";
import type { CorrectionResult } from "../../lib/records";
import { times, withMark } from "./figures";

export const ON_TARGET_TEXT = "On target across all zones. Stack is dialed.";
export const APPLY_TEXT = "Apply correction → new suggested stack";

export interface CorrectionPanelProps {
  loop: CorrectionResult;
  onApply: () => void;
  /** Why Apply was refused, told beside it; or null. */
  refusal?: Told | null;
}

/** Calibration state and residual, the advice per zone, and the way to the corrected stack. */
export function CorrectionPanel({ loop, onApply, refusal = null }: CorrectionPanelProps) {
  const residual = withMark(times(loop.calibration_relative_residual, 100), 1, "%");
  const advice = loop.advice ?? { findings: [], on_target: false };
  return (
    <div className="panel correction-panel">
      <div className="spread panel-head">
        <h2>Correction</h2>
        <span className="hint">{`calibration: ${loop.calibration_state} · residual ${residual}`}</span>
      </div>
      {advice.on_target ? (
        <div className="on-target">{ON_TARGET_TEXT}</div>
      ) : (
        (advice.findings ?? []).map((f, i) => (
          <div key={i} className={`advice ${f.direction}`}>
            {f.recommendation}
          </div>
        ))
      )}
      <button type="button" className="btn apply-correction" onClick={onApply}>
        {APPLY_TEXT}
      </button>
      <Announcement message={refusal} className="error-line apply-refusal" />
    </div>
  );
}
