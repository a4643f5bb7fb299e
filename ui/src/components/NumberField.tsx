// The page's one number input. It reports every change at once, yet keeps what
// the user is typing: a half-typed text such as "0." or "2.4251" is not overwritten
// by the value it gives. What an emptied field gives is the caller's: 0 for most
// fields, null where a field may be empty (a vehicle's year).

import { useState, type InputHTMLAttributes } from "react";
import { roundTo } from "../lib/units";

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "defaultValue" | "onChange" | "type">;

interface Shown extends InputProps {
  /** The value as shown (already converted); null shows an empty field. */
  value: number | null;
  /** The rounding of the shown value, by which a typed text still reads as it; none for whole counts. */
  decimals?: number;
  /** The text of a shown value; plain digits by default. */
  format?: (value: number) => string;
  /**
   * The typed text stays as typed until the field is left, whatever value comes back, and leaving
   * shows the value. Without it the typed text stays only while it reads as the value, so a count
   * raised to 1 or a unit switch shows at once, and leaving keeps a text that reads as the value.
   */
  holdTyped?: boolean;
}

export type NumberFieldProps = Shown &
  (
    | {
        /** What an emptied field, or text that is not a finite number, gives: 0 unless named. */
        emptied?: number;
        onValue: (typed: number) => void;
      }
    | { emptied: null; onValue: (typed: number | null) => void }
  );

/** The number a text gives: `emptied` for an empty text or one that is not a finite number. */
function typedNumber<E extends number | null>(text: string, emptied: E): number | E {
  if (text.trim() === "") return emptied;
  const n = Number(text);
  return Number.isFinite(n) ? n : emptied;
}

interface FieldState {
  /** Whether the field has focus. */
  focused?: boolean;
  emptied?: number | null;
}

function show(value: number | null, format: (value: number) => string = String): string {
  return value !== null && Number.isFinite(value) ? format(value) : "";
}

/**
 * What a field that does not hold its typed text shows for a stored value: the text as typed while
 * it still reads as that value (rounded like it), else the value itself, e.g. after an edit
 * elsewhere, a count raised to 1 or a unit switch. A field the user has just emptied stays empty
 * while it has focus, even when empty stores something else (a count of 1), so the next digit
 * typed is the whole number.
 */
export function fieldText(
  typed: string,
  value: number | null,
  { decimals, focused = false, emptied = 0, format }: Pick<Shown, "decimals" | "format"> & FieldState = {},
): string {
  if (focused && typed.trim() === "") return typed;
  const n = typedNumber(typed, emptied);
  const reads = n === null || decimals === undefined ? n : roundTo(n, decimals);
  return Object.is(reads, value) ? typed : show(value, format);
}

export function NumberField(props: NumberFieldProps) {
  const { value, onValue, emptied = 0, decimals, format, holdTyped = false, onFocus, onBlur, ...rest } = props;
  const [text, setText] = useState(() => show(value, format));
  // Focus alone changes nothing shown: only typing, and leaving the field, change the text.
  const [focused, setFocused] = useState(false);
  const [typedSinceFocus, setTypedSinceFocus] = useState(false);
  const settled = (focusedNow: boolean, typedNow: boolean) =>
    holdTyped
      ? typedNow
        ? text
        : show(value, format)
      : fieldText(text, value, { decimals, focused: focusedNow, emptied, format });
  const wanted = settled(focused, typedSinceFocus);
  if (wanted !== text) setText(wanted);
  return (
    <input
      {...rest}
      type="number"
      value={text}
      onFocus={(e) => {
        setFocused(true);
        onFocus?.(e);
      }}
      onBlur={(e) => {
        setFocused(false);
        setTypedSinceFocus(false);
        // Leaving the field shows what it stores.
        const stored = settled(false, false);
        if (stored !== text) setText(stored);
        onBlur?.(e);
      }}
      onChange={(e) => {
        setTypedSinceFocus(true);
        setText(e.target.value);
        (onValue as (typed: number | null) => void)(typedNumber(e.target.value, emptied));
      }}
    />
  );
}
