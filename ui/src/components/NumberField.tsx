// A number input that reports every change at once yet keeps what the user is
// typing: the stored value is shown rounded, and a half-typed text such as "0."
// or "2.4251" is not overwritten while it still reads as the value shown.

import { useRef, useState } from "react";
import { roundTo } from "../lib/units";

export interface NumberFieldProps {
  /** The value as shown (already converted and rounded). */
  value: number;
  /** Called with the typed number on every change; a cleared field gives 0. */
  onValue: (typed: number) => void;
  /** The rounding of the shown value; none for whole counts. */
  decimals?: number;
  step?: number;
  ariaLabel?: string;
  id?: string;
}

/** The number typed; an emptied field, or text that is not a finite number, counts as 0. */
function typedNumberOrZero(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

function show(value: number): string {
  return Number.isFinite(value) ? String(value) : "";
}

function shownAs(text: string, decimals: number | undefined): number {
  const n = typedNumberOrZero(text);
  return decimals === undefined ? n : roundTo(n, decimals);
}

/**
 * What the field shows for a stored value: the text as typed while it still reads as that value
 * (rounded like it), else the value itself, e.g. after an edit elsewhere, a count raised to 1 or a
 * unit switch. A field the user has just emptied stays empty while it has focus, even when empty
 * stores something else (a count of 1), so the next digit typed is the whole number.
 */
export function fieldText(typed: string, value: number, decimals?: number, focused = false): string {
  if (focused && typed.trim() === "") return typed;
  return Object.is(shownAs(typed, decimals), value) ? typed : show(value);
}

export function NumberField({ value, onValue, decimals, step, ariaLabel, id }: NumberFieldProps) {
  const [text, setText] = useState(() => show(value));
  // Focus alone draws nothing anew: only leaving an emptied field changes what it shows.
  const focused = useRef(false);
  const wanted = fieldText(text, value, decimals, focused.current);
  if (wanted !== text) setText(wanted);
  return (
    <input
      id={id}
      type="number"
      step={step}
      aria-label={ariaLabel}
      value={text}
      onFocus={() => {
        focused.current = true;
      }}
      onBlur={() => {
        focused.current = false;
        // Leaving the field shows what it stores.
        const stored = fieldText(text, value, decimals);
        if (stored !== text) setText(stored);
      }}
      onChange={(e) => {
        setText(e.target.value);
        onValue(typedNumberOrZero(e.target.value));
      }}
    />
  );
}
