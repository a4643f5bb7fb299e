// The sidebar's entries, in order. `component` names the screen's folder under
// src/screens/ (and the component it exports).

export interface NavItem {
  id: ScreenId;
  label: string;
  component: string;
}

export type ScreenId = "session" | "vehicles" | "pistons" | "builder" | "history";

export const NAV_ITEMS: readonly NavItem[] = [
  { id: "session", label: "Valving Session", component: "ValvingSession" },
  { id: "vehicles", label: "Vehicles", component: "VehicleLibrary" },
  { id: "pistons", label: "Shocks & Pistons", component: "ShocksAndPistons" },
  { id: "builder", label: "Stack Builder", component: "StackBuilder" },
  { id: "history", label: "Run History", component: "RunHistory" },
];
