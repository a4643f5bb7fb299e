// @vitest-environment jsdom
// The export as the Shocks & Pistons screen runs it: in the window, the success is said only on
// the window's word that the file was written, and a failed export never shows it, not for a
// frame; in a browser, where nothing tells, it is said once the download is handed over.
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeApi } from "../src/lib/api";
import { DOWNLOAD_FAILED_EVENT, DOWNLOAD_FINISHED_EVENT } from "../src/lib/bridge";
import { ShocksAndPistons } from "../src/screens/ShocksAndPistons";
import { mountInPage, testPage } from "./pageFixture";

const SUCCESS = "Exported calibration backup.";
const FILE = "/home/tuner/Downloads/quenra-calibration.json";

const message = () => document.querySelector(".sp-message")?.textContent ?? "";

/** Every text the screen's message takes from now on ("" for none), each change as it comes. */
function messagesShown() {
  const shown: string[] = [];
  let last = message();
  const observer = new MutationObserver(() => {
    if (message() !== last) shown.push((last = message()));
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  return { shown, stop: () => observer.disconnect() };
}

let downloads: string[] = [];

// The download as the web view takes it: a click on a link with a file name, kept here.
const takeDownload = (e: MouseEvent) => {
  const link = e.target as HTMLAnchorElement;
  if (!link.download) return;
  e.preventDefault();
  downloads.push(link.download);
};

beforeEach(() => {
  downloads = [];
  // jsdom makes no blob URLs.
  URL.createObjectURL = () => "blob:quenra://app/1";
  URL.revokeObjectURL = () => {};
  document.addEventListener("click", takeDownload);
});

afterEach(() => {
  document.removeEventListener("click", takeDownload);
  cleanup();
  vi.unstubAllGlobals();
});

/** The screen on a page served from `url`, its export answered; clicks Export and waits for the hand-over. */
async function exportFrom(url: string, earlier = "") {
  vi.stubGlobal("location", new URL(url));
  const api = makeApi(async (command) => (command === "export_calibration" ? { version: 1, pistons: [] } : []));
  mountInPage(<ShocksAndPistons />, testPage({ ready: true }, api));
  if (earlier) {
    await act(async () => void window.dispatchEvent(new CustomEvent(DOWNLOAD_FINISHED_EVENT, { detail: { path: earlier } })));
    expect(screen.getByText(SUCCESS)).toBeTruthy();
  }
  const watch = messagesShown();
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Export calibration" })));
  await vi.waitFor(() => expect(downloads).toEqual(["quenra-calibration.json"]));
  return watch;
}

const tell = (name: string, detail: unknown) =>
  act(async () => void window.dispatchEvent(new CustomEvent(name, { cancelable: true, detail })));

describe("the export in the window", () => {
  it("says nothing until the window tells the file was written, then says it worked", async () => {
    const watch = await exportFrom("quenra://app/index.html");
    expect(document.querySelector(".sp-message")).toBeNull();
    await tell(DOWNLOAD_FINISHED_EVENT, { path: FILE });
    expect(screen.getByText(SUCCESS).className).toBe("warn sp-message");
    watch.stop();
    expect(watch.shown).toEqual([SUCCESS]);
  });

  it.each([
    ["first", ""],
    ["after an export that worked", "/home/tuner/Downloads/quenra-calibration (1).json"],
  ])("that fails, %s, never shows the success", async (_when, earlier) => {
    const watch = await exportFrom("quenra://app/index.html", earlier);
    await tell(DOWNLOAD_FAILED_EVENT, { path: FILE, reason: "Not a directory" });
    const failure = `Export failed: ${FILE}: Not a directory`;
    expect(screen.getByText(failure).className).toBe("error-line sp-message");
    watch.stop();
    expect(watch.shown).toEqual(earlier ? ["", failure] : [failure]);
  });
});

describe("the export in a browser on the devserver", () => {
  it("says it worked once the download is handed over, as nothing tells more", async () => {
    const watch = await exportFrom("http://127.0.0.1:1420/");
    await vi.waitFor(() => expect(screen.getByText(SUCCESS)).toBeTruthy());
    watch.stop();
    expect(watch.shown).toEqual([SUCCESS]);
  });
});
