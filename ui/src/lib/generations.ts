// Answers that arrive after what was asked has changed are dropped. Each change
// starts a new generation; a call remembers the generation it was made in and
// its answer counts only while that generation is still the newest.

export interface Generations {
  /** Starts a new generation, so every answer of an older one is dropped, and returns it. */
  next(): number;
  /** The newest generation, for a call that belongs to it without starting one. */
  newest(): number;
  /** Whether an answer of `generation` still counts. */
  isNewest(generation: number): boolean;
}

export function createGenerations(): Generations {
  let newest = 0;
  return {
    next: () => ++newest,
    newest: () => newest,
    isNewest: (generation) => generation === newest,
  };
}
