import { describe, expect, it, vi } from "vitest";
import { defaultStack, shockFromPiston } from "../src/lib/defaults";
import type { DampingCurve, ShockSetup, StackSetup } from "../src/lib/records";
import { createPredictionFeed } from "../src/screens/StackBuilder/prediction";
import { updateShim } from "../src/screens/StackBuilder/stackEdit";
import { PISTON } from "./pistonFixture";

interface Pending {
  args: [ShockSetup, string, StackSetup];
  resolve: (c: DampingCurve) => void;
  reject: (e: unknown) => void;
}

/** A predict whose answers the test hands out in any order. */
function controlledPredict() {
  const calls: Pending[] = [];
  const predict = (shock: ShockSetup, pistonId: string, stack: StackSetup) =>
    new Promise<DampingCurve>((resolve, reject) => calls.push({ args: [shock, pistonId, stack], resolve, reject }));
  return { calls, predict };
}

const curve = (force: number): DampingCurve => ({
  grid: { points_mps: [0.0254] },
  compression_n: [force],
  rebound_n: [force],
  zones: { low_speed_max_mps: 0.0635, knee_mps: 0.2032, reb_low_speed_max_mps: 0.1016, reb_knee_mps: 0.254 },
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("live prediction", () => {
  it("sends the shock built from the piston, its id and the whole stack", () => {
    const { calls, predict } = controlledPredict();
    const feed = createPredictionFeed(predict, () => {});
    const stack = defaultStack(PISTON);
    feed.request(PISTON, stack);
    expect(calls).toHaveLength(1);
    expect(calls[0].args).toEqual([shockFromPiston(PISTON), "king-2.5", stack]);
  });

  it("plots only the newest answer: a slow older answer arriving later is dropped", async () => {
    const { calls, predict } = controlledPredict();
    const plotted: DampingCurve[] = [];
    const feed = createPredictionFeed(predict, (c) => plotted.push(c));
    const first = defaultStack(PISTON);
    feed.request(PISTON, first);
    feed.request(PISTON, updateShim(first, "compression", 0, { count: 3 }));
    calls[1].resolve(curve(2));
    await settle();
    calls[0].resolve(curve(1));
    await settle();
    expect(plotted).toEqual([curve(2)]);
  });

  it("drops an answer that comes before the newest call's own, and takes the newest's", async () => {
    const { calls, predict } = controlledPredict();
    const plotted: DampingCurve[] = [];
    const feed = createPredictionFeed(predict, (c) => plotted.push(c));
    const stack = defaultStack(PISTON);
    feed.request(PISTON, stack);
    feed.request(PISTON, stack);
    feed.request(PISTON, stack);
    calls[0].resolve(curve(1));
    calls[1].resolve(curve(2));
    await settle();
    expect(plotted).toEqual([]);
    calls[2].resolve(curve(3));
    await settle();
    expect(plotted).toEqual([curve(3)]);
  });

  it("keeps the last curve when the newest call fails, and writes the failure to the console", async () => {
    const { calls, predict } = controlledPredict();
    const plotted: DampingCurve[] = [];
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      const feed = createPredictionFeed(predict, (c) => plotted.push(c));
      const stack = defaultStack(PISTON);
      feed.request(PISTON, stack);
      calls[0].resolve(curve(1));
      await settle();
      feed.request(PISTON, updateShim(stack, "rebound", 0, { count: 1.5 }));
      calls[1].reject("invalid args `stack` for command `predict`: invalid value: floating point `1.5`");
      await settle();
      expect(plotted).toEqual([curve(1)]);
      expect(error).toHaveBeenCalledWith(
        "predict failed",
        "invalid args `stack` for command `predict`: invalid value: floating point `1.5`",
      );
    } finally {
      error.mockRestore();
    }
  });

  it("reports a refusal only when it is the newest call's, so an older refusal leaves the plot current", async () => {
    const { calls, predict } = controlledPredict();
    const refused: string[] = [];
    const plotted: DampingCurve[] = [];
    const feed = createPredictionFeed(predict, (c) => plotted.push(c), () => {}, (t) => refused.push(t));
    const stack = defaultStack(PISTON);
    feed.request(PISTON, updateShim(stack, "compression", 0, { count: 1.5 }));
    feed.request(PISTON, stack);
    calls[0].reject("refused 1.5");
    calls[1].resolve(curve(2));
    await settle();
    expect([refused, plotted]).toEqual([[], [curve(2)]]);
    feed.request(PISTON, updateShim(stack, "compression", 0, { count: 2.5 }));
    calls[2].reject("refused 2.5");
    await settle();
    expect(refused).toEqual(["refused 2.5"]);
    feed.stop();
    feed.request(PISTON, stack);
    feed.stop();
    calls[3].reject("after leaving");
    await settle();
    expect(refused).toEqual(["refused 2.5"]);
  });

  it("delivers nothing once stopped, and a new request after that counts again", async () => {
    const { calls, predict } = controlledPredict();
    const plotted: DampingCurve[] = [];
    const feed = createPredictionFeed(predict, (c) => plotted.push(c));
    feed.request(PISTON, defaultStack(PISTON));
    feed.stop();
    calls[0].resolve(curve(1));
    await settle();
    expect(plotted).toEqual([]);
    feed.request(PISTON, defaultStack(PISTON));
    calls[1].resolve(curve(2));
    await settle();
    expect(plotted).toEqual([curve(2)]);
  });
});
