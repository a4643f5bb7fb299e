import { useEffect, useId, useRef, useState, type ChangeEvent, type MouseEvent, type ReactNode } from "react";
import { Announcement, told, type Told } from "../../components/Announcement";
import { firstControl, useFocusMove } from "../../components/focus";
import { NumberField } from "../../components/NumberField";
import { NumberForm, useNumberForm } from "../../components/numberForm";
import type { DampingCurve, MaybeNumber } from "../../lib/records";
import {
  buildTracedCurve,
  CANVAS_HEIGHT,
  CANVAS_WIDTH,
  toCanvasPos,
  traceProblem,
  type CanvasPos,
  type TraceRefs,
} from "../../lib/traceMapping";
import { forceForDisplay, velocityForDisplay } from "../../lib/units";
import { usePageState } from "../../state/PageContext";

export interface GraphTraceToolProps {
  /** Velocities in m/s the built curve is sampled on. */
  grid: readonly MaybeNumber[];
  onCurve: (curve: DampingCurve) => void;
  onCancel: () => void;
  /** Why a built curve cannot be imported now (no suggestion, a call running), or empty. */
  blocked?: string;
  /** The import of the built curve refused for a field of the session it reads; or null. */
  refusal?: Told | null;
}

type RefMode = "x1" | "x2" | "y1" | "y2";
type Mode = "idle" | RefMode | "comp" | "reb";

const DOT_RADIUS = 4;
const COLORS = { x: "#4ea1ff", y: "#ffb020", comp: "#3ddc84", reb: "#ff5470" };
const NO_REFS: TraceRefs = { x1: null, x2: null, y1: null, y2: null };

const REF_BUTTONS: ReadonlyArray<[RefMode, string, "x" | "y"]> = [
  ["x1", "X ref 1", "x"],
  ["x2", "X ref 2", "x"],
  ["y1", "Y ref 1", "y"],
  ["y2", "Y ref 2", "y"],
];

function drawDot(ctx: CanvasRenderingContext2D, x: number, y: number, color: string) {
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.arc(x, y, DOT_RADIUS, 0, 2 * Math.PI);
  ctx.fill();
}

/** Reads a curve off a picture of a dyno plot: two references per axis, then clicks along each curve. */
export function GraphTraceTool({ grid, onCurve, onCancel, blocked = "", refusal = null }: GraphTraceToolProps) {
  const units = usePageState((s) => s.units);
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  const [mode, setMode] = useState<Mode>("idle");
  const [refValue, setRefValue] = useState(0);
  const [refs, setRefs] = useState<TraceRefs>(NO_REFS);
  const [comp, setComp] = useState<CanvasPos[]>([]);
  const [reb, setReb] = useState<CanvasPos[]>([]);
  const [message, setMessage] = useState<Told | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const valueField = useId();
  // A click that sets a reference reads "Value for next ref".
  const form = useNumberForm<"ref">();

  // Opened, and again once the picture replaces the loading view (whose button goes), the focus
  // goes to the first control of what the tool shows under its title.
  const moveFocus = useFocusMove();
  const body = useRef<HTMLDivElement>(null);
  useEffect(() => moveFocus(() => firstControl(body.current)), [moveFocus, image]);

  // A message goes once what it asks for holds: enough points, the references set, the session free.
  if (message && message.text !== (traceProblem(refs, comp, reb) ?? blocked)) setMessage(null);

  const velocityUnit = velocityForDisplay(0, units).unit;
  const forceUnit = forceForDisplay(0, units).unit;

  useEffect(() => {
    const ctx = canvasRef.current?.getContext("2d");
    if (!ctx || !image) return;
    ctx.clearRect(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
    ctx.drawImage(image, 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
    for (const r of [refs.x1, refs.x2]) if (r) drawDot(ctx, r.px, r.py, COLORS.x);
    for (const r of [refs.y1, refs.y2]) if (r) drawDot(ctx, r.px, r.py, COLORS.y);
    for (const p of comp) drawDot(ctx, p.x, p.y, COLORS.comp);
    for (const p of reb) drawDot(ctx, p.x, p.y, COLORS.reb);
  }, [image, refs, comp, reb]);

  const chooseFile = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    if (!file) return;
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      setImage(img);
    };
    // Not a picture: stay on the loading view, without a message.
    img.onerror = () => URL.revokeObjectURL(url);
    img.src = url;
  };

  const clickCanvas = (e: MouseEvent<HTMLCanvasElement>) => {
    const canvas = canvasRef.current;
    if (!canvas || !image || mode === "idle") return;
    // The drawing area is the content box, inside the canvas's border.
    const box = canvas.getBoundingClientRect();
    const pos = toCanvasPos(e.clientX, e.clientY, {
      left: box.left + canvas.clientLeft,
      top: box.top + canvas.clientTop,
      width: canvas.clientWidth || box.width,
      height: canvas.clientHeight || box.height,
    });
    if (mode === "comp") setComp((pts) => [...pts, pos]);
    else if (mode === "reb") setReb((pts) => [...pts, pos]);
    else
      form.attempt("ref", () => {
        setRefs((r) => ({ ...r, [mode]: { px: pos.x, py: pos.y, val: refValue } }));
        setMode("idle");
      });
  };

  const build = () => {
    const result = buildTracedCurve(refs, comp, reb, grid, units);
    if (!result.curve) setMessage(told(result.message));
    else if (blocked) setMessage(told(blocked));
    else onCurve(result.curve);
  };

  const modeButton = (m: Mode, label: ReactNode) => (
    <button
      key={m}
      type="button"
      className={mode === m ? "btn" : "btn ghost"}
      aria-pressed={mode === m}
      onClick={() => setMode(m)}
    >
      {label}
    </button>
  );

  const hint =
    mode === "idle"
      ? "Pick a calibration or trace mode, then click on the image."
      : mode === "comp"
        ? "Click along the compression curve."
        : mode === "reb"
          ? "Click along the rebound curve."
          : `Enter the ${mode.startsWith("x") ? velocityUnit : forceUnit} value above, then click that point on the axis.`;

  return (
    <NumberForm form={form} className="panel trace-tool">
      <div className="spread panel-head">
        <h2>Trace from graph image</h2>
        <button type="button" className="btn ghost" onClick={onCancel}>
          close
        </button>
      </div>
      {!image ? (
        <div ref={body}>
          <button type="button" className="btn" onClick={() => fileRef.current?.click()}>
            Choose image…
          </button>
          {/* Reached through the button above, so it is neither a stop of Tab nor a second control of its own. */}
          <input
            ref={fileRef}
            className="trace-file"
            type="file"
            accept="image/*"
            tabIndex={-1}
            aria-hidden="true"
            onChange={chooseFile}
          />
        </div>
      ) : (
        <>
          <div ref={body} className="row trace-row">
            <div className="field trace-value">
              <label htmlFor={valueField}>Value for next ref</label>
              <NumberField id={valueField} value={refValue} onValue={setRefValue} />
            </div>
            {/* The mark of a set reference has its room in every button, set or not, so no button
                grows or moves under the pointer when one is set. */}
            {REF_BUTTONS.map(([m, label, axis]) =>
              modeButton(
                m,
                <>
                  <span className="trace-mark">{refs[m] ? "✓ " : ""}</span>
                  {`${label} (${axis === "x" ? velocityUnit : forceUnit})`}
                </>,
              ),
            )}
          </div>
          <div className="row trace-row">
            {modeButton("comp", `Trace compression (${comp.length})`)}
            {modeButton("reb", `Trace rebound (${reb.length})`)}
            <button type="button" className="btn ghost" onClick={() => setComp((pts) => pts.slice(0, -1))}>
              undo comp
            </button>
            <button type="button" className="btn ghost" onClick={() => setReb((pts) => pts.slice(0, -1))}>
              undo reb
            </button>
          </div>
          <div className="hint trace-hint">{hint}</div>
          <canvas
            ref={canvasRef}
            className="trace-canvas"
            width={CANVAS_WIDTH}
            height={CANVAS_HEIGHT}
            onClick={clickCanvas}
          />
          <Announcement message={form.refusal("ref") ?? refusal ?? message} className="trace-message" />
          <button type="button" className="btn" onClick={build}>
            {"Build curve → import & correct"}
          </button>
        </>
      )}
    </NumberForm>
  );
}
