// The sidebar's entries, in order, each with the screen it shows. The screens are
// imported by name, so an entry naming a screen that does not exist fails to compile.

import type { ComponentType } from "react";
import { RunHistory } from "./screens/RunHistory";
import { ShocksAndPistons } from "./screens/ShocksAndPistons";
import { StackBuilder } from "./screens/StackBuilder";
import { ValvingSession } from "./screens/ValvingSession";
import { VehicleLibrary } from "./screens/VehicleLibrary";

export interface NavItem {
  id: ScreenId;
  label: string;
  component: ComponentType;
}

export type ScreenId = "session" | "vehicles" | "pistons" | "builder" | "history";

export const NAV_ITEMS: readonly NavItem[] = [
  { id: "session", label: "Valving Session", component: ValvingSession },
  { id: "vehicles", label: "Vehicles", component: VehicleLibrary },
  { id: "pistons", label: "Shocks & Pistons", component: ShocksAndPistons },
  { id: "builder", label: "Stack Builder", component: StackBuilder },
  { id: "history", label: "Run History", component: RunHistory },
];
