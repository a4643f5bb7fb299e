// The page's one number input. It reports every change at once, yet never writes
// over what the user is typing: from the first key the box keeps the text as typed,
// key by key, whatever value comes back (a round trip through other units may round
// a half the other way, a count of 0 stores 1). Leaving the field, or a change of the
// value from elsewhere while nothing is being typed, shows the value as the field
// rounds it. What an emptied field gives is the caller's: 0 for most fields, null
// where a field may be empty (a vehicle's year).
//
// A number is taken whole or not at all. While the text is no finite number the value
// in effect is the one the field held before the typing began: the key that makes the
// text unreadable takes back what its readable prefix reported ("1150" of "1150,5").
// The text and its mark stay, also once the field is left, until the text is mended or
// emptied, and the form the field is in refuses its actions meanwhile (numberForm.tsx). While
// such a refusal names the field, the field tells why just under itself, inside its own box so
// that whatever brings the field into view brings the reason too, and points at it beside any
// description of its own (`aria-describedby`); mended or emptied, the reason goes with the text.
//
// The box is a text box that says it is a spin button: a number box's value is "" for a
// text it cannot read, so the tuner's "1150,5" could be neither kept nor named.

import { useEffect, useId, useRef, useState, useSyncExternalStore, type InputHTMLAttributes, type KeyboardEvent, type RefObject } from "react";
import { roundTo } from "../lib/units";
import { notNumberText, useFormFields, type FormFields } from "./numberForm";

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "defaultValue" | "onChange" | "onInput" | "type" | "step">;

interface Shown extends InputProps {
  /** The value as shown (already converted); null shows an empty field. */
  value: number | null;
  /** The rounding of the shown value, to which the field rounds it when showing it; none for whole counts. */
  decimals?: number;
  /** The text of a shown value; plain digits by default. */
  format?: (value: number) => string;
  /** What the arrow keys add or take away; 1 unless named. */
  step?: number;
}

/**
 * What the field reports: the number typed, or `emptied` for an emptied box. The key that makes the
 * text unreadable reports the value the field was given before the typing began, null included where
 * the caller gave null (a spring rate kept as stored).
 */
export type NumberFieldProps = Shown &
  (
    | {
        /** What an emptied field gives: 0 unless named. */
        emptied?: number;
        onValue: (typed: number) => void;
      }
    | { emptied: null; onValue: (typed: number | null) => void }
  );

/** A whole decimal number, with a sign and an exponent if need be; "24." and ".5" read as 24 and 0.5. */
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

/**
 * What a box holding `text` gives: its number, `emptied` for an empty box, and undefined for a text
 * that is no finite number ("1150,5", "12..5", "1e400", "-"), which is not guessed at.
 */
export function readNumber<E extends number | null>(text: string, emptied: E): number | E | undefined {
  const t = text.trim();
  if (t === "") return emptied;
  if (!DECIMAL.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

/** The text of a value as the field shows it: rounded to `decimals`, through `format`. */
function show(value: number | null, { decimals, format = String }: Pick<Shown, "decimals" | "format"> = {}): string {
  if (value === null || !Number.isFinite(value)) return "";
  return format(decimals === undefined ? value : roundTo(value, decimals));
}

/**
 * What the field shows: the text typed, exactly, while it is being typed into or holds a text that
 * is no number (`typed` is null before the first key and once a readable text is left), else the
 * value as it rounds it.
 */
export function fieldText(
  typed: string | null,
  value: number | null,
  options: Pick<Shown, "decimals" | "format"> = {},
): string {
  return typed ?? show(value, options);
}

/** The decimals of a step or a typed value, so that an arrow key's sum carries no binary remainder. */
const places = (n: number) => {
  const [, fraction = "", exponent = "0"] = /^[^.e]*(?:\.(\d*))?(?:e([+-]?\d+))?$/i.exec(String(n)) ?? [];
  return Math.max(0, fraction.length - Number(exponent));
};

const NO_FORM = () => () => {};

/** Whether a refusal of `form` names the field `box`. */
function useNamed(form: FormFields | null, box: RefObject<HTMLInputElement | null>): boolean {
  const named = () => form?.isNamed(box.current) ?? false;
  return useSyncExternalStore(form?.subscribe ?? NO_FORM, named, named);
}

export function NumberField(props: NumberFieldProps) {
  const { value, onValue, emptied = 0, decimals, format, step = 1, onBlur, onKeyDown, "aria-describedby": describedBy, ...rest } = props;
  const report = onValue as (typed: number | null) => void;
  // The text typed since the field last showed its value; null while it shows it.
  const [typed, setTyped] = useState<string | null>(null);
  // The value in effect when the typing began, and whether a readable prefix has reported another since.
  const before = useRef<number | null>(null);
  const prefixReported = useRef(false);
  const box = useRef<HTMLInputElement>(null);
  const shown = fieldText(typed, value, { decimals, format });
  const unreadable = typed !== null && readNumber(typed, emptied) === undefined;

  const form = useFormFields();
  // Let go only once the text reads again (or the field goes): a key that leaves it unreadable
  // changes the text held, and the field stays named by the refusal that named it.
  useEffect(() => {
    const input = box.current;
    if (!form || !input || !unreadable) return;
    return () => form.hold(input, null);
  }, [form, unreadable]);
  useEffect(() => {
    const input = box.current;
    if (form && input && unreadable && typed !== null) form.hold(input, typed);
  }, [form, unreadable, typed]);
  const reasonId = useId();
  const reason = useNamed(form, box) && unreadable && typed !== null ? notNumberText(typed) : null;
  const described = [describedBy, reason === null ? null : reasonId].filter((id) => id).join(" ") || undefined;

  const take = (text: string) => {
    if (text === shown) return;
    if (typed === null) {
      before.current = value;
      prefixReported.current = false;
    }
    setTyped(text);
    const n = readNumber(text, emptied);
    if (n !== undefined) {
      prefixReported.current = true;
      report(n);
    } else if (prefixReported.current) {
      prefixReported.current = false;
      report(before.current);
    }
  };

  // The arrow keys step the value as a number box's do; a text that is no number has none to step.
  const stepBy = (e: KeyboardEvent<HTMLInputElement>) => {
    const up = e.key === "ArrowUp";
    if ((!up && e.key !== "ArrowDown") || e.altKey || e.ctrlKey || e.metaKey) return;
    const from = typed === null ? value : readNumber(typed, null);
    if (from === undefined) return;
    e.preventDefault();
    const start = from ?? 0;
    take(String(roundTo(start + (up ? step : -step), Math.max(places(step), places(start)))));
  };

  return (
    <div className={reason === null ? "number-field" : "number-field told"}>
      <input
        {...rest}
        ref={box}
        type="text"
        inputMode="decimal"
        role="spinbutton"
        autoComplete="off"
        value={shown}
        aria-invalid={unreadable || undefined}
        aria-describedby={described}
        onKeyDown={(e) => {
          stepBy(e);
          onKeyDown?.(e);
        }}
        onBlur={(e) => {
          // Left, a readable text gives way to the value as the field shows it; one that is no number stays.
          if (!unreadable) setTyped(null);
          onBlur?.(e);
        }}
        onChange={(e) => take(e.target.value)}
      />
      {reason === null ? null : (
        <div id={reasonId} className="field-reason">
          {reason}
        </div>
      )}
    </div>
  );
}
