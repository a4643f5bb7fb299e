// Vehicles: the stored vehicles with edit, clone and delete, and the editor of
// one vehicle with the shock setup of each axle. Lengths in inches, masses in
// kg, spring rates in lbf/in, tire pressures in psi and bypass areas in mm²,
// whatever the page's unit setting.

import { useState } from "react";
import { newVehicle, type UnsprungParts } from "../../lib/defaults";
import { createGenerations } from "../../lib/generations";
import type { AxleSplit, Piston, Vehicle } from "../../lib/records";
import { formatNumber, inToM, mToIn } from "../../lib/units";
import { usePage, usePageState } from "../../state/PageContext";
import { cloneVehicle, deleteVehicle, readAxleForms, saveVehicleWithShocks, type Outcome } from "./actions";
import { NumberInput, orZero } from "./NumberInput";
import { AddedLoadEditor, AxleShockForm, ESTIMATOR_START, Field, UnsprungEstimator, UseCaseEditor } from "./parts";
import { startShockForm, type ShockForm } from "./shockForm";

const inches = (m: number) => Math.round(mToIn(m));

export const PER_CORNER_MESSAGE = "This vehicle's masses are stored per corner; the editor sets axle masses only.";

/** The editor works on axle masses; a vehicle stored with per-corner masses opens no editor. */
export function editsMasses(v: Vehicle): boolean {
  return "AxleSplit" in v.mass;
}

export function VehicleLibrary() {
  const { api } = usePage();
  const vehicles = usePageState((s) => s.vehicles);
  const pistons = usePageState((s) => s.pistons);
  const refreshVehicles = usePageState((s) => s.refreshVehicles);
  const selectVehicle = usePageState((s) => s.selectVehicle);

  const [edited, setEdited] = useState<Vehicle | null>(null);
  const [front, setFront] = useState<ShockForm | null>(null);
  const [rear, setRear] = useState<ShockForm | null>(null);
  const [estimatorOpen, setEstimatorOpen] = useState(false);
  const [parts, setParts] = useState<UnsprungParts>(ESTIMATOR_START);
  const [message, setMessage] = useState("");
  // A save runs: Save and del wait for it, so no second run starts beside it.
  const [saving, setSaving] = useState(false);
  // Each opening of the editor is a generation; answers meant for an earlier one are dropped.
  const [openings] = useState(createGenerations);

  const defaultPistonId = pistons[0]?.id ?? "";

  const closeEditor = () => {
    openings.next();
    setEdited(null);
    setEstimatorOpen(false);
    setParts(ESTIMATOR_START);
  };

  const report = (outcome: Outcome) => setMessage(outcome.ok ? "" : outcome.message);

  const startNew = () => {
    openings.next();
    setMessage("");
    setEdited(newVehicle());
    setFront(startShockForm(defaultPistonId));
    setRear(startShockForm(defaultPistonId));
  };

  const edit = async (v: Vehicle) => {
    // The editor sets axle masses only: a vehicle stored per corner is not opened.
    if (!editsMasses(v)) {
      setMessage(PER_CORNER_MESSAGE);
      return;
    }
    const mine = openings.next();
    setMessage("");
    setEdited(structuredClone(v));
    // The editor waits for this vehicle's own setups instead of showing the last ones.
    setFront(null);
    setRear(null);
    const opened = await readAxleForms(api, v.id, defaultPistonId);
    if (!openings.isNewest(mine)) return;
    if (!opened.ok) {
      setMessage(opened.message);
      closeEditor();
      return;
    }
    setFront(opened.front);
    setRear(opened.rear);
  };

  const save = async () => {
    if (!edited || !front || !rear || saving) return;
    const mine = openings.newest();
    setMessage("");
    setSaving(true);
    try {
      const outcome = await saveVehicleWithShocks(api, refreshVehicles, edited, front, rear, pistons);
      report(outcome);
      if (!outcome.ok) return;
      selectVehicle(edited.id);
      if (openings.isNewest(mine)) closeEditor();
    } finally {
      setSaving(false);
    }
  };

  const clone = async (v: Vehicle) => {
    setMessage("");
    report(await cloneVehicle(api, refreshVehicles, v));
  };

  const remove = async (v: Vehicle) => {
    if (saving) return;
    setMessage("");
    const outcome = await deleteVehicle(api, refreshVehicles, v.id);
    report(outcome);
    // Like every action it stops at a failing step: a failed list refresh leaves the editor open.
    if (outcome.ok && edited?.id === v.id) closeEditor();
  };

  const editorShown = edited !== null && editsMasses(edited) && front !== null && rear !== null;

  return (
    <div className="vehicle-library">
      <div className="spread vl-head">
        <div>
          <h1>Vehicle Library</h1>
          <div className="sub">Full spec entry — mass, use case, per-axle shocks. L/R split evenly.</div>
        </div>
        <button type="button" className="btn" onClick={startNew}>
          + New vehicle
        </button>
      </div>
      {message ? <div className="vl-error">{message}</div> : null}
      <div className="vl-columns">
        <VehicleList
          vehicles={vehicles}
          onEdit={(v) => void edit(v)}
          onClone={(v) => void clone(v)}
          onDelete={(v) => void remove(v)}
          deleteDisabled={saving}
        />
        {editorShown ? (
          <VehicleEditor
            vehicle={edited}
            onVehicle={setEdited}
            front={front}
            rear={rear}
            onFront={setFront}
            onRear={setRear}
            pistons={pistons}
            estimatorOpen={estimatorOpen}
            setEstimatorOpen={setEstimatorOpen}
            parts={parts}
            setParts={setParts}
            onSave={() => void save()}
            saving={saving}
            onCancel={closeEditor}
          />
        ) : edited ? (
          <div className="panel vl-editor hint">Reading the shock setups…</div>
        ) : null}
      </div>
    </div>
  );
}

export function VehicleList({
  vehicles,
  onEdit,
  onClone,
  onDelete,
  deleteDisabled = false,
}: {
  vehicles: readonly Vehicle[];
  onEdit: (v: Vehicle) => void;
  onClone: (v: Vehicle) => void;
  onDelete: (v: Vehicle) => void;
  deleteDisabled?: boolean;
}) {
  return (
    <div className="panel vl-list">
      <h2>Vehicles ({vehicles.length})</h2>
      <table>
        <tbody>
          {vehicles.length === 0 ? (
            <tr>
              <td>No vehicles yet — create one.</td>
            </tr>
          ) : (
            vehicles.map((v) => (
              <tr key={v.id}>
                <td className="vl-name">
                  <b>{v.make === "" ? "—" : v.make}</b> {v.model} {v.year ?? ""}
                </td>
                <td className="vl-actions">
                  <button type="button" className="btn ghost vl-small" onClick={() => onEdit(v)}>
                    edit
                  </button>
                  <button type="button" className="btn ghost vl-small" onClick={() => onClone(v)}>
                    clone
                  </button>
                  <button type="button" className="btn ghost vl-small" disabled={deleteDisabled} onClick={() => onDelete(v)}>
                    del
                  </button>
                </td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}

export type EditorProps = {
  vehicle: Vehicle;
  onVehicle: (v: Vehicle) => void;
  front: ShockForm;
  rear: ShockForm;
  onFront: (f: ShockForm) => void;
  onRear: (f: ShockForm) => void;
  pistons: readonly Piston[];
  estimatorOpen: boolean;
  setEstimatorOpen: (open: boolean) => void;
  parts: UnsprungParts;
  setParts: (p: UnsprungParts) => void;
  onSave: () => void;
  /** A save runs; Save is disabled until it ends. */
  saving?: boolean;
  onCancel: () => void;
};

export function VehicleEditor(p: EditorProps) {
  const v = p.vehicle;
  const set = (patch: Partial<Vehicle>) => p.onVehicle({ ...v, ...patch });
  const axle = "AxleSplit" in v.mass ? v.mass.AxleSplit : null;
  const setAxle = (patch: Partial<AxleSplit>) => axle && set({ mass: { AxleSplit: { ...axle, ...patch } } });
  const length = (key: "wheelbase_m" | "track_front_m" | "track_rear_m", label: string) => (
    <Field label={label}>
      <NumberInput value={inches(v[key])} onValue={(n) => set({ [key]: inToM(orZero(n)) })} />
    </Field>
  );
  const mass = (key: keyof AxleSplit, label: string) => (
    <Field label={label}>
      <NumberInput value={axle ? axle[key] : null} onValue={(n) => setAxle({ [key]: orZero(n) })} />
    </Field>
  );

  return (
    <div className="panel vl-editor">
      <h2>{(v.make !== "" ? "Edit" : "New") + " vehicle"}</h2>
      <div className="grid3">
        <Field label="Make">
          <input type="text" value={v.make} onChange={(e) => set({ make: e.target.value })} />
        </Field>
        <Field label="Model">
          <input type="text" value={v.model} onChange={(e) => set({ model: e.target.value })} />
        </Field>
        <Field label="Year">
          <NumberInput value={v.year} onValue={(n) => set({ year: n })} />
        </Field>
        {length("wheelbase_m", "Wheelbase (in)")}
        {length("track_front_m", "Track F (in)")}
        {length("track_rear_m", "Track R (in)")}
      </div>

      <h2>Corner mass (kg)</h2>
      {axle && (
        <>
          <div className="grid2">
            {mass("front_axle_kg", "Front axle")}
            {mass("rear_axle_kg", "Rear axle")}
            {mass("front_unsprung_kg", "Front unsprung / corner")}
            {mass("rear_unsprung_kg", "Rear unsprung / corner")}
          </div>
          <UnsprungEstimator
            open={p.estimatorOpen}
            setOpen={p.setEstimatorOpen}
            parts={p.parts}
            setParts={p.setParts}
            onFront={(kg) => setAxle({ front_unsprung_kg: kg })}
            onRear={(kg) => setAxle({ rear_unsprung_kg: kg })}
          />
          <div className="hint vl-sprung">
            {"Sprung/corner ≈ " +
              formatNumber(axle.front_axle_kg / 2 - axle.front_unsprung_kg, 0) +
              " kg front, " +
              formatNumber(axle.rear_axle_kg / 2 - axle.rear_unsprung_kg, 0) +
              " kg rear."}
          </div>
        </>
      )}

      <AddedLoadEditor items={v.added_load} onChange={(added_load) => set({ added_load })} />
      <UseCaseEditor useCase={v.use_case} onChange={(use_case) => set({ use_case })} />
      <AxleShockForm title="Front shocks" form={p.front} pistons={p.pistons} onChange={p.onFront} />
      <AxleShockForm title="Rear shocks" form={p.rear} pistons={p.pistons} onChange={p.onRear} />

      <div className="row vl-buttons">
        <button type="button" className="btn" disabled={p.saving} onClick={p.onSave}>
          Save vehicle
        </button>
        <button type="button" className="btn ghost" onClick={p.onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
