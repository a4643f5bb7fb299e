import { NAV_ITEMS } from "./nav";
import { useEffect } from "react";
import { usePage, usePageState } from "./state/PageContext";
import type { PageStore } from "./state/pageState";
import type { Units } from "./lib/units";

const UNIT_CHOICES: readonly Units[] = ["imperial", "metric"];

// The start sequence runs once per page load, even when strict mode mounts twice.
const started = new WeakSet<PageStore>();

export function startOnce(store: PageStore): void {
  if (started.has(store)) return;
  started.add(store);
  store
    .getState()
    .init()
    .catch((e: unknown) => console.error("init failed", e));
}

export function App() {
  const { store } = usePage();
  const ready = usePageState((s) => s.ready);
  const screen = usePageState((s) => s.screen);
  const setScreen = usePageState((s) => s.setScreen);
  const units = usePageState((s) => s.units);
  const setUnits = usePageState((s) => s.setUnits);

  useEffect(() => startOnce(store), [store]);

  const item = NAV_ITEMS.find((n) => n.id === screen) ?? NAV_ITEMS[0];
  const Screen = item.component;

  return (
    <div className="app">
      <aside className="sidebar">
        <div className="brand">
          <span className="brand-mark">◈</span> Quenra
        </div>
        <nav aria-label="Screens">
          {NAV_ITEMS.map((n) => (
            <button
              key={n.id}
              type="button"
              className={n.id === screen ? "nav active" : "nav"}
              aria-current={n.id === screen ? "page" : undefined}
              onClick={() => setScreen(n.id)}
            >
              {n.label}
            </button>
          ))}
        </nav>
        <div className="sidebar-foot">
          <div className="unit-toggle" role="group" aria-label="Units">
            {UNIT_CHOICES.map((u) => (
              <button
                key={u}
                type="button"
                className={u === units ? "u active" : "u"}
                aria-pressed={u === units}
                onClick={() => setUnits(u)}
              >
                {u}
              </button>
            ))}
          </div>
          <div className="dyno-tag">dyno = ground truth</div>
        </div>
      </aside>
      <main className="content">
        {!ready ? <div className="loading">Loading core…</div> : <Screen key={item.id} />}
      </main>
    </div>
  );
}
