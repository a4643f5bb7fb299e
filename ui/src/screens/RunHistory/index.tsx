// Run History: the selected vehicle's dyno runs, newest first, under a short
// setup sheet that prints as the page. It writes nothing.

import { useEffect, useId, useMemo, useState } from "react";
import { Announcement, told } from "../../components/Announcement";
import { VehicleOptions } from "../../components/VehicleOptions";
import { errorText } from "../../lib/bridge";
import { vehicleLabel } from "../../lib/defaults";
import { usePage, usePageState } from "../../state/PageContext";
import { NO_LISTING, NO_RUNS_TEXT, runCells, runsOf, sheetHeading, sheetNotes, type RunListing } from "./runSheet";

export function RunHistory() {
  const { api } = usePage();
  const vehicles = usePageState((s) => s.vehicles);
  const selectedVehicleId = usePageState((s) => s.selectedVehicleId);
  const selectVehicle = usePageState((s) => s.selectVehicle);
  const [listing, setListing] = useState<RunListing>(NO_LISTING);
  const vehicleField = useId();

  useEffect(() => {
    if (!selectedVehicleId) return;
    // An answer for a vehicle that is no longer selected (or after the screen is left) is dropped.
    let current = true;
    api.listRuns(selectedVehicleId).then(
      (answer) => {
        if (current) setListing({ vehicleId: selectedVehicleId, runs: answer, failure: "" });
      },
      (e: unknown) => {
        const text = errorText(e);
        console.error("list_runs failed", text);
        if (current) setListing({ vehicleId: selectedVehicleId, runs: [], failure: text });
      },
    );
    return () => {
      current = false;
    };
  }, [api, selectedVehicleId]);

  const vehicle = vehicles.find((v) => v.id === selectedVehicleId) ?? null;
  const { runs, failure } = runsOf(listing, selectedVehicleId);
  // Each failed call is told anew, the same text as the last one included.
  const failureTold = useMemo(() => (listing.failure ? told(`The runs could not be listed: ${listing.failure}`) : null), [listing]);

  return (
    <div className="history">
      <div className="spread history-head">
        <div>
          <h1>Run History</h1>
          <div className="sub">Every dyno run for the vehicle, newest first. Print this as the setup sheet.</div>
        </div>
        <div className="field history-vehicle">
          <label htmlFor={vehicleField}>Vehicle</label>
          {/* A long name is cut in the box: the whole chosen name is its title. */}
          <select
            id={vehicleField}
            value={vehicle ? vehicle.id : ""}
            title={vehicle ? vehicleLabel(vehicle) : undefined}
            onChange={(e) => selectVehicle(e.target.value)}
          >
            <VehicleOptions vehicles={vehicles} />
          </select>
        </div>
      </div>

      {vehicle && (
        <div className="panel setup-sheet">
          <div className="spread">
            <h2>{sheetHeading(vehicle)}</h2>
            <button type="button" className="btn print-button" onClick={() => window.print()}>
              Print / PDF
            </button>
          </div>
          <div className="hint">{sheetNotes(vehicle)}</div>
        </div>
      )}

      <div className="panel run-table">
        <Announcement message={failure ? failureTold : null} className="error-line runs-failed" />
        <table>
          <thead>
            <tr>
              <th>Corner</th>
              <th>Source</th>
              <th>Piston</th>
              <th>Gas</th>
              <th>Temp</th>
              <th>Stack</th>
            </tr>
          </thead>
          <tbody>
            {failure ? null : runs.length === 0 ? (
              <tr>
                <td colSpan={6} className="no-runs">
                  {NO_RUNS_TEXT}
                </td>
              </tr>
            ) : (
              runs.map((run, i) => {
                const c = runCells(run);
                return (
                  <tr key={`${run.id}-${i}`}>
                    <td>
                      <b>{c.corner}</b>
                    </td>
                    <td>{c.source}</td>
                    {/* The ids wrap, one of a single long word too. */}
                    <td className="run-id">{c.piston}</td>
                    <td>{c.gas}</td>
                    <td>{c.temp}</td>
                    <td className="mono run-id">{c.stack}</td>
                  </tr>
                );
              })
            )}
          </tbody>
        </table>
      </div>
    </div>
  );
}
