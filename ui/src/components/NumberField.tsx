// The page's one number input. It reports every change at once, yet never writes
// over what the user is typing: from the first key after focus until the field is
// left the box keeps the text as typed, key by key, whatever value comes back
// (a round trip through other units may round a half the other way, a count of 0
// stores 1). Leaving the field, or a change of the value from elsewhere while
// nothing is being typed, shows the value as the field rounds it. What an emptied
// field gives is the caller's: 0 for most fields, null where a field may be empty
// (a vehicle's year). A text that is no finite number stores nothing, and the field
// is marked invalid while it is in the box.

import { useRef, useState, type InputHTMLAttributes } from "react";
import { roundTo } from "../lib/units";

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "defaultValue" | "onChange" | "onInput" | "type">;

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
        /** What an emptied field gives: 0 unless named. */
        emptied?: number;
        onValue: (typed: number) => void;
      }
    | { emptied: null; onValue: (typed: number | null) => void }
  );

/**
 * What a change of the box gives, from the browser's reading of its text: the number of a text it
 * reads, `emptied` for an emptied box, and undefined for a text that is no finite number, which
 * stores nothing. A browser reads a text it cannot take as a number ("1150,5", "1e400", and in most
 * browsers a half-typed "24." or "-") as "", telling it from an emptied box only by `badInput`;
 * WebKitGTK reads "24." as 24. The text itself is never guessed at.
 */
function typedValue<E extends number | null>(read: string, badInput: boolean, emptied: E): number | E | undefined {
  if (badInput) return undefined;
  if (read.trim() === "") return emptied;
  const n = Number(read);
  return Number.isFinite(n) ? n : undefined;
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

export function NumberField(props: NumberFieldProps) {
  const { value, onValue, emptied = 0, decimals, format, onFocus, onBlur, ...rest } = props;
  // The text as the browser reads it since the first key after focus; null while nothing is typed.
  const [typed, setTyped] = useState<string | null>(null);
  // Whether the box holds a text that is no number, and so stores nothing, since the last change.
  const [invalid, setInvalid] = useState(false);
  const shown = fieldText(typed, value, { decimals, format });
  // The browser's last reading of the box while it has focus. React tells a change only when the
  // read value changes, yet an emptied box after a text that is no number reads "" both times:
  // the input event tells it, and a change is taken once whichever of the two events comes first.
  const seen = useRef<{ read: string; bad: boolean } | null>(null);
  const take = (box: HTMLInputElement) => {
    const read = box.value;
    const bad = box.validity?.badInput === true;
    const last = seen.current ?? { read: shown, bad: false };
    if (read === last.read && bad === last.bad) return;
    seen.current = { read, bad };
    const n = typedValue(read, bad, emptied);
    // The box keeps its text: the browser's own reading of it is what the field renders while typed.
    setTyped(read);
    setInvalid(n === undefined);
    if (n !== undefined) (onValue as (typed: number | null) => void)(n);
  };
  return (
    <input
      {...rest}
      type="number"
      value={shown}
      aria-invalid={invalid || undefined}
      onFocus={(e) => {
        // Focus alone changes nothing shown: only typing, and leaving the field, change the text.
        seen.current = { read: e.target.value, bad: e.target.validity?.badInput === true };
        onFocus?.(e);
      }}
      onBlur={(e) => {
        // Leaving the field shows what it stores. A text the browser cannot read reads as "", so an
        // empty value to show (a year not given) would leave that text in the box: it is taken out.
        if (e.target.validity?.badInput) e.target.value = "";
        seen.current = null;
        setTyped(null);
        setInvalid(false);
        onBlur?.(e);
      }}
      onChange={(e) => take(e.target)}
      onInput={(e) => take(e.currentTarget)}
    />
  );
}
