import { useEffect, useId, useRef, useState } from "react";
import { useStore } from "zustand";
import { Announcement } from "../../components/Announcement";
import { CurvePlot } from "../../components/CurvePlot";
import { firstControl, useFocusKept, useFocusMove } from "../../components/focus";
import { NumberField } from "../../components/NumberField";
import { NumberForm, useNumberForm } from "../../components/numberForm";
import { VehicleOptions } from "../../components/VehicleOptions";
import { CORNER_SHORT, CORNERS, makeId, vehicleLabel } from "../../lib/defaults";
import { forceForDisplay, formatNumber } from "../../lib/units";
import { usePage, usePageState } from "../../state/PageContext";
import { CorrectionPanel } from "./CorrectionPanel";
import { DynoImportPanel } from "./DynoImportPanel";
import { OverlayLegend } from "./OverlayLegend";
import { createSessionModel } from "./sessionModel";
import { SuggestionPanel } from "./SuggestionPanel";
import { TargetPanel } from "./TargetPanel";
import "./session.css";

/** The main workflow: vehicle and corner → target → suggest → dyno → overlay → correct. */
export function ValvingSession() {
  const { store, api } = usePage();
  const vehicles = usePageState((s) => s.vehicles);
  const selectedVehicleId = usePageState((s) => s.selectedVehicleId);
  const selectedCorner = usePageState((s) => s.selectedCorner);
  const units = usePageState((s) => s.units);
  const selectVehicle = usePageState((s) => s.selectVehicle);
  const selectCorner = usePageState((s) => s.selectCorner);

  // The screen's own state lives as long as the screen is shown.
  const [model] = useState(() =>
    createSessionModel({
      api,
      refreshPistons: () => store.getState().refreshPistons(),
      currentChoice: () => ({ vehicleId: store.getState().selectedVehicleId ?? "", corner: store.getState().selectedCorner }),
      makeRunId: () => makeId("run"),
      makeStackId: () => makeId("stack"),
    }),
  );
  const s = useStore(model);
  const id = useId();
  // The gas field is read by Suggest and by every import; Apply is held with them, so the stack it
  // makes current is never sent beside a gas that was not typed. The trace tool's value is its own form.
  const form = useNumberForm<"suggest" | "import" | "apply">();

  // A failed import is told at the import panel, where it was started; any other failure here,
  // just under the corner pills and the Suggest button, brought into view and announced as it comes.
  const errorHere = s.error !== null && s.failed !== "import";

  // Applied, the correction panel goes: the focus goes on to the import of the next run.
  const moveFocus = useFocusMove();
  const session = useRef<HTMLDivElement>(null);
  const suggestButton = useRef<HTMLButtonElement>(null);
  const suggestDisabled = !s.target || !s.targetCurrent || s.busy;
  useFocusKept(suggestButton, suggestDisabled);
  const applyCorrection = () =>
    form.attempt("apply", () => {
      model.getState().applyCorrection();
      moveFocus(() => firstControl(session.current?.querySelector(".dyno-import-panel, .trace-tool")));
    });

  const vehicleId = selectedVehicleId ?? "";
  useEffect(() => {
    model.getState().choiceChanged({ vehicleId, corner: selectedCorner });
  }, [model, vehicleId, selectedCorner]);

  const vehicle = vehicles.find((v) => v.id === vehicleId);
  const forceUnit = forceForDisplay(0, units).unit;

  const suggestedCurve = s.correction ? s.correction.predicted_before : (s.suggestion?.predicted ?? null);

  return (
    <NumberForm form={form} ref={session} className="session">
      <div className="spread session-head">
        <div>
          <h1>Valving Session</h1>
          <div className="sub">Pick vehicle + corner → target → suggest → dyno → overlay → correct. One screen.</div>
        </div>
        <div className="field session-vehicle">
          <label htmlFor={`${id}-vehicle`}>Vehicle</label>
          {/* A long name is cut in the box: the whole chosen name is its title. */}
          <select
            id={`${id}-vehicle`}
            value={vehicleId}
            title={vehicle ? vehicleLabel(vehicle) : undefined}
            onChange={(e) => selectVehicle(e.target.value)}
          >
            <VehicleOptions vehicles={vehicles} />
          </select>
        </div>
      </div>

      {!vehicleId ? (
        <div className="panel hint-panel">Select a vehicle. Create one under Vehicles if the list is empty.</div>
      ) : (
        <>
          <div className="panel spread session-controls">
            <div className="corner-pills" role="group" aria-label="Corner">
              {CORNERS.map((c) => (
                <button
                  key={c}
                  type="button"
                  className={c === selectedCorner ? "cp active" : "cp"}
                  aria-pressed={c === selectedCorner}
                  onClick={() => selectCorner(c)}
                >
                  {CORNER_SHORT[c]}
                </button>
              ))}
            </div>
            <div className="row session-suggest">
              <div className="field inline session-gas">
                <label htmlFor={`${id}-gas`}>Gas / IFP (psi)</label>
                <NumberField id={`${id}-gas`} value={s.gas} onValue={(psi) => model.getState().setGas(psi)} />
              </div>
              <button
                ref={suggestButton}
                type="button"
                className="btn"
                disabled={suggestDisabled}
                onClick={() => form.attempt("suggest", () => void model.getState().suggest())}
              >
                Suggest stack
              </button>
            </div>
          </div>

          <Announcement message={form.refusal("suggest") ?? (errorHere ? s.error : null)} className="panel session-error" />
          {/* The import's failure, announced at its panel, is shown here too. */}
          {s.error && !errorHere ? <div className="panel session-error">{s.error.text}</div> : null}

          {s.target && <TargetPanel target={s.target} units={units} />}

          <div className="panel overlay-panel">
            <h2>Overlay — target vs suggested vs measured</h2>
            <CurvePlot
              units={units}
              layers={[
                { name: "target", curve: s.target?.target_curve ?? null, color: "var(--target)", dashed: true },
                { name: "suggested", curve: suggestedCurve, color: "var(--suggested)" },
                { name: "measured", curve: s.correction?.measured ?? null, color: "var(--measured)" },
              ]}
            />
            <OverlayLegend />
          </div>

          <div className="grid2">
            {s.suggestion && <SuggestionPanel suggestion={s.suggestion} units={units} />}
            <DynoImportPanel
              ready={s.suggestion !== null}
              busy={s.busy}
              grid={s.target?.target_curve?.grid?.points_mps ?? []}
              suggested={s.suggestion?.predicted ?? null}
              failure={s.failed === "import" ? s.error : null}
              refusal={form.refusal("import")}
              onMeasured={(curve) => form.attempt("import", () => void model.getState().importMeasured(curve))}
            />
          </div>

          {s.correction && (
            <CorrectionPanel loop={s.correction} onApply={applyCorrection} refusal={form.refusal("apply")} />
          )}

          {s.convergence.length > 0 && (
            <div className="panel convergence-panel">
              <h2>Convergence</h2>
              <div className="session-metrics">
                {s.convergence.map((entry, i) => (
                  <div key={i} className="metric">
                    <div className="v">{formatNumber(forceForDisplay(entry.rms, units).value, 0)}</div>
                    <div className="k">{`run ${i + 1} rms (${forceUnit})`}</div>
                  </div>
                ))}
              </div>
              <div className="hint">Lower is closer to target. Each run calibrates the piston and re-aims the stack.</div>
            </div>
          )}

          {vehicle && <div className="hint session-foot">{`${vehicleLabel(vehicle)} · corner ${CORNER_SHORT[selectedCorner]}`}</div>}
        </>
      )}
    </NumberForm>
  );
}
