// Vehicles: the stored vehicles with edit, clone and delete, and the editor of
// one vehicle with the shock setup of each axle. Lengths in inches, masses in
// kg, spring rates in lbf/in, tire pressures in psi and bypass areas in mm²,
// whatever the page's unit setting.

import { useRef, useState, type Ref } from "react";
import { useStore } from "zustand";
import { Announcement, type Told } from "../../components/Announcement";
import { nextRowFirstControlOr, removesStored, rowControlOr, useFocusKept, useFocusMove } from "../../components/focus";
import { NumberField } from "../../components/NumberField";
import { NumberForm, useNumberForm } from "../../components/numberForm";
import type { UnsprungParts } from "../../lib/defaults";
import type { AxleSplit, Piston, Vehicle } from "../../lib/records";
import { formatNumber, inToM, mToIn } from "../../lib/units";
import { usePage, usePageState } from "../../state/PageContext";
import { createLibraryModel, shownEditor, type LibraryMessage } from "./libraryModel";
import { AddedLoadEditor, AxleShockForm, Field, UnsprungEstimator, UseCaseEditor } from "./parts";
import type { ShockForm } from "./shockForm";

const inches = (m: number) => Math.round(mToIn(m));

export function VehicleLibrary() {
  const { store, api } = usePage();
  const vehicles = usePageState((s) => s.vehicles);
  const pistons = usePageState((s) => s.pistons);

  // The screen's own state lives as long as the screen is shown.
  const [model] = useState(() =>
    createLibraryModel({
      api,
      refreshVehicles: () => store.getState().refreshVehicles(),
      selectVehicle: (id) => store.getState().selectVehicle(id),
      pistons: () => store.getState().pistons,
    }),
  );
  const s = useStore(model);
  const editor = shownEditor(s);

  // When the editor closes or a row goes, the focus goes on from the list, not to the page's body.
  const moveFocus = useFocusMove();
  const list = useRef<HTMLDivElement>(null);
  const newButton = useRef<HTMLButtonElement>(null);
  /** After the editor closes: the edit button of the vehicle's row, or "+ New vehicle" for one never saved. */
  const focusRowOf = (id: string) =>
    moveFocus(() => rowControlOr(list.current, ".vl-actions .vl-edit", store.getState().vehicles.findIndex((v) => v.id === id), newButton.current));

  return (
    <div className="vehicle-library">
      <div className="spread vl-head">
        <div>
          <h1>Vehicle Library</h1>
          <div className="sub">Full spec entry — mass, use case, per-axle shocks. L/R split evenly.</div>
        </div>
        <button ref={newButton} type="button" className="btn" onClick={s.startNew}>
          + New vehicle
        </button>
      </div>
      <div className="vl-columns">
        <VehicleList
          panel={list}
          vehicles={vehicles}
          onEdit={(v) => void s.edit(v)}
          onClone={(v) => void s.clone(v)}
          onDelete={(v) => {
            const index = vehicles.indexOf(v);
            // The row goes with the stored vehicle: on to the first control of the row that takes
            // its place (its edit), never to another del, so a second Enter deletes nothing more.
            void s.remove(v).then(() => moveFocus(() => nextRowFirstControlOr(list.current, "tr.vl-row", index, newButton.current)));
          }}
          deleteDisabled={s.saving}
          message={s.message}
        />
        {editor ? (
          <VehicleEditor
            // Another vehicle opened is a new form: a text left in a field of the last one goes with it.
            key={editor.vehicle.id}
            vehicle={editor.vehicle}
            onVehicle={s.setVehicle}
            front={editor.front}
            rear={editor.rear}
            onFront={s.setFront}
            onRear={s.setRear}
            pistons={pistons}
            estimatorOpen={s.estimatorOpen}
            setEstimatorOpen={s.setEstimatorOpen}
            parts={s.parts}
            setParts={s.setParts}
            onSave={() => {
              const id = editor.vehicle.id;
              void s.save().then(() => {
                if (model.getState().edited === null) focusRowOf(id);
              });
            }}
            saving={s.saving}
            onCancel={() => {
              s.closeEditor();
              focusRowOf(editor.vehicle.id);
            }}
            message={s.message?.row === null ? s.message : null}
          />
        ) : s.edited ? (
          <div className="panel vl-editor hint">Reading the shock setups…</div>
        ) : null}
      </div>
    </div>
  );
}

/**
 * What names each row's buttons: the vehicle as its row reads (make, model, year), with its
 * place among the rows that read the same, so that no two rows' buttons share a name.
 */
export function rowNames(vehicles: readonly Vehicle[]): string[] {
  const texts = vehicles.map((v) => [v.make, v.model, v.year ?? ""].map(String).filter((t) => t.trim() !== "").join(" ") || "unnamed vehicle");
  return texts.map((t, i) => {
    const same = texts.filter((u) => u === t).length;
    return same > 1 ? `${t} (${texts.slice(0, i + 1).filter((u) => u === t).length} of ${same})` : t;
  });
}

export function VehicleList({
  panel,
  vehicles,
  onEdit,
  onClone,
  onDelete,
  deleteDisabled = false,
  message = null,
}: {
  /** The list's panel, where the screen finds the rows' buttons. */
  panel?: Ref<HTMLDivElement>;
  vehicles: readonly Vehicle[];
  onEdit: (v: Vehicle) => void;
  onClone: (v: Vehicle) => void;
  onDelete: (v: Vehicle) => void;
  deleteDisabled?: boolean;
  /** Told in the row it names, beside the buttons that started it. */
  message?: LibraryMessage | null;
}) {
  const names = rowNames(vehicles);
  return (
    <div ref={panel} className="panel vl-list">
      <h2>Vehicles ({vehicles.length})</h2>
      <table>
        <tbody>
          {vehicles.length === 0 ? (
            <tr>
              <td>No vehicles yet — create one.</td>
            </tr>
          ) : (
            vehicles.map((v, i) => (
              <tr key={v.id} className="vl-row">
                <td className="vl-name">
                  <b>{v.make === "" ? "—" : v.make}</b> {v.model} {v.year ?? ""}
                  <Announcement message={message?.row === v.id ? message : null} className="vl-error" />
                </td>
                <td className="vl-actions">
                  <button type="button" className="btn ghost vl-small vl-edit" aria-label={`edit ${names[i]}`} onClick={() => onEdit(v)}>
                    edit
                  </button>
                  <button type="button" className="btn ghost vl-small" aria-label={`clone ${names[i]}`} onClick={() => onClone(v)}>
                    clone
                  </button>
                  {/* Deletes the stored vehicle at once: the focus moved after a removal never lands here. */}
                  <button
                    {...removesStored}
                    type="button"
                    className="btn ghost vl-small"
                    aria-label={`delete ${names[i]}`}
                    disabled={deleteDisabled}
                    onClick={() => onDelete(v)}
                  >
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
  /** What the last save has to tell, told under Save. */
  message?: Told | null;
};

export function VehicleEditor(p: EditorProps) {
  const v = p.vehicle;
  const saveButton = useRef<HTMLButtonElement>(null);
  useFocusKept(saveButton, p.saving === true);
  // Save reads every field of the editor but the estimator's, which is a form of its own.
  const form = useNumberForm<"save">();
  const set = (patch: Partial<Vehicle>) => p.onVehicle({ ...v, ...patch });
  const axle = "AxleSplit" in v.mass ? v.mass.AxleSplit : null;
  const setAxle = (patch: Partial<AxleSplit>) => axle && set({ mass: { AxleSplit: { ...axle, ...patch } } });
  const length = (key: "wheelbase_m" | "track_front_m" | "track_rear_m", label: string) => (
    <Field label={label}>
      {(id) => <NumberField id={id} value={inches(v[key])} onValue={(n) => set({ [key]: inToM(n) })} />}
    </Field>
  );
  const mass = (key: keyof AxleSplit, label: string) => (
    <Field label={label}>
      {(id) => <NumberField id={id} value={axle ? axle[key] : null} onValue={(n) => setAxle({ [key]: n })} />}
    </Field>
  );

  return (
    <NumberForm form={form} className="panel vl-editor">
      <h2>{(v.make !== "" ? "Edit" : "New") + " vehicle"}</h2>
      <div className="grid3">
        <Field label="Make">
          {(id) => <input id={id} type="text" value={v.make} onChange={(e) => set({ make: e.target.value })} />}
        </Field>
        <Field label="Model">
          {(id) => <input id={id} type="text" value={v.model} onChange={(e) => set({ model: e.target.value })} />}
        </Field>
        <Field label="Year">
          {(id) => <NumberField id={id} emptied={null} value={v.year} onValue={(n) => set({ year: n })} />}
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
      <AxleShockForm title="Front shocks" axle="front" form={p.front} pistons={p.pistons} onChange={p.onFront} />
      <AxleShockForm title="Rear shocks" axle="rear" form={p.rear} pistons={p.pistons} onChange={p.onRear} />

      <div className="row vl-buttons">
        <button ref={saveButton} type="button" className="btn" disabled={p.saving} onClick={() => form.attempt("save", p.onSave)}>
          Save vehicle
        </button>
        <button type="button" className="btn ghost" onClick={p.onCancel}>
          Cancel
        </button>
      </div>
      <Announcement message={form.refusal("save") ?? p.message ?? null} className="vl-error" />
    </NumberForm>
  );
}
