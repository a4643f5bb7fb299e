// The page's one number input. It reports every change at once, yet never writes
// over what the user is typing: from the first key after focus until the field is
// left the box keeps the text as typed, key by key, whatever value comes back
// (a round trip through other units may round a half the other way, a count of 0
// stores 1). Leaving the field, or a change of the value from elsewhere while
// nothing is being typed, shows the value as the field rounds it. What an emptied
// field gives is the caller's: 0 for most fields, null where a field may be empty
// (a vehicle's year).

import { useRef, useState, type InputHTMLAttributes } from "react";
import { roundTo } from "../lib/units";

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "defaultValue" | "onChange" | "type">;

interface Shown extends InputProps {
  /** The value as shown (already converted); null shows an empty field. */
  value: number | null;
  /** The rounding of the shown value, to which the field rounds it when showing it; none for whole counts. */
  decimals?: number;
  /** The text of a shown value; plain digits by default. */
  format?: (value: number) => string;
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

/** The text of a value as the field shows it: rounded to `decimals`, through `format`. */
function show(value: number | null, { decimals, format = String }: Pick<Shown, "decimals" | "format"> = {}): string {
  if (value === null || !Number.isFinite(value)) return "";
  return format(decimals === undefined ? value : roundTo(value, decimals));
}

/**
 * What the field shows: the text typed since it took focus, exactly, while it is being typed into
 * (`typed` is null before the first key and once the field is left), else the value as it rounds it.
 */
export function fieldText(
  typed: string | null,
  value: number | null,
  options: Pick<Shown, "decimals" | "format"> = {},
): string {
  return typed ?? show(value, options);
}

/** How the box's text was changed, as the browser's input event tells it. */
export interface Edit {
  inputType?: string;
  data?: string | null;
}

/**
 * The text in the box after a change, as far as the field can know it. A browser following the
 * standard reads a half-typed text that is no number yet ("24.", "0.", "-", "1e") as "", telling it
 * from an emptied box only by `badInput` (WebKitGTK reads "24." as 24 and tells no change); the
 * field then rebuilds it from the text before it and the key, typed or deleted at the end, as
 * typing key by key does. Null when it cannot (a paste of such a text, say).
 */
export function boxText(read: string, badInput: boolean, before: string | null, edit: Edit): string | null {
  if (read !== "" || !badInput) return read;
  if (before === null) return null;
  if (edit.inputType === "insertText" && edit.data) return before + edit.data;
  if (edit.inputType === "deleteContentBackward") return before.slice(0, -1);
  return null;
}

export function NumberField(props: NumberFieldProps) {
  const { value, onValue, emptied = 0, decimals, format, onFocus, onBlur, ...rest } = props;
  // The text as the browser reads it since the first key after focus; null while nothing is typed.
  const [typed, setTyped] = useState<string | null>(null);
  const shown = fieldText(typed, value, { decimals, format });
  // Since the first key after focus: the text in the box as far as it is known, and what the last
  // change gave, by which a half-typed text is read. Undefined before the first key.
  const box = useRef<{ text: string | null; gave: number | null } | undefined>(undefined);
  return (
    <input
      {...rest}
      type="number"
      value={shown}
      onFocus={(e) => {
        // Focus alone changes nothing shown: only typing, and leaving the field, change the text.
        box.current = undefined;
        onFocus?.(e);
      }}
      onBlur={(e) => {
        // Leaving the field shows what it stores.
        setTyped(null);
        box.current = undefined;
        onBlur?.(e);
      }}
      onChange={(e) => {
        const read = e.target.value;
        const edit = e.nativeEvent as Edit;
        const before = box.current === undefined ? shown : box.current.text;
        const text = boxText(read, e.target.validity?.badInput === true, before, edit);
        // A text that cannot be rebuilt keeps what the change before it gave.
        const n = text !== null ? typedNumber(text, emptied) : box.current === undefined ? emptied : box.current.gave;
        box.current = { text, gave: n };
        // The box keeps its text: the browser's own reading of it is what the field renders while typed.
        setTyped(read);
        (onValue as (typed: number | null) => void)(n);
      }}
    />
  );
}
