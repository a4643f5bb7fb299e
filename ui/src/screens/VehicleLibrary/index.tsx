// Vehicles: the stored vehicles with edit, clone and delete, and the editor of
// one vehicle with the shock setup of each axle. Lengths in inches, masses in
// kg, spring rates in lbf/in, tire pressures in psi and bypass areas in mm²,
// whatever the page's unit setting.

import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type Ref } from "react";
import { useStore } from "zustand";
import { Announcement, type Told } from "../../components/Announcement";
import { firstControl, nextRowFirstControlOr, removesStored, rowControlOr, useFocusKept, useFocusMove, useFocusOpened } from "../../components/focus";
import { NumberField } from "../../components/NumberField";
import { NumberForm, useNumberForm } from "../../components/numberForm";
import type { UnsprungParts } from "../../lib/defaults";
import type { AxleSplit, Piston, Vehicle } from "../../lib/records";
import { formatNumber, inToM, mToIn } from "../../lib/units";
import { usePage, usePageState } from "../../state/PageContext";
import { createLibraryModel, shownEditor, vehicleName, type LibraryMessage } from "./libraryModel";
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
  const focusOpened = useFocusOpened();
  const list = useRef<HTMLDivElement>(null);
  const editorPanel = useRef<HTMLDivElement>(null);
  const newButton = useRef<HTMLButtonElement>(null);
  /** After the editor closes: the edit button of the vehicle's row, or "+ New vehicle" for one never saved. */
  const focusRowOf = (id: string) =>
    moveFocus(() => rowControlOr(list.current, ".vl-actions .vl-edit", store.getState().vehicles.findIndex((v) => v.id === id), newButton.current));

  /**
   * Opens the editor by `start`; once it shows the vehicle it opened, the focus goes to its first
   * field. The editor's column keeps its place as the list scrolls, so that field is in view.
   * Nothing opens for a vehicle stored per corner: the focus stays at its row with the message.
   */
  const open = useCallback(
    (start: () => void) => {
      const before = model.getState().edited;
      start();
      const opened = model.getState().edited;
      if (opened === null || opened === before) return;
      focusOpened(() => {
        const now = model.getState();
        return now.edited?.id === opened.id && shownEditor(now) ? firstControl(editorPanel.current) : null;
      });
    },
    [model, focusOpened],
  );
  const startNew = useCallback(() => open(model.getState().startNew), [open, model]);
  const onEdit = useCallback((v: Vehicle) => open(() => void model.getState().edit(v)), [open, model]);

  // A clone is listed at the top, above the rows in view: they keep their place on screen, so
  // the row whose clone was pressed stays under the pointer with its message. With the list's
  // top in view, the copy shows there as it comes.
  const cloned = useRef<{ id: string; top: number; listed: readonly Vehicle[] } | null>(null);
  const onClone = useCallback(
    (v: Vehicle) => {
      const listed = store.getState().vehicles;
      const row = rowOf(list.current, listed.indexOf(v));
      const scrolled = row !== null && (scrollingAncestor(row)?.scrollTop ?? 0) > 0;
      cloned.current = scrolled ? { id: v.id, top: row.getBoundingClientRect().top, listed } : null;
      void model
        .getState()
        .clone(v)
        .then(() => {
          if (cloned.current?.listed === store.getState().vehicles) cloned.current = null;
        });
    },
    [model, store],
  );
  useLayoutEffect(() => {
    const kept = cloned.current;
    if (!kept || kept.listed === vehicles) return;
    cloned.current = null;
    const row = rowOf(list.current, vehicles.findIndex((v) => v.id === kept.id));
    const scroller = row && scrollingAncestor(row);
    if (scroller) scroller.scrollTop += row.getBoundingClientRect().top - kept.top;
  }, [vehicles]);

  const onDelete = useCallback(
    (v: Vehicle) => {
      const index = store.getState().vehicles.indexOf(v);
      // The row goes with the stored vehicle: on to the first control of the row that takes
      // its place (its edit), never to another del, so a second Enter deletes nothing more.
      void model
        .getState()
        .remove(v)
        .then(() => moveFocus(() => nextRowFirstControlOr(list.current, "tr.vl-row", index, newButton.current)));
    },
    [model, store, moveFocus],
  );

  return (
    <div className="vehicle-library">
      <div className="spread vl-head">
        <div>
          <h1>Vehicle Library</h1>
          <div className="sub">Full spec entry — mass, use case, per-axle shocks. L/R split evenly.</div>
        </div>
        <button ref={newButton} type="button" className="btn" onClick={startNew}>
          + New vehicle
        </button>
      </div>
      <div className="vl-columns">
        <VehicleList
          panel={list}
          vehicles={vehicles}
          onEdit={onEdit}
          onClone={onClone}
          onDelete={onDelete}
          deleteDisabled={s.saving}
          message={s.message}
        />
        {editor ? (
          <VehicleEditor
            // Another vehicle opened is a new form: a text left in a field of the last one goes with it.
            key={editor.vehicle.id}
            panel={editorPanel}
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

/** The row at `index` of the list inside `panel`, or null. */
function rowOf(panel: Element | null, index: number): HTMLElement | null {
  return index >= 0 ? (panel?.querySelectorAll<HTMLElement>("tr.vl-row")[index] ?? null) : null;
}

/** The nearest box around `el` that scrolls up and down (the page's content area). */
function scrollingAncestor(el: Element): HTMLElement | null {
  for (let box = el.parentElement; box; box = box.parentElement) {
    if (box.scrollHeight > box.clientHeight && /(auto|scroll)/.test(getComputedStyle(box).overflowY)) return box;
  }
  return null;
}

/**
 * What names each row's buttons: the vehicle as its row reads (make, model, year), with its
 * place among the rows that read the same, so that no two rows' buttons share a name.
 */
export function rowNames(vehicles: readonly Vehicle[]): string[] {
  const texts = vehicles.map(vehicleName);
  const same = new Map<string, number>();
  for (const t of texts) same.set(t, (same.get(t) ?? 0) + 1);
  const seen = new Map<string, number>();
  return texts.map((t) => {
    const of = same.get(t) ?? 1;
    if (of === 1) return t;
    const place = (seen.get(t) ?? 0) + 1;
    seen.set(t, place);
    return `${t} (${place} of ${of})`;
  });
}

type RowActions = {
  onEdit: (v: Vehicle) => void;
  onClone: (v: Vehicle) => void;
  onDelete: (v: Vehicle) => void;
  deleteDisabled: boolean;
};

/**
 * The list's panel. It and each of its rows draw again only when what they show changes: not
 * for a key typed in the editor beside them, however many vehicles there are, as long as the
 * actions given are the same functions from one drawing to the next.
 */
export const VehicleList = memo(function VehicleList({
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
  const names = useMemo(() => rowNames(vehicles), [vehicles]);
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
              <VehicleRow
                key={v.id}
                vehicle={v}
                name={names[i]}
                message={message?.row === v.id ? message : null}
                onEdit={onEdit}
                onClone={onClone}
                onDelete={onDelete}
                deleteDisabled={deleteDisabled}
              />
            ))
          )}
        </tbody>
      </table>
    </div>
  );
});

export const VehicleRow = memo(function VehicleRow({
  vehicle: v,
  name,
  message,
  onEdit,
  onClone,
  onDelete,
  deleteDisabled,
}: RowActions & { vehicle: Vehicle; name: string; message: LibraryMessage | null }) {
  return (
    <tr className="vl-row">
      <td className="vl-name">
        <b>{v.make === "" ? "—" : v.make}</b> {v.model} {v.year ?? ""}
        <Announcement message={message} className={message?.done ? "warn vl-done" : "vl-error"} />
      </td>
      <td className="vl-actions">
        <button type="button" className="btn ghost vl-small vl-edit" aria-label={`edit ${name}`} onClick={() => onEdit(v)}>
          edit
        </button>
        <button type="button" className="btn ghost vl-small" aria-label={`clone ${name}`} onClick={() => onClone(v)}>
          clone
        </button>
        {/* Deletes the stored vehicle at once: the focus moved after a removal never lands here. */}
        <button
          {...removesStored}
          type="button"
          className="btn ghost vl-small"
          aria-label={`delete ${name}`}
          disabled={deleteDisabled}
          onClick={() => onDelete(v)}
        >
          del
        </button>
      </td>
    </tr>
  );
});

export type EditorProps = {
  /** The editor's panel, where the screen finds its first field. */
  panel?: Ref<HTMLDivElement>;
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

export function VehicleEditor({ panel, ...p }: EditorProps) {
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
    <NumberForm ref={panel} form={form} className="panel vl-editor">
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
