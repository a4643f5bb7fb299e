import { vehicleLabel } from "../lib/defaults";
import type { Vehicle } from "../lib/records";

/** The entries of a vehicle drop-down: "— select —" (no vehicle), then each vehicle by make and model. */
export function VehicleOptions({ vehicles }: { vehicles: readonly Vehicle[] }) {
  return (
    <>
      <option value="">— select —</option>
      {vehicles.map((v) => (
        <option key={v.id} value={v.id}>
          {vehicleLabel(v)}
        </option>
      ))}
    </>
  );
}
