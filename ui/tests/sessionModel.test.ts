import { describe, expect, it } from "vitest";
import { makeApi } from "../src/lib/api";
import { curveRms, measuredZones } from "../src/lib/dynoInput";
import type { Corner, CornerTarget, CorrectionResult, DampingCurve, DynoRun, StackSuggestion } from "../src/lib/records";
import { PA_PER_PSI } from "../src/lib/units";
import { createSessionModel, type Choice } from "../src/screens/ValvingSession/sessionModel";
import { simulatedRun } from "../src/screens/ValvingSession/simulate";

interface Call {
  command: string;
  args: Record<string, unknown>;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

/** A back end whose answers are given by hand, call by call. */
function backend() {
  const calls: Call[] = [];
  const api = makeApi(
    (command, args = {}) => new Promise((resolve, reject) => calls.push({ command, args, resolve, reject })),
  );
  const pending = (command: string) => {
    const c = calls.find((x) => x.command === command && !(x as Call & { done?: boolean }).done);
    if (!c) throw new Error(`${command} is not pending; sent: ${calls.map((x) => x.command).join(", ")}`);
    (c as Call & { done?: boolean }).done = true;
    return c;
  };
  const answer = async (command: string, value: unknown) => {
    pending(command).resolve(value);
    await flush();
  };
  const fail = async (command: string, error: string) => {
    pending(command).reject(error);
    await flush();
  };
  return { api, calls, answer, fail, sent: () => calls.map((c) => c.command) };
}

const last = <T,>(xs: T[]): T => xs[xs.length - 1];
const flush = () => new Promise((r) => setTimeout(r, 0));

const curve = (comp: number[], reb: number[]): DampingCurve => ({
  grid: { points_mps: comp.map((_, i) => 0.0254 * (i + 1)) },
  compression_n: comp,
  rebound_n: reb,
  zones: measuredZones(),
});

const target = (tag: number): CornerTarget =>
  ({ sprung_kg: tag, target_curve: curve([100, 200], [150, 300]), spring_fit: "Ok" }) as unknown as CornerTarget;

const suggestion = (tag: string, gasPsi = 150): StackSuggestion => ({
  stack: {
    id: "suggested",
    compression: { shims: [] },
    rebound: { shims: [] },
    bleed_area_m2: 1e-6,
    gas_pressure_pa: gasPsi * PA_PER_PSI,
    crossover_gap_m: 0,
    // a marker to tell suggestions apart
    ...({ tag } as object),
  },
  predicted: curve([1000, 1100], [2000, 2100]),
  rms_n: 12,
  worst_regions: [],
});

const correction = (tag: string): CorrectionResult => ({
  measured: curve([90, 210], [160, 280]),
  target: curve([100, 200], [150, 300]),
  predicted_before: curve([95, 190], [140, 310]),
  calibration_relative_residual: 0.1,
  calibration_state: "partially_calibrated",
  advice: { findings: [], on_target: false },
  suggestion: suggestion(tag),
});

function setup(start: Choice = { vehicleId: "veh-1", corner: "FrontLeft" }) {
  const b = backend();
  let page: Choice = { ...start };
  const refreshes: string[] = [];
  let refreshResult: () => Promise<void> = () => Promise.resolve();
  let runs = 0;
  let stacks = 0;
  const model = createSessionModel({
    api: b.api,
    refreshPistons: () => {
      refreshes.push("list_pistons");
      b.calls.push({ command: "list_pistons", args: {}, resolve: () => {}, reject: () => {} });
      return refreshResult();
    },
    currentChoice: () => page,
    makeRunId: () => `run-test-${runs++}`,
    makeStackId: () => `stack-test-${stacks++}`,
  });
  /** The user picks another vehicle or corner: the page state changes, then the screen sees it. */
  const choose = (choice: Partial<Choice>) => {
    page = { ...page, ...choice };
    model.getState().choiceChanged(page);
  };
  return {
    ...b,
    model,
    choose,
    refreshes,
    setPageChoiceOnly: (choice: Partial<Choice>) => (page = { ...page, ...choice }),
    failRefresh: (error: string) => (refreshResult = () => Promise.reject(error)),
    state: () => model.getState(),
  };
}

/** A screen with a target and a suggestion for the start choice. */
async function suggested() {
  const t = setup();
  t.choose({});
  await t.answer("compute_target", target(1));
  void t.state().suggest();
  await t.answer("suggest", suggestion("first"));
  return t;
}

describe("choice and target", () => {
  it("asks compute_target for the chosen vehicle and corner with config null, and keeps the old target until the answer", async () => {
    const t = setup();
    t.choose({});
    expect(t.calls[0].command).toBe("compute_target");
    expect(t.calls[0].args).toEqual({ vehicleId: "veh-1", corner: "FrontLeft", config: null });
    await t.answer("compute_target", target(1));
    expect(t.state().target?.sprung_kg).toBe(1);
    t.choose({ corner: "RearRight" });
    expect(t.calls[1].args).toEqual({ vehicleId: "veh-1", corner: "RearRight", config: null });
    expect(t.state().target?.sprung_kg).toBe(1);
    await t.answer("compute_target", target(2));
    expect(t.state().target?.sprung_kg).toBe(2);
  });

  it("with no vehicle chosen has no target and asks nothing", async () => {
    const t = await suggested();
    t.choose({ vehicleId: "" });
    expect(t.state().target).toBeNull();
    expect(t.state().suggestion).toBeNull();
    expect(t.sent()).toEqual(["compute_target", "suggest"]);
  });

  it("a failed target leaves no target and shows the error, which a change of choice and a later target keep", async () => {
    const t = setup();
    t.choose({});
    await t.answer("compute_target", target(1));
    t.choose({ corner: "RearLeft" });
    await t.fail("compute_target", "no shock setup for RearLeft");
    expect(t.state().target).toBeNull();
    expect([(t.state().error?.text ?? ""), t.state().failed]).toEqual(["no shock setup for RearLeft", "target"]);
    t.choose({ corner: "FrontLeft" });
    await t.answer("compute_target", target(3));
    expect(t.state().target?.sprung_kg).toBe(3);
    expect((t.state().error?.text ?? "")).toBe("no shock setup for RearLeft");
  });

  it("drops a target that arrives after the choice changed, whether it came first or last", async () => {
    const t = setup();
    t.choose({});
    t.choose({ corner: "RearRight" });
    // The RearRight answer comes first, then the stale FrontLeft one.
    t.calls[1].resolve(target(22));
    await flush();
    t.calls[0].resolve(target(11));
    await flush();
    expect(t.state().target?.sprung_kg).toBe(22);
    // A stale failure shows nothing either.
    t.choose({ corner: "FrontRight" });
    t.choose({ corner: "RearLeft" });
    t.calls[2].reject("no shock setup for FrontRight");
    await flush();
    expect((t.state().error?.text ?? "")).toBe("");
    t.calls[3].resolve(target(44));
    await flush();
    expect(t.state().target?.sprung_kg).toBe(44);
  });

  it("a change of choice empties suggestion, correction and convergence", async () => {
    const t = await suggested();
    void t.state().importMeasured(curve([1, 2], [3, 4]));
    await t.answer("get_shock", { piston_id: "fox-2.0" });
    await t.answer("import_run_and_correct", correction("second"));
    expect(t.state().convergence).toHaveLength(1);
    t.choose({ corner: "RearRight" });
    expect([t.state().suggestion, t.state().correction, t.state().convergence]).toEqual([null, null, []]);
    expect(last(t.calls).args).toEqual({ vehicleId: "veh-1", corner: "RearRight", config: null });
  });
});

describe("suggest", () => {
  it("sends the gas field (an emptied field as 0), sets the suggestion and drops the correction", async () => {
    const t = await suggested();
    expect(t.calls[1].args).toEqual({ vehicleId: "veh-1", corner: "FrontLeft", gasPsi: 150, config: null });
    void t.state().importMeasured(curve([1, 2], [3, 4]));
    await t.answer("get_shock", null);
    await t.answer("import_run_and_correct", correction("c"));
    t.state().setGas(0);
    const pending = t.state().suggest();
    expect(t.state().busy).toBe(true);
    expect(last(t.calls).args).toEqual({ vehicleId: "veh-1", corner: "FrontLeft", gasPsi: 0, config: null });
    await t.answer("suggest", suggestion("again"));
    await pending;
    expect(t.state().busy).toBe(false);
    expect(t.state().correction).toBeNull();
    expect((t.state().suggestion!.stack as unknown as { tag: string }).tag).toBe("again");
  });

  it("a failure shows its text and keeps the suggestion; the next suggest clears the text", async () => {
    const t = await suggested();
    void t.state().suggest();
    await t.fail("suggest", "piston fox-9 not found");
    expect([(t.state().error?.text ?? ""), t.state().failed]).toEqual(["piston fox-9 not found", "suggest"]);
    expect(t.state().suggestion).not.toBeNull();
    expect(t.state().busy).toBe(false);
    void t.state().suggest();
    expect([(t.state().error?.text ?? ""), t.state().failed]).toEqual(["", ""]);
  });

  it("does nothing without a target, or while busy", async () => {
    const t = setup();
    t.choose({});
    await t.state().suggest();
    expect(t.sent()).toEqual(["compute_target"]);
    await t.answer("compute_target", target(1));
    void t.state().suggest();
    void t.state().suggest();
    expect(t.sent()).toEqual(["compute_target", "suggest"]);
  });

  it("waits for the new corner's target: the old one stays shown but is not used", async () => {
    const t = setup();
    t.choose({});
    await t.answer("compute_target", target(1));
    t.choose({ corner: "RearLeft" });
    expect(t.state().target?.sprung_kg).toBe(1);
    await t.state().suggest();
    expect(t.sent()).toEqual(["compute_target", "compute_target"]);
    await t.answer("compute_target", target(2));
    void t.state().suggest();
    expect(t.sent()).toEqual(["compute_target", "compute_target", "suggest"]);
  });

  it("never applies a stack suggested for another corner", async () => {
    const t = setup();
    t.choose({});
    await t.answer("compute_target", target(1));
    const pending = t.state().suggest();
    // The corner pills stay usable while a suggest runs.
    t.choose({ corner: "RearRight" });
    await t.answer("suggest", suggestion("for FrontLeft"));
    await pending;
    expect(t.state().suggestion).toBeNull();
    expect(t.state().busy).toBe(false);
    await t.answer("compute_target", target(2));
    // And its failure would not be shown for RearRight either.
    void t.state().suggest();
    t.choose({ corner: "FrontLeft" });
    await t.fail("suggest", "stale");
    expect((t.state().error?.text ?? "")).toBe("");
  });
});

describe("dyno import", () => {
  it("calls get_shock, import_run_and_correct, list_pistons in order with the run built from the suggestion", async () => {
    const t = await suggested();
    t.state().setGas(180);
    const measured = curve([10, 20], [30, 40]);
    const pending = t.state().importMeasured(measured);
    expect(t.state().busy).toBe(true);
    expect(last(t.calls).args).toEqual({ vehicleId: "veh-1", corner: "FrontLeft" });
    await t.answer("get_shock", { piston_id: "king-2.5" });
    const call = last(t.calls);
    expect(call.command).toBe("import_run_and_correct");
    const run = call.args.run as DynoRun;
    expect(run).toEqual({
      id: "run-test-0",
      source: "laba7_csv",
      vehicle_id: "veh-1",
      corner: "FrontLeft",
      // the stack's own id, which the stack is sent under
      stack_id: "stack-test-0",
      piston_id: "king-2.5",
      // the gas of the stack as suggested, not the changed field
      gas_pressure_pa: 150 * PA_PER_PSI,
      temperature_c: null,
      samples: [],
      curve: measured,
    });
    expect(call.args.gasPsi).toBe(180);
    // The suggested stack as received, under an id of its own; the suggestion itself keeps its id.
    expect(call.args.stack).toEqual({ ...t.state().suggestion!.stack, id: "stack-test-0" });
    expect(t.state().suggestion!.stack.id).toBe("suggested");
    expect(call.args.config).toBeNull();
    const answer = correction("next");
    await t.answer("import_run_and_correct", answer);
    await pending;
    expect(t.sent().slice(2)).toEqual(["get_shock", "import_run_and_correct", "list_pistons"]);
    expect(t.state().correction).toBe(answer);
    expect(t.state().convergence).toEqual([{ rms: curveRms(answer.measured, answer.target) }]);
    expect(t.state().busy).toBe(false);
  });

  it("sends an empty piston id when the corner has no stored shock setup", async () => {
    const t = await suggested();
    void t.state().importMeasured(curve([1, 2], [3, 4]));
    await t.answer("get_shock", null);
    expect((last(t.calls).args.run as DynoRun).piston_id).toBe("");
  });

  it.each([
    ["get_shock", "database is locked"],
    ["import_run_and_correct", "piston  not found"],
  ])("a failure of %s shows its text, adds nothing and ends busy", async (command, error) => {
    const t = await suggested();
    const pending = t.state().importMeasured(curve([1, 2], [3, 4]));
    if (command === "import_run_and_correct") await t.answer("get_shock", null);
    await t.fail(command, error);
    await pending;
    // Told as the import's, where the import was started.
    expect([(t.state().error?.text ?? ""), t.state().failed]).toEqual([error, "import"]);
    expect([t.state().correction, t.state().convergence]).toEqual([null, []]);
    expect(t.state().busy).toBe(false);
    expect(t.refreshes).toEqual([]);
  });

  it("a failed piston refresh keeps the new correction and its convergence entry", async () => {
    const t = await suggested();
    t.failRefresh("list failed");
    const pending = t.state().importMeasured(curve([1, 2], [3, 4]));
    await t.answer("get_shock", null);
    await t.answer("import_run_and_correct", correction("x"));
    await pending;
    expect([(t.state().error?.text ?? ""), t.state().failed]).toEqual(["list failed", "import"]);
    expect(t.state().correction).not.toBeNull();
    expect(t.state().convergence).toHaveLength(1);
    expect(t.state().busy).toBe(false);
  });

  it("counts an answer without a measured curve as 0", async () => {
    const t = await suggested();
    const pending = t.state().importMeasured(curve([1, 2], [3, 4]));
    await t.answer("get_shock", null);
    await t.answer("import_run_and_correct", { ...correction("x"), measured: null });
    await pending;
    expect(t.state().convergence).toEqual([{ rms: 0 }]);
  });

  it("does nothing without a suggestion, while busy, or when the page's choice is no longer the screen's", async () => {
    const t = setup();
    t.choose({});
    await t.answer("compute_target", target(1));
    await t.state().importMeasured(curve([1], [1]));
    expect(t.sent()).toEqual(["compute_target"]);

    const s = await suggested();
    void s.state().suggest();
    await s.state().importMeasured(curve([1], [1]));
    expect(s.sent()).toEqual(["compute_target", "suggest", "suggest"]);
    await s.answer("suggest", suggestion("third"));

    // The page switched corner but the screen has not caught up yet: the FrontLeft stack must not go out as a RearRight run.
    s.setPageChoiceOnly({ corner: "RearRight" as Corner });
    await s.state().importMeasured(curve([1], [1]));
    expect(s.sent()).toEqual(["compute_target", "suggest", "suggest"]);
  });

  it("a corner chosen during an import gets nothing of its answer; the refitted piston is still reloaded", async () => {
    const t = await suggested();
    const pending = t.state().importMeasured(curve([1, 2], [3, 4]));
    await t.answer("get_shock", null);
    // The pills stay usable while the import runs: the user picks RearLeft and its target comes.
    t.choose({ corner: "RearLeft" });
    await t.answer("compute_target", target(2));
    expect(t.state().busy).toBe(true);
    await t.answer("import_run_and_correct", correction("for FrontLeft"));
    await pending;
    expect([t.state().target?.sprung_kg, t.state().suggestion, t.state().correction, t.state().convergence]).toEqual([2, null, null, []]);
    expect(t.refreshes).toEqual(["list_pistons"]);
    expect(t.state().busy).toBe(false);
    // The next suggest is RearLeft's own.
    void t.state().suggest();
    expect(last(t.calls).args).toEqual({ vehicleId: "veh-1", corner: "RearLeft", gasPsi: 150, config: null });
  });

  it("a vehicle chosen before get_shock answers sends no run, and a stale failure shows nothing", async () => {
    const t = await suggested();
    const pending = t.state().importMeasured(curve([1, 2], [3, 4]));
    t.choose({ vehicleId: "veh-2" });
    await t.answer("get_shock", null);
    await pending;
    expect(t.sent()).toEqual(["compute_target", "suggest", "get_shock", "compute_target"]);
    expect(t.state().busy).toBe(false);

    const u = await suggested();
    const failing = u.state().importMeasured(curve([1, 2], [3, 4]));
    await u.answer("get_shock", null);
    u.choose({ corner: "FrontRight" });
    await u.fail("import_run_and_correct", "piston  not found");
    await failing;
    expect([(u.state().error?.text ?? ""), u.state().busy]).toEqual(["", false]);
  });

  it("two imports with Apply between them keep both convergence entries", async () => {
    const t = await suggested();
    void t.state().importMeasured(curve([1, 2], [3, 4]));
    await t.answer("get_shock", null);
    await t.answer("import_run_and_correct", correction("applied"));
    t.state().applyCorrection();
    expect(t.state().correction).toBeNull();
    expect((t.state().suggestion!.stack as unknown as { tag: string }).tag).toBe("applied");
    void t.state().importMeasured(curve([5, 6], [7, 8]));
    await t.answer("get_shock", null);
    expect((last(t.calls).args.stack as unknown as { tag: string }).tag).toBe("applied");
    expect((last(t.calls).args.run as DynoRun).id).toBe("run-test-1");
    await t.answer("import_run_and_correct", correction("again"));
    expect(t.state().convergence).toHaveLength(2);
  });

  it("applies a correction while a suggest runs; the suggest's answer then replaces it", async () => {
    const t = await suggested();
    void t.state().importMeasured(curve([1, 2], [3, 4]));
    await t.answer("get_shock", null);
    await t.answer("import_run_and_correct", correction("one"));
    const pending = t.state().suggest();
    t.state().applyCorrection();
    expect(t.state().busy).toBe(true);
    expect(t.state().correction).toBeNull();
    expect((t.state().suggestion!.stack as unknown as { tag: string }).tag).toBe("one");
    await t.answer("suggest", suggestion("newer"));
    await pending;
    expect((t.state().suggestion!.stack as unknown as { tag: string }).tag).toBe("newer");
  });
});

describe("demo run", () => {
  it("is 15 % softer in compression and 12 % firmer in rebound than predicted, on a copy", () => {
    const predicted = curve([1000, 500], [2000, 100]);
    const run = simulatedRun(predicted);
    expect(run.compression_n[0]).toBeCloseTo(850, 9);
    expect(run.rebound_n[0]).toBeCloseTo(2240, 9);
    expect(run.grid).toEqual(predicted.grid);
    expect(run.zones).toEqual(predicted.zones);
    expect(run.grid).not.toBe(predicted.grid);
    expect(predicted.compression_n).toEqual([1000, 500]);
  });

  it("keeps an absent predicted force absent", () => {
    const run = simulatedRun({ ...curve([1, 2], [3, 4]), compression_n: [null, 100] });
    expect(run.compression_n[0]).toBeNull();
  });
});
