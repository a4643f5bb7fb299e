// Shocks & Pistons: every stored piston with its calibration, and the
// calibration backup file (export as a download, import from a picked file).
// Bore and shaft always in inches.

import { useEffect, useState } from "react";
import { Announcement, told, type Told } from "../../components/Announcement";
import { onDownloadFailed, onDownloadFinished, runsInWindow } from "../../lib/bridge";
import type { CalibrationState, MaybeNumber, Piston } from "../../lib/records";
import { formatNumber, mToIn } from "../../lib/units";
import { usePage, usePageState } from "../../state/PageContext";
import {
  BACKUP_FILE_NAME,
  BACKUP_MEDIA_TYPE,
  downloadFailedMessage,
  EXPORTED_MESSAGE,
  exportBackup,
  importBackup,
  isFailureMessage,
  offerDownload,
} from "./backup";

export const CALIBRATION_STATE_TEXT: Readonly<Record<CalibrationState, string>> = {
  theoretical: "theoretical",
  partially_calibrated: "partially calibrated",
  calibrated: "calibrated",
};

const kpa = (pa: MaybeNumber | undefined) => (typeof pa === "number" ? pa / 1000 : null);

export function PistonRow({ piston }: { piston: Piston }) {
  const c = piston.calibration;
  return (
    <tr>
      {/* A long name wraps in its column, so the table keeps all its columns in the screen. */}
      <td className="sp-name">
        <b>{piston.name}</b>
      </td>
      <td>{piston.brand}</td>
      <td>{formatNumber(mToIn(piston.bore_m), 2)}″</td>
      <td>{formatNumber(mToIn(piston.shaft_m), 3)}″</td>
      <td>{formatNumber(piston.port_count, 0)}</td>
      <td>
        <span className={"badge " + piston.calibration_state}>
          {CALIBRATION_STATE_TEXT[piston.calibration_state] ?? piston.calibration_state}
        </span>
      </td>
      <td>{formatNumber(piston.backing_runs, 0)}</td>
      <td className="mono">{formatNumber(c?.area_scale, 2)}</td>
      <td className="mono">{formatNumber(c?.bleed_coeff_scale, 2)}</td>
      <td className="mono">{formatNumber(c?.discharge_coeff_scale, 2)}</td>
      <td className="mono">{formatNumber(kpa(c?.stack_lift_offset_pa), 0)} kPa</td>
    </tr>
  );
}

export function ShocksAndPistons() {
  const { api } = usePage();
  const pistons = usePageState((s) => s.pistons);
  const refreshPistons = usePageState((s) => s.refreshPistons);
  const [message, setMessage] = useState<Told | null>(null);
  const say = (text: string) => setMessage(told(text));

  // In the window, its word on the backup's download says how the export ended.
  useEffect(() => {
    const stopFailed = onDownloadFailed((failure) => setMessage(told(downloadFailedMessage(failure))));
    const stopFinished = onDownloadFinished(() => setMessage(told(EXPORTED_MESSAGE)));
    return () => {
      stopFailed();
      stopFinished();
    };
  }, []);

  const onExport = async () => {
    const windowTells = runsInWindow();
    // Until the window's word, no message of an earlier action stands for this export.
    if (windowTells) setMessage(null);
    const download = (text: string) => offerDownload(text, BACKUP_FILE_NAME, BACKUP_MEDIA_TYPE);
    const said = await exportBackup(api, download, windowTells);
    if (said !== null) say(said);
  };

  const onImport = async (files: FileList | null) => {
    const file = files?.[0];
    if (!file) return;
    say(await importBackup(api, refreshPistons, () => file.text(), file.size));
  };

  const failed = message !== null && isFailureMessage(message.text);

  return (
    <div className="shocks-pistons">
      <div className="spread sp-head">
        <div>
          <h1>Shocks &amp; Pistons</h1>
          <div className="sub">The calibration anchor. Each piston's fit is corrected by real dyno runs.</div>
        </div>
        <div className="row sp-actions">
          <button type="button" className="btn" onClick={() => void onExport()}>
            Export calibration
          </button>
          <label className="btn ghost sp-import">
            Import
            <input type="file" accept="application/json" onChange={(e) => void onImport(e.target.files)} />
          </label>
        </div>
      </div>
      {/* A failed import or export is announced where it is told, under its buttons; a success is only shown. */}
      <Announcement message={failed ? message : null} className="error-line sp-message" />
      {message && !failed ? <div className="warn sp-message">{message.text}</div> : null}
      <div className="panel sp-table">
        <table>
          <thead>
            <tr>
              <th>Piston</th>
              <th>Brand</th>
              <th>Bore</th>
              <th>Shaft</th>
              <th>Ports</th>
              <th>State</th>
              <th>Runs</th>
              <th>Area×</th>
              <th>Bleed×</th>
              <th>Cd×</th>
              <th>Lift offset</th>
            </tr>
          </thead>
          <tbody>
            {pistons.map((p) => (
              <PistonRow key={p.id} piston={p} />
            ))}
          </tbody>
        </table>
      </div>
      <div className="hint">
        Port area / bleed / seat are best-estimate seeds (Fox/King don't publish them) and are corrected per piston by
        the dyno. Identity params (1.00×, 0 offset) = uncalibrated, nothing hidden.
      </div>
    </div>
  );
}
