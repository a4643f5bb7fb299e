// The Valving Session's own state and its workflow: target for the chosen
// vehicle and corner, suggest, dyno import and correction, convergence.
//
// Every answer belongs to the choice (vehicle and corner) it was asked for. A
// change of choice starts a new generation; an answer of an older one is
// dropped, so a target, a stack or a correction is never shown for — or sent
// as a run of — a corner it was not made for.

import { createStore } from "zustand/vanilla";
import { told, type Told } from "../../components/Announcement";
import type { Api } from "../../lib/api";
import { errorText } from "../../lib/bridge";
import { curveRms } from "../../lib/dynoInput";
import { createGenerations } from "../../lib/generations";
import type { Corner, CornerTarget, CorrectionResult, DampingCurve, DynoRun, StackSuggestion } from "../../lib/records";

export interface Choice {
  /** The selected vehicle id, or empty text when none is chosen. */
  vehicleId: string;
  corner: Corner;
}

export interface ConvergenceEntry {
  /** Measured against target, in N. */
  rms: number;
}

export interface SessionValues {
  /** The choice the values below belong to; null before the screen has seen one. */
  choice: Choice | null;
  target: CornerTarget | null;
  /**
   * The target shown is the answer for the current choice. After a change of
   * choice the old target stays shown until the new one arrives, but it is not
   * used: its grid and curve belong to the other corner.
   */
  targetCurrent: boolean;
  suggestion: StackSuggestion | null;
  correction: CorrectionResult | null;
  /** The "Gas / IFP (psi)" field. */
  gas: number;
  convergence: ConvergenceEntry[];
  /**
   * A suggest or an import is under way. The vehicle and corner stay free meanwhile: a change
   * of choice starts a new generation, and the call's answer is dropped when it comes.
   */
  busy: boolean;
  /** The last failure's text, told anew at each failure; null once a suggest or an import starts. */
  error: Told | null;
  /** What the error text is the failure of, so the screen tells it where that action was made. */
  failed: FailedAction;
}

/** The action whose failure the error text is: none, the target of a choice, a suggest or a dyno import. */
export type FailedAction = "" | "target" | "suggest" | "import";

export interface SessionActions {
  choiceChanged: (choice: Choice) => void;
  setGas: (psi: number) => void;
  suggest: () => Promise<void>;
  importMeasured: (curve: DampingCurve) => Promise<void>;
  applyCorrection: () => void;
}

export type SessionState = SessionValues & SessionActions;

export interface SessionDeps {
  api: Pick<Api, "computeTarget" | "suggest" | "getShock" | "importRunAndCorrect">;
  /** Reloads the page state's piston list (the import refits and stores a piston). */
  refreshPistons: () => Promise<void>;
  /** The vehicle and corner chosen in the page state right now. */
  currentChoice: () => Choice;
  /** A fresh run id ("run-..."). */
  makeRunId: () => string;
  /**
   * A fresh stack id ("stack-..."). Each import stores its stack under an id of its own, so
   * every run keeps the stack it was measured with; the suggestion's own id is the back end's
   * fixed "suggested", under which each import would replace the one before.
   */
  makeStackId: () => string;
}

export const START_GAS_PSI = 150;

export function sameChoice(a: Choice | null, b: Choice | null): boolean {
  return a !== null && b !== null && a.vehicleId === b.vehicleId && a.corner === b.corner;
}

export function createSessionModel(deps: SessionDeps) {
  // A new one on every change of choice; each call remembers the one it started in.
  const generations = createGenerations();

  return createStore<SessionState>()((set, get) => {
    return {
      choice: null,
      target: null,
      targetCurrent: false,
      suggestion: null,
      correction: null,
      gas: START_GAS_PSI,
      convergence: [],
      busy: false,
      error: null,
      failed: "",

      choiceChanged: (choice) => {
        const gen = generations.next();
        // The error text stays: it is cleared only when a suggest or an import starts.
        set({ choice: { ...choice }, targetCurrent: false, suggestion: null, correction: null, convergence: [] });
        if (!choice.vehicleId) {
          set({ target: null });
          return;
        }
        // The old target stays shown until the answer arrives.
        deps.api.computeTarget(choice.vehicleId, choice.corner).then(
          (target) => {
            if (generations.isNewest(gen)) set({ target, targetCurrent: true });
          },
          (e: unknown) => {
            if (generations.isNewest(gen)) set({ target: null, error: told(errorText(e)), failed: "target" });
          },
        );
      },

      setGas: (psi) => set({ gas: Number.isFinite(psi) ? psi : 0 }),

      suggest: async () => {
        const s = get();
        if (!s.target || !s.targetCurrent || s.busy || !s.choice || !s.choice.vehicleId) return;
        const { vehicleId, corner } = s.choice;
        const gen = generations.newest();
        set({ busy: true, error: null, failed: "" });
        try {
          const suggestion = await deps.api.suggest(vehicleId, corner, s.gas);
          if (generations.isNewest(gen)) set({ suggestion, correction: null });
        } catch (e) {
          if (generations.isNewest(gen)) set({ error: told(errorText(e)), failed: "suggest" });
        } finally {
          set({ busy: false });
        }
      },

      importMeasured: async (curve) => {
        const s = get();
        const { suggestion, target, choice } = s;
        if (!suggestion || !target || !s.targetCurrent || !choice || !choice.vehicleId || s.busy) return;
        // The suggestion belongs to the screen's choice; the page's choice must still be that one.
        if (!sameChoice(choice, deps.currentChoice())) return;
        const { vehicleId, corner } = choice;
        const gen = generations.newest();
        const gasPsi = s.gas;
        set({ busy: true, error: null, failed: "" });
        try {
          const shock = await deps.api.getShock(vehicleId, corner);
          if (!generations.isNewest(gen)) return;
          const stack = { ...suggestion.stack, id: deps.makeStackId() };
          const run: DynoRun = {
            id: deps.makeRunId(),
            source: "laba7_csv",
            vehicle_id: vehicleId,
            corner,
            stack_id: stack.id,
            piston_id: shock?.piston_id ?? "",
            gas_pressure_pa: suggestion.stack.gas_pressure_pa,
            temperature_c: null,
            samples: [],
            curve,
          };
          const correction = await deps.api.importRunAndCorrect(run, gasPsi, stack);
          if (generations.isNewest(gen)) {
            const rms = correction.measured ? curveRms(correction.measured, correction.target) : 0;
            set((st) => ({ correction, convergence: [...st.convergence, { rms }] }));
          }
          // The import refitted and stored the run's piston whichever corner is chosen now.
          await deps.refreshPistons();
        } catch (e) {
          if (generations.isNewest(gen)) set({ error: told(errorText(e)), failed: "import" });
        } finally {
          set({ busy: false });
        }
      },

      applyCorrection: () => {
        // Also while a suggest or an import runs: its answer, when it comes, replaces what was applied.
        const { correction } = get();
        if (correction) set({ suggestion: correction.suggestion, correction: null });
      },
    };
  });
}

export type SessionModel = ReturnType<typeof createSessionModel>;
