// The editor's sections: unsprung estimator, added loads, use case and the
// shock form of one axle.

import { useId, useRef, type ReactNode } from "react";
import { Announcement } from "../../components/Announcement";
import { firstControl, rowControlOr, useFocusMove } from "../../components/focus";
import { NumberField } from "../../components/NumberField";
import { NumberForm, useNumberForm } from "../../components/numberForm";
import { useRowKeys } from "../../components/useRowKeys";
import { estimateUnsprung, type UnsprungParts } from "../../lib/defaults";
import type { AddedLoadItem, BypassTube, Piston, UseCase } from "../../lib/records";
import { formatNumber, inToM, mToIn, paToPsi, psiToPa, roundTo } from "../../lib/units";
import { effectiveMotionRatio, newBypassTube, springKindText, type ShockForm } from "./shockForm";

/** A labelled control: `children` makes the control with the id its label names. */
export function Field({ label, children, title }: { label: string; children: (id: string) => ReactNode; title?: string }) {
  const id = useId();
  return (
    <div className="field" title={title}>
      <label htmlFor={id}>{label}</label>
      {children(id)}
    </div>
  );
}

// ---------- unsprung estimator ----------

export const ESTIMATOR_START: UnsprungParts = { wheel: 14, tire: 22, brake: 6, axle: 18, link: 12, spring: 5 };
const PART_KEYS: readonly (keyof UnsprungParts)[] = ["wheel", "tire", "brake", "axle", "link", "spring"];
const HALF_COUNTED = new Set<keyof UnsprungParts>(["link", "spring"]);

export function UnsprungEstimator({
  open,
  setOpen,
  parts,
  setParts,
  onFront,
  onRear,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  parts: UnsprungParts;
  setParts: (parts: UnsprungParts) => void;
  onFront: (kg: number) => void;
  onRear: (kg: number) => void;
}) {
  // Opened, the focus goes to its first part; closed, back to the button that opened it.
  const moveFocus = useFocusMove();
  const opener = useRef<HTMLButtonElement>(null);
  const fields = useRef<HTMLDivElement>(null);
  // "→ front" and "→ rear" read the six parts, and only them.
  const form = useNumberForm<"apply">();
  if (!open) {
    return (
      <button
        ref={opener}
        type="button"
        className="btn ghost vl-estimator-open"
        onClick={() => {
          setOpen(true);
          moveFocus(() => firstControl(fields.current));
        }}
      >
        Guided unsprung estimator…
      </button>
    );
  }
  const estimate = estimateUnsprung(parts);
  return (
    <NumberForm form={form} className="vl-estimator">
      <div className="spread">
        <h2>Unsprung estimator (kg)</h2>
        <button
          type="button"
          className="btn ghost vl-small"
          onClick={() => {
            setOpen(false);
            moveFocus(() => opener.current);
          }}
        >
          close
        </button>
      </div>
      <div ref={fields} className="grid3">
        {PART_KEYS.map((k) => (
          <Field key={k} label={HALF_COUNTED.has(k) ? `${k} (½)` : k}>
            {(id) => <NumberField id={id} value={parts[k]} onValue={(n) => setParts({ ...parts, [k]: n })} />}
          </Field>
        ))}
      </div>
      <div className="spread">
        <div className="metric">
          <div className="v">{formatNumber(estimate, 1)}</div>
          <div className="k">est. unsprung/corner</div>
        </div>
        <div className="row">
          <button type="button" className="btn ghost" onClick={() => form.attempt("apply", () => onFront(estimate))}>
            → front
          </button>
          <button type="button" className="btn ghost" onClick={() => form.attempt("apply", () => onRear(estimate))}>
            → rear
          </button>
        </div>
      </div>
      <Announcement message={form.refusal("apply")} className="vl-error" />
    </NumberForm>
  );
}

// ---------- added load ----------

export function AddedLoadEditor({ items, onChange }: { items: AddedLoadItem[]; onChange: (items: AddedLoadItem[]) => void }) {
  const rows = useRowKeys(items.length);
  const moveFocus = useFocusMove();
  const section = useRef<HTMLDivElement>(null);
  const add = useRef<HTMLButtonElement>(null);
  const set = (i: number, patch: Partial<AddedLoadItem>) => onChange(items.map((it, j) => (j === i ? { ...it, ...patch } : it)));
  const remove = (i: number) => {
    rows.removed(i);
    onChange(items.filter((_, j) => j !== i));
    moveFocus(() => rowControlOr(section.current, ".vl-x", i, add.current));
  };
  return (
    <div ref={section} className="vl-section">
      <div className="spread">
        <h2>Added load (winch, bumper, fuel…)</h2>
        <button
          ref={add}
          type="button"
          className="btn ghost vl-small"
          onClick={() => onChange([...items, { name: "", mass_kg: 0, position_fraction: 0.5, lateral_bias: 0 }])}
        >
          + item
        </button>
      </div>
      {items.length === 0 ? <div className="hint">None. Items distribute onto corners by position + side.</div> : null}
      {items.map((it, i) => {
        // The fields of a line are named by its number, as the lines repeat them.
        const item = `load ${i + 1}`;
        return (
          <div className="vl-load-line" key={rows.keys[i]}>
            <input
              type="text"
              placeholder="name"
              aria-label={`${item} name`}
              value={it.name}
              onChange={(e) => set(i, { name: e.target.value })}
            />
            <NumberField title="kg" aria-label={`${item} kg`} value={it.mass_kg} onValue={(n) => set(i, { mass_kg: n })} />
            <NumberField
              title="0 front .. 1 rear"
              aria-label={`${item} position, 0 front .. 1 rear`}
              step={0.05}
              value={it.position_fraction}
              onValue={(n) => set(i, { position_fraction: n })}
            />
            <NumberField
              title="-1 left .. 1 right"
              aria-label={`${item} side, -1 left .. 1 right`}
              step={0.1}
              value={it.lateral_bias}
              onValue={(n) => set(i, { lateral_bias: n })}
            />
            <button type="button" className="btn ghost vl-x" aria-label={`remove ${item}`} onClick={() => remove(i)}>
              ✕
            </button>
          </div>
        );
      })}
    </div>
  );
}

// ---------- use case ----------

const TERRAIN: readonly { key: keyof UseCase["terrain"]; label: string }[] = [
  { key: "rock_crawl", label: "rock crawl" },
  { key: "technical_trail", label: "technical" },
  { key: "whoops", label: "whoops" },
  { key: "high_speed_desert", label: "desert" },
];

export function UseCaseEditor({ useCase, onChange }: { useCase: UseCase; onChange: (u: UseCase) => void }) {
  const tire = (patch: Partial<UseCase["tire"]>) => onChange({ ...useCase, tire: { ...useCase.tire, ...patch } });
  const psi = (kpa: number) => Math.round(paToPsi(kpa * 1000));
  return (
    <div className="vl-section">
      <h2>Use case</h2>
      <div className="grid2">
        {TERRAIN.map(({ key, label }) => (
          <Field key={key} label={`${label} (${formatNumber(useCase.terrain[key], 1)})`}>
            {(id) => (
              <input
                id={id}
                type="range"
                min={0}
                max={3}
                step={0.1}
                value={useCase.terrain[key]}
                onChange={(e) => onChange({ ...useCase, terrain: { ...useCase.terrain, [key]: Number(e.target.value) } })}
              />
            )}
          </Field>
        ))}
      </div>
      <Field label={`Driving style — trail ←→ race (${formatNumber(useCase.driving_style, 2)})`}>
        {(id) => (
          <input
            id={id}
            type="range"
            min={0}
            max={1}
            step={0.05}
            value={useCase.driving_style}
            onChange={(e) => onChange({ ...useCase, driving_style: Number(e.target.value) })}
          />
        )}
      </Field>
      <div className="grid3">
        <Field label="Tire dia (in)">
          {(id) => (
            <NumberField
              id={id}
              value={mToIn(useCase.tire.diameter_m)}
              format={(inches) => formatNumber(inches, 1)}
              onValue={(n) => tire({ diameter_m: inToM(n) })}
            />
          )}
        </Field>
        <Field label="Tire psi min">
          {(id) => (
            <NumberField
              id={id}
              value={psi(useCase.tire.pressure_kpa_min)}
              onValue={(n) => tire({ pressure_kpa_min: psiToPa(n) / 1000 })}
            />
          )}
        </Field>
        <Field label="Tire psi max">
          {(id) => (
            <NumberField
              id={id}
              value={psi(useCase.tire.pressure_kpa_max)}
              onValue={(n) => tire({ pressure_kpa_max: psiToPa(n) / 1000 })}
            />
          )}
        </Field>
      </div>
    </div>
  );
}

// ---------- shock form of one axle ----------

const areaMm2 = (area_m2: number) => roundTo(area_m2 * 1e6, 2);

export function AxleShockForm({
  title,
  axle,
  form,
  pistons,
  onChange,
}: {
  title: string;
  /** Which axle the form is for; its controls are named by it, as both forms have the same labels. */
  axle: "front" | "rear";
  form: ShockForm;
  pistons: readonly Piston[];
  onChange: (form: ShockForm) => void;
}) {
  const set = (patch: Partial<ShockForm>) => onChange({ ...form, ...patch });
  const tubeRows = useRowKeys(form.bypass.length);
  const moveFocus = useFocusMove();
  const section = useRef<HTMLDivElement>(null);
  const addTube = useRef<HTMLButtonElement>(null);
  const setTube = (i: number, patch: Partial<BypassTube>) =>
    set({ bypass: form.bypass.map((t, j) => (j === i ? { ...t, ...patch } : t)) });
  const removeTube = (i: number) => {
    tubeRows.removed(i);
    set({ bypass: form.bypass.filter((_, j) => j !== i) });
    moveFocus(() => rowControlOr(section.current, ".vl-x", i, addTube.current));
  };
  const keptSpring = form.springLbfIn === null && form.stored ? springKindText(form.stored.spring) : null;
  const counts = form.shocksPerCorner === 1 || form.shocksPerCorner === 2 ? [1, 2] : [1, 2, form.shocksPerCorner];
  return (
    <div ref={section} className="vl-section vl-shock">
      <h2>{title}</h2>
      <div className="grid2">
        <Field label="Piston">
          {(id) => (
            // A long name is cut in the box: the whole chosen name (the first piston's when the
            // form's is not listed, as the box then shows) is its title.
            <select
              id={id}
              aria-label={`${axle} piston`}
              value={form.pistonId}
              title={(pistons.find((p) => p.id === form.pistonId) ?? pistons[0])?.name}
              onChange={(e) => set({ pistonId: e.target.value })}
            >
              {pistons.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label="Spring (lbf/in)">
          {(id) => (
            <NumberField
              id={id}
              aria-label={`${axle} spring (lbf/in)`}
              value={form.springLbfIn}
              placeholder={keptSpring ? `${keptSpring}, kept as stored` : undefined}
              onValue={(n) => set({ springLbfIn: n })}
            />
          )}
        </Field>
        <Field label="Stroke (in)">
          {(id) => (
            <NumberField
              id={id}
              aria-label={`${axle} stroke (in)`}
              value={form.strokeIn}
              onValue={(n) => set({ strokeIn: n })}
            />
          )}
        </Field>
        <Field label="Shocks / corner">
          {(id) => (
            <select
              id={id}
              aria-label={`${axle} shocks / corner`}
              value={String(form.shocksPerCorner)}
              onChange={(e) => set({ shocksPerCorner: Number(e.target.value) })}
            >
              {counts.map((c) => (
                <option key={c} value={String(c)}>
                  {c}
                </option>
              ))}
            </select>
          )}
        </Field>
      </div>
      <Field label="Motion ratio">
        {(id) => (
          <div className="vl-mr">
            <select
              id={id}
              aria-label={`${axle} motion ratio: direct or from angle`}
              value={form.mrMode}
              onChange={(e) => set({ mrMode: e.target.value === "angle" ? "angle" : "direct" })}
            >
              <option value="direct">direct</option>
              <option value="angle">from angle</option>
            </select>
            {form.mrMode === "direct" ? (
              <NumberField
                aria-label={`${axle} motion ratio`}
                step={0.05}
                value={form.motionRatio}
                onValue={(n) => set({ motionRatio: n })}
              />
            ) : (
              <>
                <NumberField
                  step={0.05}
                  title="base wheel/shock geometry"
                  aria-label={`${axle} base wheel/shock geometry`}
                  value={form.geomBase}
                  onValue={(n) => set({ geomBase: n })}
                />
                <NumberField
                  step={1}
                  title="mount angle (deg)"
                  aria-label={`${axle} mount angle (deg)`}
                  value={form.mountAngleDeg}
                  onValue={(n) => set({ mountAngleDeg: n })}
                />
                <span className="hint vl-mr-hint">→ MR {formatNumber(effectiveMotionRatio(form), 2)}</span>
              </>
            )}
          </div>
        )}
      </Field>
      {keptSpring ? <div className="hint">The stored {keptSpring} spring is kept unless a rate is entered.</div> : null}
      <div className="spread vl-tubes-head">
        <span>Bypass tubes ({form.bypass.length})</span>
        <button
          ref={addTube}
          type="button"
          className="btn ghost vl-small"
          aria-label={`+ tube (${axle})`}
          onClick={() => set({ bypass: [...form.bypass, newBypassTube()] })}
        >
          + tube
        </button>
      </div>
      {form.bypass.map((t, i) => {
        const tube = `${axle} tube ${i + 1}`;
        return (
          <div className="vl-tube-line" key={tubeRows.keys[i]}>
            <select
              aria-label={`${tube} side, comp or reb`}
              value={t.on_compression ? "comp" : "reb"}
              onChange={(e) => setTube(i, { on_compression: e.target.value === "comp" })}
            >
              <option value="comp">comp</option>
              <option value="reb">reb</option>
            </select>
            <NumberField
              step={0.5}
              title="area mm²"
              aria-label={`${tube} area mm²`}
              value={areaMm2(t.area_m2)}
              onValue={(n) => setTube(i, { area_m2: n / 1e6 })}
            />
            <NumberField
              step={0.05}
              title="open from (frac)"
              aria-label={`${tube} open from (frac)`}
              value={t.open_from_fraction}
              onValue={(n) => setTube(i, { open_from_fraction: n })}
            />
            <NumberField
              step={0.05}
              title="open to (frac)"
              aria-label={`${tube} open to (frac)`}
              value={t.open_to_fraction}
              onValue={(n) => setTube(i, { open_to_fraction: n })}
            />
            <button type="button" className="btn ghost vl-x" aria-label={`remove ${tube}`} onClick={() => removeTube(i)}>
              ✕
            </button>
          </div>
        );
      })}
    </div>
  );
}
