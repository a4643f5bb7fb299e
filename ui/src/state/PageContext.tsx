// The one way into the page's shared state: a context carrying the page store and
// the command layer it was built over. main.tsx provides the real pair; a test
// provides a store over a stub command layer. Screens and components take both
// from here, never from a module-level instance.

import { createContext, useContext, type ReactNode } from "react";
import { useStore } from "zustand";
import type { Api } from "../lib/api";
import type { PageState, PageStore } from "./pageState";

export interface Page {
  store: PageStore;
  api: Api;
}

const PageContext = createContext<Page | null>(null);

/** `page` should keep its identity across renders: everything below reads it. */
export function PageProvider({ page, children }: { page: Page; children?: ReactNode }) {
  return <PageContext.Provider value={page}>{children}</PageContext.Provider>;
}

/** The page store and the command layer. */
export function usePage(): Page {
  const page = useContext(PageContext);
  if (!page) throw new Error("usePage needs a PageProvider above it");
  return page;
}

/** Reads from the page state; the component is redrawn when the selected value changes. */
export function usePageState<T>(selector: (s: PageState) => T): T {
  return useStore(usePage().store, selector);
}
