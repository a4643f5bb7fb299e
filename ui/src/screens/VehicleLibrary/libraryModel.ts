// The Vehicle Library's own state and its editor flow: open a new or a stored
// vehicle, wait for its shock setups, save, clone, delete.
//
// Each opening of the editor is a generation: the setups read for an earlier
// opening never land in a later one, and a save or delete that ends after the
// user opened another vehicle leaves that editor alone.

import { createStore } from "zustand/vanilla";
import { told, type Told } from "../../components/Announcement";
import type { Api } from "../../lib/api";
import { newVehicle, type UnsprungParts } from "../../lib/defaults";
import { createGenerations } from "../../lib/generations";
import type { Piston, Vehicle } from "../../lib/records";
import { cloneOf, cloneVehicle, deleteVehicle, readAxleForms, saveVehicleWithShocks, type Outcome } from "./actions";
import { ESTIMATOR_START } from "./parts";
import { startShockForm, type ShockForm } from "./shockForm";

export const PER_CORNER_MESSAGE = "This vehicle's masses are stored per corner; the editor sets axle masses only.";

/** The editor works on axle masses; a vehicle stored with per-corner masses opens no editor. */
export function editsMasses(v: Vehicle): boolean {
  return "AxleSplit" in v.mass;
}

/**
 * What an action has to tell, where it was started: at the row of the vehicle whose button
 * started it (`row`, its id), or at the editor's Save (`row` null). `done` for what was
 * stored, else it is a failure.
 */
export type LibraryMessage = Told & { row: string | null; done?: boolean };

export interface LibraryValues {
  /** The vehicle in the editor (a copy), or null while the editor is closed. */
  edited: Vehicle | null;
  /** The axle forms; null while an opened vehicle's setups are being read. */
  front: ShockForm | null;
  rear: ShockForm | null;
  estimatorOpen: boolean;
  parts: UnsprungParts;
  /** What the last action has to tell, or null. */
  message: LibraryMessage | null;
  /** A save runs: Save and del wait for it, so no second run starts beside it. */
  saving: boolean;
}

export interface LibraryActions {
  startNew: () => void;
  edit: (v: Vehicle) => Promise<void>;
  save: () => Promise<void>;
  clone: (v: Vehicle) => Promise<void>;
  remove: (v: Vehicle) => Promise<void>;
  /** Cancel: closes the editor, storing nothing. */
  closeEditor: () => void;
  setVehicle: (v: Vehicle) => void;
  setFront: (f: ShockForm) => void;
  setRear: (f: ShockForm) => void;
  setEstimatorOpen: (open: boolean) => void;
  setParts: (p: UnsprungParts) => void;
}

export type LibraryState = LibraryValues & LibraryActions;

export interface LibraryDeps {
  api: Pick<Api, "saveVehicle" | "saveShock" | "getShock" | "deleteVehicle">;
  /** Reloads the page state's vehicle list. */
  refreshVehicles: () => Promise<void>;
  /** Sets the page state's selected vehicle. */
  selectVehicle: (id: string) => void;
  /** The page state's piston list right now. */
  pistons: () => readonly Piston[];
}

/** The vehicle as its row reads: make, model and year, or "unnamed vehicle" when all are empty. */
export function vehicleName(v: Vehicle): string {
  return [v.make, v.model, v.year ?? ""].map(String).filter((t) => t.trim() !== "").join(" ") || "unnamed vehicle";
}

/** What a clone of `source` tells at its row, naming the copy as the list does. */
export function clonedText(source: Vehicle): string {
  return `Saved "${vehicleName(cloneOf(source))}" at the top of the list`;
}

/** What the editor shows, once a vehicle with axle masses and both of its forms are there; else null. */
export function shownEditor(s: LibraryValues): { vehicle: Vehicle; front: ShockForm; rear: ShockForm } | null {
  return s.edited !== null && editsMasses(s.edited) && s.front !== null && s.rear !== null
    ? { vehicle: s.edited, front: s.front, rear: s.rear }
    : null;
}

export function createLibraryModel(deps: LibraryDeps) {
  const openings = createGenerations();
  const defaultPistonId = () => deps.pistons()[0]?.id ?? "";

  return createStore<LibraryState>()((set, get) => {
    const tell = (text: string, row: string | null) => set({ message: { ...told(text), row } });
    const report = (outcome: Outcome, row: string | null) => (outcome.ok ? set({ message: null }) : tell(outcome.message, row));

    const closeEditor = () => {
      openings.next();
      set({ edited: null, estimatorOpen: false, parts: ESTIMATOR_START });
    };

    return {
      edited: null,
      front: null,
      rear: null,
      estimatorOpen: false,
      parts: ESTIMATOR_START,
      message: null,
      saving: false,

      startNew: () => {
        openings.next();
        const pistonId = defaultPistonId();
        set({ message: null, edited: newVehicle(), front: startShockForm(pistonId), rear: startShockForm(pistonId) });
      },

      edit: async (v) => {
        // The editor sets axle masses only: a vehicle stored per corner is not opened.
        if (!editsMasses(v)) {
          tell(PER_CORNER_MESSAGE, v.id);
          return;
        }
        const mine = openings.next();
        // The editor waits for this vehicle's own setups instead of showing the last ones.
        set({ message: null, edited: structuredClone(v), front: null, rear: null });
        const opened = await readAxleForms(deps.api, v.id, defaultPistonId());
        if (!openings.isNewest(mine)) return;
        if (!opened.ok) {
          tell(opened.message, v.id);
          closeEditor();
          return;
        }
        set({ front: opened.front, rear: opened.rear });
      },

      save: async () => {
        const { edited, front, rear, saving } = get();
        if (!edited || !front || !rear || saving) return;
        const mine = openings.newest();
        set({ message: null, saving: true });
        try {
          const outcome = await saveVehicleWithShocks(deps.api, deps.refreshVehicles, edited, front, rear, deps.pistons());
          report(outcome, null);
          if (!outcome.ok) return;
          deps.selectVehicle(edited.id);
          if (openings.isNewest(mine)) closeEditor();
        } finally {
          set({ saving: false });
        }
      },

      clone: async (v) => {
        set({ message: null });
        const outcome = await cloneVehicle(deps.api, deps.refreshVehicles, v);
        // The copy is listed first, often far above the row: the row says where it went.
        if (outcome.ok) set({ message: { ...told(clonedText(v)), row: v.id, done: true } });
        else report(outcome, v.id);
      },

      remove: async (v) => {
        if (get().saving) return;
        const mine = openings.newest();
        const open = get().edited?.id === v.id;
        set({ message: null });
        const outcome = await deleteVehicle(deps.api, deps.refreshVehicles, v.id);
        report(outcome, v.id);
        // Like every action it stops at a failing step: a failed list refresh leaves the editor open.
        if (outcome.ok && open && openings.isNewest(mine)) closeEditor();
      },

      closeEditor,
      setVehicle: (edited) => set({ edited }),
      setFront: (front) => set({ front }),
      setRear: (rear) => set({ rear }),
      setEstimatorOpen: (estimatorOpen) => set({ estimatorOpen }),
      setParts: (parts) => set({ parts }),
    };
  });
}

export type LibraryModel = ReturnType<typeof createLibraryModel>;
