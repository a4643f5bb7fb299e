import { useRef, useState } from "react";
import { Announcement, told, type Told } from "../../components/Announcement";
import { useFocusKept, useFocusMove } from "../../components/focus";
import { parsePastedCurve } from "../../lib/dynoInput";
import type { DampingCurve, MaybeNumber } from "../../lib/records";
import { GraphTraceTool } from "./GraphTraceTool";
import { simulatedRun } from "./simulate";

export interface DynoImportPanelProps {
  /** A suggestion exists. */
  ready: boolean;
  busy: boolean;
  /** The target curve's velocities (m/s); empty without a target. */
  grid: readonly MaybeNumber[];
  /** The suggestion's predicted curve, for the demo run. */
  suggested: DampingCurve | null;
  /** The last import's failure, or null. */
  failure?: Told | null;
  /** An import refused before it started, as a field it reads holds no number; or null. Told where it was started. */
  refusal?: Told | null;
  /** Imports `curve`; answers false when the import was refused before it started. */
  onMeasured: (curve: DampingCurve) => boolean | void;
}

export const PASTE_PLACEHOLDER = ["1, 120, 180", "3, 260, 420", "10, 700, 1150", "..."].join("\n");

export const TOO_FEW_ROWS_MESSAGE = "Paste at least two rows of three numbers: velocity_ips, comp_lbf, reb_lbf.";
export const NO_SUGGESTION_MESSAGE = "Suggest a stack first: the curve is imported against it.";
export const BUSY_MESSAGE = "Wait until the running suggest or import has answered, then build again.";

/** Why a measured curve cannot be imported right now, or empty when it can. */
export function importBlocked(ready: boolean, busy: boolean): string {
  return !ready ? NO_SUGGESTION_MESSAGE : busy ? BUSY_MESSAGE : "";
}

/** Brings in the measured curve: pasted rows, a trace from a picture, or a simulated run. */
export function DynoImportPanel({ ready, busy, grid, suggested, failure = null, refusal = null, onMeasured }: DynoImportPanelProps) {
  const [text, setText] = useState("");
  const [tracing, setTracing] = useState(false);
  const [pasteMessage, setPasteMessage] = useState<Told | null>(null);
  // The trace tool closed, the focus goes back to the button that opened it, once that takes
  // input again (after the import a built curve starts).
  const moveFocus = useFocusMove();
  const traceButton = useRef<HTMLButtonElement>(null);
  // The three buttons wait while a call runs, each keeping the focus it had.
  const importButton = useRef<HTMLButtonElement>(null);
  const simulateButton = useRef<HTMLButtonElement>(null);
  const waiting = !ready || busy;
  const importDisabled = waiting || text.trim() === "";
  const simulateDisabled = waiting || !suggested;
  useFocusKept(importButton, importDisabled);
  useFocusKept(traceButton, waiting);
  useFocusKept(simulateButton, simulateDisabled);
  const closeTool = () => {
    setTracing(false);
    moveFocus(() => traceButton.current);
  };

  if (tracing) {
    return (
      <GraphTraceTool
        grid={grid}
        blocked={importBlocked(ready, busy)}
        refusal={refusal}
        onCancel={closeTool}
        onCurve={(curve) => {
          // A curve built while a call runs, or refused, stays in the tool (which says why); the user can build again after.
          if (waiting) return;
          if (onMeasured(curve) !== false) closeTool();
        }}
      />
    );
  }

  const importPasted = () => {
    // Fewer than two usable lines: nothing is imported, and the line under the buttons says why.
    const curve = parsePastedCurve(text, grid);
    if (curve) onMeasured(curve);
    else setPasteMessage(told(TOO_FEW_ROWS_MESSAGE));
  };
  const simulate = () => {
    if (suggested) onMeasured(simulatedRun(suggested));
  };

  return (
    <div className="panel dyno-import-panel">
      <h2>Dyno import</h2>
      <div className="hint dyno-hint">
        Laba7 CSV parser is pending a real export sample. Interim: paste rows
        <span className="mono"> velocity_ips, comp_lbf, reb_lbf</span> (one per line), or simulate a run.
      </div>
      <textarea
        className="mono dyno-paste"
        aria-label="pasted rows: velocity_ips, comp_lbf, reb_lbf"
        placeholder={PASTE_PLACEHOLDER}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setPasteMessage(null);
        }}
      />
      <div className="row">
        <button ref={importButton} type="button" className="btn" disabled={importDisabled} onClick={importPasted}>
          Import &amp; correct
        </button>
        <button ref={traceButton} type="button" className="btn ghost" disabled={waiting} onClick={() => setTracing(true)}>
          Trace from image…
        </button>
        <button ref={simulateButton} type="button" className="btn ghost" disabled={simulateDisabled} onClick={simulate}>
          Simulate run (demo)
        </button>
      </div>
      <Announcement message={pasteMessage} className="error-line paste-message" />
      {/* A refused import, right under the buttons that started it, above the previous run's
          correction (which stays), brought into view wherever the content was scrolled to. */}
      <Announcement message={refusal ?? failure} className="import-failure" />
    </div>
  );
}
