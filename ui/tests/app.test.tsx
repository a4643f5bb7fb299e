import { afterEach, describe, expect, it, vi } from "vitest";
import { App, startOnce } from "../src/App";
import { makeApi } from "../src/lib/api";
import { createPageState } from "../src/state/pageState";
import { NAV_ITEMS } from "../src/nav";
import { screenComponent } from "../src/screens/registry";
import { renderInPage, testPage } from "./pageFixture";

describe("frame", () => {
  afterEach(() => vi.restoreAllMocks());

  it("draws brand, five nav buttons, the unit toggle, the tag and Loading core…", () => {
    const html = renderInPage(<App />);
    expect(html).toContain('<div class="brand"><span class="brand-mark">◈</span> Quenra</div>');
    const navs = [...html.matchAll(/<button type="button" class="(nav(?: active)?)">([^<]*)<\/button>/g)];
    expect(navs.map((m) => m[2])).toEqual(["Valving Session", "Vehicles", "Shocks &amp; Pistons", "Stack Builder", "Run History"]);
    expect(navs.map((m) => m[1])).toEqual(["nav active", "nav", "nav", "nav", "nav"]);
    expect(html).toContain('<button type="button" class="u active">imperial</button><button type="button" class="u">metric</button>');
    expect(html).toContain('<div class="dyno-tag">dyno = ground truth</div>');
    expect(html).toContain('<main class="content"><div class="loading">Loading core…</div></main>');
  });

  it("highlights the entry and unit chosen while loading, and still shows Loading core…", () => {
    const html = renderInPage(<App />, testPage({ screen: "builder", units: "metric" }));
    expect(html).toContain('class="nav active">Stack Builder<');
    expect(html).toContain('class="u active">metric<');
    expect(html).toContain("Loading core…");
  });

  it.each(NAV_ITEMS.map((n) => [n.id, n.label, n.component]))(
    "once ready, %s shows its screen or says it is not built",
    (id, label, component) => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      const html = renderInPage(<App />, testPage({ ready: true, screen: id as never }));
      expect(html).not.toContain("Loading core…");
      if (screenComponent(component)) {
        expect(html).not.toContain('class="not-built"');
      } else {
        expect(html).toContain(`<div class="not-built"><h1>${label.replace("&", "&amp;")}</h1>`);
      }
    },
  );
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
