// Stack Builder: edit a complete valving for one piston and watch the forward
// model's curve follow every change. Nothing here is stored; the stack lives
// only while the screen is shown.

import { useEffect, useId, useRef, useState } from "react";
import { Announcement, told, type Told } from "../../components/Announcement";
import { CurvePlot, type PlotLayer } from "../../components/CurvePlot";
import { rowControlOr, useFocusMove } from "../../components/focus";
import { NumberField } from "../../components/NumberField";
import { useRowKeys } from "../../components/useRowKeys";
import { defaultStack } from "../../lib/defaults";
import type { DampingCurve, Piston, Shim, ShimRole, StackSetup } from "../../lib/records";
import { usePage, usePageState } from "../../state/PageContext";
import { createPredictionFeed, type PredictionFeed } from "./prediction";
import {
  SHIM_ROLES,
  SIDES,
  addShim,
  bleedShown,
  bleedStored,
  countStored,
  crossoverShown,
  crossoverStored,
  gasShown,
  gasStored,
  removeShim,
  setStackNumber,
  shimSizeShown,
  shimSizeStored,
  shimUnit,
  updateShim,
  type Side,
} from "./stackEdit";

/** The chosen piston, else the first of the list (ordered by name), else none. */
function currentPiston(pistons: readonly Piston[], chosenId: string): Piston | null {
  return pistons.find((p) => p.id === chosenId) ?? pistons[0] ?? null;
}

/**
 * The plotted curve: the prediction of the stack on screen, or, once the newest
 * predict was refused, the last accepted curve drawn dashed and grey as out of date.
 */
export function plotLayer(curve: DampingCurve | null, outOfDate: boolean): PlotLayer {
  return outOfDate
    ? { curve, name: "out of date", color: "var(--muted)", dashed: true }
    : { curve, name: "predicted", color: "var(--suggested)" };
}

export function StackBuilder() {
  const { api } = usePage();
  const pistons = usePageState((s) => s.pistons);
  const units = usePageState((s) => s.units);

  const [chosenId, setChosenId] = useState("");
  const pistonField = useId();
  const piston = currentPiston(pistons, chosenId);
  const [curve, setCurve] = useState<DampingCurve | null>(null);
  // The line telling the back end's refusal of the newest predict; the curve then belongs to an earlier stack.
  const [refusal, setRefusal] = useState<Told | null>(null);

  const [feed] = useState<PredictionFeed>(() =>
    createPredictionFeed(
      api.predict,
      (answer) => {
        setCurve(answer);
        setRefusal(null);
      },
      undefined,
      // A refusal that stands, the same at every key typed, is not read out again.
      (text) => {
        const line = `Not predicted: ${text}`;
        setRefusal((standing) => (standing?.text === line ? standing : told(line)));
      },
    ),
  );
  // An answer that arrives after the screen is left is dropped.
  useEffect(() => () => feed.stop(), [feed]);

  if (!piston) return <div className="loading">No pistons.</div>;

  return (
    <div className="builder">
      <div className="spread builder-head">
        <div>
          <h1>Stack Builder</h1>
          <div className="sub">Edit a stack and watch the forward-model curve update live.</div>
        </div>
        <div className="field builder-piston">
          <label htmlFor={pistonField}>Piston</label>
          {/* A long name is cut in the box: the whole chosen name is its title. */}
          <select id={pistonField} value={piston.id} title={piston.name} onChange={(e) => setChosenId(e.target.value)}>
            {pistons.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </div>
      </div>

      <div className="panel builder-plot">
        {/* Polite: a refusal may change with every key typed, and should not cut the typing short. */}
        <Announcement message={refusal} urgency="polite" className="error-line builder-refusal" />
        <CurvePlot layers={[plotLayer(curve, refusal !== null)]} units={units} />
      </div>

      {/* Keyed by the piston: another piston drops the old stack's edits and starts from its own stack. */}
      <PistonStack key={piston.id} piston={piston} units={units} feed={feed} />
    </div>
  );
}

/** The stack being edited for one piston, from that piston's starting stack. */
function PistonStack({ piston, units, feed }: { piston: Piston; units: string; feed: PredictionFeed }) {
  const [stack, setStack] = useState<StackSetup>(() => defaultStack(piston));
  const id = useId();

  // Every new piston or stack value predicts at once; the unit setting is not a change.
  useEffect(() => {
    feed.request(piston, stack);
  }, [feed, piston, stack]);

  return (
    <>
      <div className="grid2">
        {SIDES.map((side) => (
          <StackSide
            key={side}
            side={side}
            shims={stack[side].shims}
            units={units}
            onAdd={() => setStack(addShim(stack, side, piston))}
            onChange={(index, change) => setStack(updateShim(stack, side, index, change))}
            onRemove={(index) => setStack(removeShim(stack, side, index))}
          />
        ))}
      </div>

      <div className="panel">
        <div className="grid3">
          <div className="field">
            <label htmlFor={`${id}-gas`}>Gas / IFP (psi)</label>
            <NumberField
              id={`${id}-gas`}
              value={gasShown(stack.gas_pressure_pa)}
              decimals={0}
              onValue={(v) => setStack(setStackNumber(stack, "gas_pressure_pa", gasStored(v)))}
            />
          </div>
          <div className="field">
            <label htmlFor={`${id}-bleed`}>Bleed area (mm²)</label>
            <NumberField
              id={`${id}-bleed`}
              step={0.01}
              value={bleedShown(stack.bleed_area_m2)}
              decimals={3}
              onValue={(v) => setStack(setStackNumber(stack, "bleed_area_m2", bleedStored(v)))}
            />
          </div>
          <div className="field">
            <label htmlFor={`${id}-crossover`}>Crossover gap (mm)</label>
            <NumberField
              id={`${id}-crossover`}
              step={0.01}
              value={crossoverShown(stack.crossover_gap_m)}
              decimals={2}
              onValue={(v) => setStack(setStackNumber(stack, "crossover_gap_m", crossoverStored(v)))}
            />
          </div>
        </div>
      </div>
    </>
  );
}

interface StackSideProps {
  side: Side;
  shims: readonly Shim[];
  units: string;
  onAdd: () => void;
  onChange: (index: number, change: Partial<Shim>) => void;
  onRemove: (index: number) => void;
}

function StackSide({ side, shims, units, onAdd, onChange, onRemove }: StackSideProps) {
  const rows = useRowKeys(shims.length);
  const moveFocus = useFocusMove();
  const panel = useRef<HTMLDivElement>(null);
  const add = useRef<HTMLButtonElement>(null);
  const remove = (index: number) => {
    rows.removed(index);
    onRemove(index);
    moveFocus(() => rowControlOr(panel.current, ".stack-remove", index, add.current));
  };
  const unit = shimUnit(units);
  const size = (m: number) => shimSizeShown(m, units);
  const store = (v: number) => shimSizeStored(v, units);
  return (
    <div ref={panel} className={`panel stack-side ${side}`}>
      <div className="spread stack-side-head">
        <h2>{side}</h2>
        <button ref={add} type="button" className="btn ghost" aria-label={`+ shim (${side})`} onClick={onAdd}>
          + shim
        </button>
      </div>
      <div className="stack-line hint">
        <div>{`OD (${unit})`}</div>
        <div>{`thk (${unit})`}</div>
        <div>{`ID (${unit})`}</div>
        <div>×</div>
        <div>role</div>
      </div>
      {shims.map((shim, i) => {
        // Each field is named by its side and row, as the header line above names its column.
        const row = `${side} shim ${i + 1}`;
        return (
          <div className="stack-line" key={rows.keys[i]}>
            <NumberField
              aria-label={`${row} OD`}
              step={0.01}
              decimals={3}
              value={size(shim.od_m)}
              onValue={(v) => onChange(i, { od_m: store(v) })}
            />
            <NumberField
              aria-label={`${row} thk`}
              step={0.001}
              decimals={3}
              value={size(shim.thickness_m)}
              onValue={(v) => onChange(i, { thickness_m: store(v) })}
            />
            <NumberField
              aria-label={`${row} ID`}
              step={0.01}
              decimals={3}
              value={size(shim.id_m)}
              onValue={(v) => onChange(i, { id_m: store(v) })}
            />
            <NumberField aria-label={`${row} count`} value={shim.count} onValue={(v) => onChange(i, { count: countStored(v) })} />
            <div className="stack-role">
              <select aria-label={`${row} role`} value={shim.role} onChange={(e) => onChange(i, { role: e.target.value as ShimRole })}>
                {SHIM_ROLES.map((r) => (
                  <option key={r} value={r}>
                    {r}
                  </option>
                ))}
              </select>
              <button type="button" className="btn ghost stack-remove" aria-label={`remove ${row}`} onClick={() => remove(i)}>
                ✕
              </button>
            </div>
          </div>
        );
      })}
    </div>
  );
}
