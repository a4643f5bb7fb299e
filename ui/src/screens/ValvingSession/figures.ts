// Figure texts of the session's panels. An absent value (null from the back
// end) reads "—" even where the panel scales it first or adds a unit mark.

import type { MaybeNumber } from "../../lib/records";
import { formatNumber } from "../../lib/units";

/** v × k, keeping an absent value absent (null × k would be 0 in JavaScript). */
export function times(v: MaybeNumber | undefined, k: number): MaybeNumber {
  return typeof v === "number" ? v * k : null;
}

/** The formatted value followed by `mark` ("″", "%"); a lone "—" when there is no value. */
export function withMark(v: MaybeNumber | undefined, decimals: number, mark: string): string {
  const text = formatNumber(v, decimals);
  return text === "—" ? text : text + mark;
}
