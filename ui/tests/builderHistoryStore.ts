// Page state for server-rendered screen tests. A zustand store renders on the
// server with the values it was created with, so each render makes a fresh store
// with its start values; the test files route the screens' `usePageState` here:
//
//   vi.mock("../src/state/pageState", async (load) => {
//     const actual = await load<typeof import("../src/state/pageState")>();
//     const { testPageState } = await import("./builderHistoryStore");
//     return { ...actual, usePageState: testPageState(actual.createPageState) };
//   });
//
// (This module must not import the page state itself: the mock is built from it.)

import { makeApi } from "../src/lib/api";
import type { createPageState as CreatePageState, initialPageValues, PageStore } from "../src/state/pageState";

type Start = Partial<typeof initialPageValues>;
const never = () => new Promise<never>(() => {});
let create: typeof CreatePageState | null = null;
let current: PageStore | null = null;

export function testPageState(createPageState: typeof CreatePageState): PageStore {
  create = createPageState;
  return ((selector: Parameters<PageStore>[0]) => current!(selector)) as PageStore;
}

/** The page state of the next render: ready, with these start values, its commands never answering. */
export function startPageState(start: Start): void {
  current = create!(makeApi(never), { ...start, ready: true });
}
