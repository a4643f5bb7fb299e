// The page for screen tests: a real page store with chosen start values over a
// command layer whose calls never answer (or one given by the test), provided
// the way main.tsx provides the real one.

import { render, type RenderResult } from "@testing-library/react";
import type { ReactNode } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { makeApi, type Api } from "../src/lib/api";
import { PageProvider, type Page } from "../src/state/PageContext";
import { createPageState, type initialPageValues } from "../src/state/pageState";

export type PageStart = Partial<typeof initialPageValues>;

/** A command that is sent and never answered. */
export const never = () => new Promise<never>(() => {});

export function testPage(start: PageStart = {}, api: Api = makeApi(never)): Page {
  return { store: createPageState(api, start), api };
}

/** Server-renders `node` under a provider of `page` (a fresh one when none is given). */
export function renderInPage(node: ReactNode, page: Page = testPage()): string {
  return renderToStaticMarkup(<PageProvider page={page}>{node}</PageProvider>);
}

/** Mounts `node` under a provider of `page` in the test's document (tests run under jsdom). */
export function mountInPage(node: ReactNode, page: Page = testPage()): RenderResult {
  return render(<PageProvider page={page}>{node}</PageProvider>);
}
