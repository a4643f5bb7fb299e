import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { makeApi } from "../src/lib/api";
import type { Piston } from "../src/lib/records";
import { PistonRow, ShocksAndPistons } from "../src/screens/ShocksAndPistons";
import {
  backupText,
  downloadFailedMessage,
  exportBackup,
  importBackup,
  isFailureMessage,
  MAX_BACKUP_BYTES,
} from "../src/screens/ShocksAndPistons/backup";
import { renderInPage } from "./pageFixture";
import { PISTON } from "./pistonFixture";


const row = (p: Piston) =>
  [...renderToStaticMarkup(<table><tbody><PistonRow piston={p} /></tbody></table>).matchAll(/<td[^>]*>(.*?)<\/td>/g)].map((m) => m[1]);

describe("the piston table", () => {
  it("shows a neutral piston with 2.50″ bore, identity factors and 0 kPa", () => {
    expect(row(PISTON)).toEqual([
      "<b>King 2.5</b>",
      "King",
      "2.50″",
      "0.875″",
      "6",
      '<span class="badge theoretical">theoretical</span>',
      "0",
      "1.00",
      "1.00",
      "1.00",
      "0 kPa",
    ]);
  });

  it("shows a refitted piston's state, runs and factors; an absent figure reads —", () => {
    const cells = row({
      ...PISTON,
      calibration_state: "partially_calibrated",
      backing_runs: 3,
      calibration: { area_scale: 0.9349, bleed_coeff_scale: 1.125, discharge_coeff_scale: null as never, stack_lift_offset_pa: -12600 },
    });
    expect(cells.slice(5)).toEqual([
      '<span class="badge partially_calibrated">partially calibrated</span>',
      "3",
      "0.93",
      "1.13",
      "—",
      "-13 kPa",
    ]);
    expect(row({ ...PISTON, calibration_state: "calibrated" })[5]).toBe('<span class="badge calibrated">calibrated</span>');
  });

  it("has the heading, the two actions, the column heads and the hint", () => {
    const html = renderInPage(<ShocksAndPistons />);
    expect(html).toContain("<h1>Shocks &amp; Pistons</h1>");
    expect(html).toContain("The calibration anchor. Each piston&#x27;s fit is corrected by real dyno runs.");
    expect(html).toContain(">Export calibration</button>");
    expect(html).toMatch(/<label class="btn ghost sp-import">Import<input type="file" accept="application\/json"\/><\/label>/);
    const heads = [...html.matchAll(/<th>(.*?)<\/th>/g)].map((m) => m[1]);
    expect(heads).toEqual(["Piston", "Brand", "Bore", "Shaft", "Ports", "State", "Runs", "Area×", "Bleed×", "Cd×", "Lift offset"]);
    expect(html).toContain(
      "Port area / bleed / seat are best-estimate seeds (Fox/King don&#x27;t publish them) and are corrected per piston by the dyno. Identity params (1.00×, 0 offset) = uncalibrated, nothing hidden.",
    );
  });
});

function stub(answer: (command: string, args: Record<string, unknown>) => Promise<unknown>) {
  const calls: string[] = [];
  const api = makeApi((command, args = {}) => {
    calls.push(command);
    return answer(command, args);
  });
  const refresh = async () => void calls.push("list_pistons");
  return { api, calls, refresh };
}

describe("the backup file", () => {
  it("is the answer with two-space indentation, keys in the answer's order, whole numbers without a fraction", () => {
    expect(backupText({ version: 1, pistons: [{ name: "Fox 2.0", area_scale: 1.0 }] })).toBe(
      '{\n  "version": 1,\n  "pistons": [\n    {\n      "name": "Fox 2.0",\n      "area_scale": 1\n    }\n  ]\n}',
    );
  });

  // where the page runs, whether the window tells how the download ends, what export says once handed over
  it.each([
    ["in a browser", false, "Exported calibration backup."],
    ["in the window, which tells it later", true, null],
  ])("export %s (told: %s) hands the text to the download; a failed export says so", async (_where, windowTells, said) => {
    const good = stub(async () => ({ version: 1, pistons: [] }));
    const files: string[] = [];
    expect(await exportBackup(good.api, (t) => files.push(t), windowTells)).toBe(said);
    expect(files).toEqual(['{\n  "version": 1,\n  "pistons": []\n}']);
    const bad = stub(() => Promise.reject("database is locked"));
    expect(await exportBackup(bad.api, (t) => files.push(t), windowTells)).toBe("Export failed: database is locked");
    expect(files).toHaveLength(1);
  });

  // file text, import answer, calls made, message
  const IMPORTS: Array<[string, string, () => Promise<unknown>, string[], string]> = [
    ["one piston", '{"version":1,"pistons":[{}]}', async () => 1, ["import_calibration", "list_pistons"], "Imported 1 piston calibrations."],
    ["none", '{"version":1,"pistons":[]}', async () => 0, ["import_calibration", "list_pistons"], "Imported 0 piston calibrations."],
    [
      "a refusal of the back end",
      '{"pistons":[]}',
      () => Promise.reject("invalid args `backup` for command `import_calibration`: missing field `version`"),
      ["import_calibration"],
      "Import failed: invalid args `backup` for command `import_calibration`: missing field `version`",
    ],
  ];

  it.each(IMPORTS)("import of %s", async (_n, text, answer, calls, message) => {
    const s = stub(answer);
    expect(await importBackup(s.api, s.refresh, async () => text)).toBe(message);
    expect(s.calls).toEqual(calls);
  });

  it("sends the parsed file as backup, and a text that is not JSON calls nothing", async () => {
    let sent: unknown;
    const s = stub(async (_c, args) => {
      sent = args.backup;
      return 2;
    });
    await importBackup(s.api, s.refresh, async () => '{"version":1,"pistons":[1,"x"]}');
    expect(sent).toEqual({ version: 1, pistons: [1, "x"] });
    const bad = stub(async () => 0);
    const message = await importBackup(bad.api, bad.refresh, async () => "not json");
    expect(message).toMatch(/^Import failed: SyntaxError: /);
    expect(bad.calls).toEqual([]);
  });

  it.each([
    ["one byte over 16 MiB is refused unread", MAX_BACKUP_BYTES + 1, "Import failed: the file is larger than 16 MiB (16777217 bytes).", []],
    ["exactly 16 MiB is read and imported", MAX_BACKUP_BYTES, "Imported 0 piston calibrations.", ["read", "import_calibration", "list_pistons"]],
  ] as const)("a file of %s", async (_n, size, message, calls) => {
    const s = stub(async () => 0);
    const readText = async () => {
      s.calls.push("read");
      return '{"version":1,"pistons":[]}';
    };
    expect(await importBackup(s.api, s.refresh, readText, size)).toBe(message);
    expect(s.calls).toEqual(calls);
  });

  it("a file the window could not save is told with its full path and the system's reason, as a failure", () => {
    const message = downloadFailedMessage({ path: "/home/tuner/blocked/Downloads/quenra-calibration.json", reason: "Not a directory" });
    expect(message).toBe("Export failed: /home/tuner/blocked/Downloads/quenra-calibration.json: Not a directory");
    expect(isFailureMessage(message)).toBe(true);
  });

  it.each([
    ["Import failed: database is locked", true],
    ["Export failed: database is locked", true],
    ["Imported 2 piston calibrations.", false],
    ["Exported calibration backup.", false],
  ])("%s is a failure: %s", (message, failed) => {
    expect(isFailureMessage(message)).toBe(failed);
  });

  it("a file that cannot be read says so", async () => {
    const s = stub(async () => 0);
    expect(await importBackup(s.api, s.refresh, () => Promise.reject(new Error("NotReadableError")))).toBe(
      "Import failed: Error: NotReadableError",
    );
    expect(s.calls).toEqual([]);
  });
});
