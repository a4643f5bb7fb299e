// A number field over a value held elsewhere. While the user types, the field
// keeps the typed text (so "12." or "0.0" survive a redraw); otherwise it shows
// the value it is given. An emptied field reports null.

import { useState, type InputHTMLAttributes } from "react";

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "type"> & {
  value: number | null;
  onValue: (value: number | null) => void;
  /** How the value is shown while the user is not typing; plain digits by default. */
  format?: (value: number) => string;
};

export function NumberInput({ value, onValue, onBlur, format = String, ...rest }: Props) {
  const [typed, setTyped] = useState<string | null>(null);
  const shown = typed ?? (value === null || !Number.isFinite(value) ? "" : format(value));
  return (
    <input
      {...rest}
      type="number"
      value={shown}
      onChange={(e) => {
        const text = e.target.value;
        setTyped(text);
        const n = text.trim() === "" ? null : Number(text);
        onValue(n === null || Number.isNaN(n) ? null : n);
      }}
      onBlur={(e) => {
        setTyped(null);
        onBlur?.(e);
      }}
    />
  );
}

/** An emptied field stores 0 (the year excepted, which stores null). */
export const orZero = (n: number | null): number => n ?? 0;
