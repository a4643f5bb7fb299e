// Page-only keys for the rows of an editable list, so that removing a row takes its own fields
// with it and the rows after it keep what is typed in them, and their focus. The keys live
// beside the list, never in it: nothing sent or stored carries them.

import { useState } from "react";

interface Keys {
  keys: readonly number[];
  /** The key the next added row gets; keys are never used twice. */
  next: number;
}

/** The keys for `count` rows: kept, the last ones dropped, or fresh ones added at the end. */
function fitted(rows: Keys, count: number): Keys {
  if (rows.keys.length === count) return rows;
  if (rows.keys.length > count) return { keys: rows.keys.slice(0, count), next: rows.next };
  const added = Array.from({ length: count - rows.keys.length }, (_, i) => rows.next + i);
  return { keys: [...rows.keys, ...added], next: rows.next + added.length };
}

export interface RowKeys {
  /** The key of each row, in list order. */
  keys: readonly number[];
  /** Drops the key of row `index`; called in the same handler as the list's own removal. */
  removed: (index: number) => void;
}

/** Keys for a list of `count` rows that grows at its end and loses rows anywhere. */
export function useRowKeys(count: number): RowKeys {
  const [rows, setRows] = useState<Keys>(() => fitted({ keys: [], next: 0 }, count));
  // A row added at the end, or the list replaced by one of another length: the keys follow.
  const shown = fitted(rows, count);
  if (shown !== rows) setRows(shown);
  return {
    keys: shown.keys,
    removed: (index) => setRows((r) => ({ keys: r.keys.filter((_, i) => i !== index), next: r.next })),
  };
}
