import { useState } from "react";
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
  onMeasured: (curve: DampingCurve) => void;
}

export const PASTE_PLACEHOLDER = ["1, 120, 180", "3, 260, 420", "10, 700, 1150", "..."].join("\n");

/** Brings in the measured curve: pasted rows, a trace from a picture, or a simulated run. */
export function DynoImportPanel({ ready, busy, grid, suggested, onMeasured }: DynoImportPanelProps) {
  const [text, setText] = useState("");
  const [tracing, setTracing] = useState(false);

  if (tracing) {
    return (
      <GraphTraceTool
        grid={grid}
        onCancel={() => setTracing(false)}
        onCurve={(curve) => {
          // A curve built while a call runs stays in the tool; the user can build again after.
          if (!ready || busy) return;
          setTracing(false);
          onMeasured(curve);
        }}
      />
    );
  }

  const importPasted = () => {
    // Fewer than two usable lines: nothing happens, without a message.
    const curve = parsePastedCurve(text, grid);
    if (curve) onMeasured(curve);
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
        placeholder={PASTE_PLACEHOLDER}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="row">
        <button type="button" className="btn" disabled={!ready || busy || text.trim() === ""} onClick={importPasted}>
          Import &amp; correct
        </button>
        <button type="button" className="btn ghost" disabled={!ready || busy} onClick={() => setTracing(true)}>
          Trace from image…
        </button>
        <button type="button" className="btn ghost" disabled={!ready || busy || !suggested} onClick={simulate}>
          Simulate run (demo)
        </button>
      </div>
    </div>
  );
}
