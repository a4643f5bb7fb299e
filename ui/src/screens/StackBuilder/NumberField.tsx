// A number input that reports every change at once yet keeps what the user is
// typing: the stored value is shown rounded, and a half-typed text such as "0."
// or "2.4251" is not overwritten while it still reads as the value shown.

import { useState } from "react";

export interface NumberFieldProps {
  /** The value as shown (already converted and rounded). */
  value: number;
  /** Called with the typed number on every change; a cleared field gives 0. */
  onValue: (typed: number) => void;
  /** The rounding of the shown value; none for whole counts. */
  decimals?: number;
  step?: number;
  ariaLabel?: string;
}

function parse(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

function show(value: number): string {
  return Number.isFinite(value) ? String(value) : "";
}

function shownAs(text: string, decimals: number | undefined): number {
  const n = parse(text);
  if (decimals === undefined) return n;
  const f = 10 ** decimals;
  return Math.round(n * f) / f;
}

export function NumberField({ value, onValue, decimals, step, ariaLabel }: NumberFieldProps) {
  const [text, setText] = useState(() => show(value));
  // Whenever the text no longer reads as the stored value (an edit elsewhere, a count raised to 1,
  // a unit switch), show the value; a text that still reads as it is left as typed.
  if (!Object.is(shownAs(text, decimals), value) && text !== show(value)) setText(show(value));
  return (
    <input
      type="number"
      step={step}
      aria-label={ariaLabel}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onValue(parse(e.target.value));
      }}
    />
  );
}
