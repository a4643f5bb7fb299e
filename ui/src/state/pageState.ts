// The page state shared by every screen: one zustand store, in memory only
// (nothing goes to browser storage, so each start begins from these values).
// Components reach it through PageContext.

import { createStore } from "zustand/vanilla";
import type { Api } from "../lib/api";
import type { Corner, InventoryRow, Piston, Vehicle } from "../lib/records";
import type { Units } from "../lib/units";
import type { ScreenId } from "../nav";

export interface PageState {
  ready: boolean;
  units: Units;
  screen: ScreenId;
  vehicles: Vehicle[];
  pistons: Piston[];
  inventory: InventoryRow[];
  selectedVehicleId: string | null;
  selectedCorner: Corner;

  setUnits: (units: Units) => void;
  setScreen: (id: ScreenId) => void;
  /** An empty id (the "— select —" entry) selects no vehicle. */
  selectVehicle: (id: string | null) => void;
  selectCorner: (corner: Corner) => void;
  refreshVehicles: () => Promise<void>;
  refreshPistons: () => Promise<void>;
  refreshInventory: () => Promise<void>;
  /** The start sequence: seed, then the three lists together, then ready. Rejects with the first failure. */
  init: () => Promise<void>;
}

export const initialPageValues = {
  ready: false,
  units: "imperial" as Units,
  screen: "session" as ScreenId,
  vehicles: [] as Vehicle[],
  pistons: [] as Piston[],
  inventory: [] as InventoryRow[],
  selectedVehicleId: null as string | null,
  selectedCorner: "FrontLeft" as Corner,
};

/** The vehicle the page chooses: `id` while it is listed, else the first listed vehicle (the most recently saved), else none. */
function listedOrFirst(id: string | null, vehicles: readonly Vehicle[]): string | null {
  return vehicles.some((v) => v.id === id) ? id : (vehicles[0]?.id ?? null);
}

/**
 * Builds a page-state store over a command layer (the real one, or a stub in
 * tests); `start` overrides start values, for tests only.
 */
export function createPageState(api: Api, start: Partial<typeof initialPageValues> = {}) {
  return createStore<PageState>()((set, get) => ({
    ...initialPageValues,
    ...start,

    setUnits: (units) => set({ units }),
    setScreen: (screen) => set({ screen }),
    selectVehicle: (id) => set({ selectedVehicleId: id ? id : null }),
    selectCorner: (selectedCorner) => set({ selectedCorner }),

    refreshVehicles: async () => {
      const vehicles = await api.listVehicles();
      // A selected vehicle that is no longer listed (deleted) is chosen again, as at start;
      // no selection stays none.
      set((s) => ({
        vehicles,
        selectedVehicleId: s.selectedVehicleId === null ? null : listedOrFirst(s.selectedVehicleId, vehicles),
      }));
    },
    refreshPistons: async () => {
      const pistons = await api.listPistons();
      set({ pistons });
    },
    refreshInventory: async () => {
      const inventory = await api.listInventory();
      set({ inventory });
    },

    init: async () => {
      await api.seedDefaults();
      const { refreshVehicles, refreshPistons, refreshInventory } = get();
      // Each list is set as soon as its own answer arrives; the start is over when all three have answered.
      const answers = await Promise.allSettled([refreshVehicles(), refreshPistons(), refreshInventory()]);
      const failed = answers.find((a): a is PromiseRejectedResult => a.status === "rejected");
      if (failed) throw failed.reason;
      set((s) => ({ ready: true, selectedVehicleId: listedOrFirst(s.selectedVehicleId, s.vehicles) }));
    },
  }));
}

export type PageStore = ReturnType<typeof createPageState>;
