// The calibration backup file: written by the page from export_calibration's
// answer, read back from a file the user picks.

import type { Api } from "../../lib/api";
import { errorText } from "../../lib/bridge";

export const BACKUP_FILE_NAME = "quenra-calibration.json";
export const BACKUP_MEDIA_TYPE = "application/json";

/** The file's text: the answer as JSON with two-space indentation, keys in the answer's order. */
export function backupText(backup: unknown): string {
  return JSON.stringify(backup, null, 2);
}

/** Hands the text to the web view as a download named `name`; the view decides where it goes. */
export function offerDownload(text: string, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

type Steps = Pick<Api, "exportCalibration" | "importCalibration">;

export async function exportBackup(api: Steps, download: (text: string) => void): Promise<string> {
  try {
    const backup = await api.exportCalibration();
    download(backupText(backup));
    return "Exported calibration backup.";
  } catch (e) {
    return "Export failed: " + errorText(e);
  }
}

/** Parses, imports and refreshes the piston list; the message for the user either way. */
export async function importBackup(api: Steps, refreshPistons: () => Promise<void>, readText: () => Promise<string>): Promise<string> {
  try {
    const text = await readText();
    const count = await api.importCalibration(JSON.parse(text));
    await refreshPistons();
    return "Imported " + String(count) + " piston calibrations.";
  } catch (e) {
    return "Import failed: " + errorText(e);
  }
}
