// Live prediction for the Stack Builder: one predict per change, at once, and
// only the answer to the newest call is shown. Calls are not queued; an older
// answer that arrives late is dropped, and so is every answer after `stop`.
// A refusal of the newest call is reported too, so the screen can say that the
// curve it holds no longer belongs to the stack on screen.

import type { Api } from "../../lib/api";
import { errorText } from "../../lib/bridge";
import { shockFromPiston } from "../../lib/defaults";
import { createGenerations } from "../../lib/generations";
import type { DampingCurve, Piston, StackSetup } from "../../lib/records";

export interface PredictionFeed {
  /** Sends predict for this piston and stack; a call made before it no longer counts. */
  request(piston: Piston, stack: StackSetup): void;
  /** No answer is delivered after this (the screen is gone). */
  stop(): void;
}

export function createPredictionFeed(
  predict: Api["predict"],
  onCurve: (curve: DampingCurve) => void,
  logFailure: (text: string) => void = (text) => console.error("predict failed", text),
  onRejected: (text: string) => void = () => {},
): PredictionFeed {
  const calls = createGenerations();
  return {
    request(piston, stack) {
      const call = calls.next();
      // Never a vehicle's setup: the shock is built from the chosen piston.
      predict(shockFromPiston(piston), piston.id, stack).then(
        (curve) => {
          if (calls.isNewest(call)) onCurve(curve);
        },
        // The stack stays as edited.
        (e: unknown) => {
          const text = errorText(e);
          logFailure(text);
          if (calls.isNewest(call)) onRejected(text);
        },
      );
    },
    stop() {
      calls.next();
    },
  };
}
