import { afterEach, describe, expect, it, vi } from "vitest";
import { App, startOnce } from "../src/App";
import { makeApi } from "../src/lib/api";
import { createPageState } from "../src/state/pageState";
import { NAV_ITEMS } from "../src/nav";
import { renderInPage, testPage } from "./pageFixture";
import { PISTON } from "./pistonFixture";

describe("frame", () => {
  afterEach(() => vi.restoreAllMocks());

  it("draws brand, five nav buttons, the unit toggle, the tag and Loading core…", () => {
    const html = renderInPage(<App />);
    expect(html).toContain('<div class="brand"><span class="brand-mark">◈</span> Quenra</div>');
    const navs = [...html.matchAll(/<button type="button" class="(nav(?: active)?)"( aria-current="page")?>([^<]*)<\/button>/g)];
    expect(navs.map((m) => m[3])).toEqual(["Valving Session", "Vehicles", "Shocks &amp; Pistons", "Stack Builder", "Run History"]);
    expect(navs.map((m) => m[1])).toEqual(["nav active", "nav", "nav", "nav", "nav"]);
    // The chosen entry is the current page, and only it.
    expect(navs.map((m) => m[2] ?? "")).toEqual([' aria-current="page"', "", "", "", ""]);
    expect(html).toContain('<nav aria-label="Screens">');
    expect(html).toContain(
      '<div class="unit-toggle" role="group" aria-label="Units"><button type="button" class="u active" aria-pressed="true">imperial</button>' +
        '<button type="button" class="u" aria-pressed="false">metric</button></div>',
    );
    expect(html).toContain('<div class="dyno-tag">dyno = ground truth</div>');
    expect(html).toContain('<main class="content"><div class="loading">Loading core…</div></main>');
  });

  it("highlights the entry and unit chosen while loading, and still shows Loading core…", () => {
    const html = renderInPage(<App />, testPage({ screen: "builder", units: "metric" }));
    expect(html).toContain('class="nav active" aria-current="page">Stack Builder<');
    expect(html).toContain('class="u active" aria-pressed="true">metric<');
    expect(html).toContain('class="u" aria-pressed="false">imperial<');
    expect(html).toContain("Loading core…");
  });

  // Each entry's screen, told by its heading (the Stack Builder needs a piston to show one).
  it.each([
    ["session", "Valving Session"],
    ["vehicles", "Vehicle Library"],
    ["pistons", "Shocks &amp; Pistons"],
    ["builder", "Stack Builder"],
    ["history", "Run History"],
  ] as const)("once ready, %s shows its own screen", (id, heading) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const html = renderInPage(<App />, testPage({ ready: true, screen: id, pistons: [PISTON] }));
    expect(html).not.toContain("Loading core…");
    expect([...html.matchAll(/<h1>([^<]*)<\/h1>/g)].map((m) => m[1])).toEqual([heading]);
  });

  it("lists every screen once, in the sidebar's order", () => {
    expect(NAV_ITEMS.map((n) => n.id)).toEqual(["session", "vehicles", "pistons", "builder", "history"]);
    expect(new Set(NAV_ITEMS.map((n) => n.component)).size).toBe(NAV_ITEMS.length);
  });
});

describe("startOnce", () => {
  afterEach(() => vi.restoreAllMocks());

  it("runs the start sequence once per store and logs a failure as init failed", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const sent: string[] = [];
    const store = createPageState(
      makeApi((c) => {
        sent.push(c);
        return Promise.reject("database is locked");
      }),
    );
    startOnce(store);
    startOnce(store);
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(["seed_defaults"]);
    expect(error).toHaveBeenCalledWith("init failed", "database is locked");
    expect(store.getState().ready).toBe(false);
  });
});
