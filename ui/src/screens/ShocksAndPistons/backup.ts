// The calibration backup file: written by the page from export_calibration's
// answer, read back from a file the user picks.

import type { Api } from "../../lib/api";
import { errorText, type DownloadFailure } from "../../lib/bridge";
import { MAX_ARGUMENTS_BYTES } from "../../lib/commands";

export const BACKUP_FILE_NAME = "quenra-calibration.json";
export const BACKUP_MEDIA_TYPE = "application/json";

/** The back end refuses a larger request body, so a larger file is refused before it is read. */
export const MAX_BACKUP_BYTES = MAX_ARGUMENTS_BYTES;

const IMPORT_FAILED = "Import failed: ";
const EXPORT_FAILED = "Export failed: ";

/** Whether a message of the backup actions tells of a failure (shown in the danger colour). */
export function isFailureMessage(message: string): boolean {
  return message.startsWith(IMPORT_FAILED) || message.startsWith(EXPORT_FAILED);
}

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

/** What the screen says when the window could not save the file: where it was going and why. */
export function downloadFailedMessage(failure: DownloadFailure): string {
  return `${EXPORT_FAILED}${failure.path}: ${failure.reason}`;
}

/** What the screen says once the backup's file is written (or, in a browser, handed over). */
export const EXPORTED_MESSAGE = "Exported calibration backup.";

type Steps = Pick<Api, "exportCalibration" | "importCalibration">;

/**
 * Asks for the backup and hands its text to `download`; the message for the user, or null when
 * the window tells how the download ends (`windowTells`): the window's word then says whether the
 * file was written (EXPORTED_MESSAGE) or not (downloadFailedMessage). A browser tells nothing, so
 * there the export counts as done once handed over.
 */
export async function exportBackup(
  api: Steps,
  download: (text: string) => void,
  windowTells: boolean,
): Promise<string | null> {
  try {
    const backup = await api.exportCalibration();
    download(backupText(backup));
    return windowTells ? null : EXPORTED_MESSAGE;
  } catch (e) {
    return EXPORT_FAILED + errorText(e);
  }
}

/**
 * Parses, imports and refreshes the piston list; the message for the user either way.
 * A file of more than `MAX_BACKUP_BYTES` (its size as the picker reports it) is not read.
 */
export async function importBackup(
  api: Steps,
  refreshPistons: () => Promise<void>,
  readText: () => Promise<string>,
  sizeBytes = 0,
): Promise<string> {
  if (sizeBytes > MAX_BACKUP_BYTES) return `${IMPORT_FAILED}the file is larger than 16 MiB (${sizeBytes} bytes).`;
  try {
    const text = await readText();
    const count = await api.importCalibration(JSON.parse(text));
    await refreshPistons();
    return "Imported " + String(count) + " piston calibrations.";
  } catch (e) {
    return IMPORT_FAILED + errorText(e);
  }
}
