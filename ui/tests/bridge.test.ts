import { afterEach, describe, expect, it, vi } from "vitest";
import { api } from "../src/lib/api";
import {
  DOWNLOAD_FAILED_EVENT,
  DOWNLOAD_FINISHED_EVENT,
  errorText,
  invokeCommand,
  onDownloadFailed,
  onDownloadFinished,
  runsInWindow,
} from "../src/lib/bridge";

type Reply = { status: number; body: string };

/** A fetch that answers each request only when the test says so, in the order they came. */
function heldFetch() {
  const requests: Array<{ url: string; init: RequestInit; answer: (r: Reply | Error) => void }> = [];
  const f = vi.fn(
    (url: string, init: RequestInit) =>
      new Promise<Response>((resolve, reject) => {
        requests.push({
          url,
          init,
          answer: (r) => (r instanceof Error ? reject(r) : resolve(new Response(r.body, { status: r.status }))),
        });
      }),
  );
  vi.stubGlobal("fetch", f);
  return requests;
}

/** Lets every promise reaction that is ready run. */
const settle = () => new Promise((r) => setTimeout(r, 0));

function stubFetch(status: number, body: string) {
  const f = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));
  vi.stubGlobal("fetch", f);
  return f;
}

describe("the command road", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("posts the arguments as JSON to /ipc/<command> of the page's own origin", async () => {
    const f = stubFetch(200, '[{"id":"fox-2.0"}]');
    await expect(api.listRuns("v1")).resolves.toEqual([{ id: "fox-2.0" }]);
    expect(f).toHaveBeenCalledTimes(1);
    const [url, init] = f.mock.calls[0];
    expect(url).toBe("/ipc/list_runs");
    expect(init.method).toBe("POST");
    expect(new Headers(init.headers).get("Content-Type")).toBe("application/json");
    expect(JSON.parse(init.body as string)).toEqual({ vehicleId: "v1" });
  });

  it("encodes the command's name as one path segment", async () => {
    const f = stubFetch(200, "null");
    await invokeCommand("a b/c?d#é");
    expect(f.mock.calls[0][0]).toBe("/ipc/a%20b%2Fc%3Fd%23%C3%A9");
  });

  it.each<[string, Record<string, unknown> | undefined | null]>([
    ["no arguments", undefined],
    ["null", null],
    ["an empty object", {}],
  ])("sends {} for %s", async (_what, args) => {
    const f = stubFetch(200, "null");
    await expect(invokeCommand("seed_defaults", args as Record<string, unknown>)).resolves.toBeNull();
    expect(f.mock.calls[0][1].body).toBe("{}");
  });

  it.each<[string, number, string, string]>([
    ["a 400 with the parsed error string", 400, JSON.stringify("no shock setup for FrontLeft"), "no shock setup for FrontLeft"],
    ["a body that is not a JSON string with the body's text", 404, "Command nope not found", "Command nope not found"],
    ["a JSON error that is not a string with the body's text", 500, '{"error":1}', '{"error":1}'],
    ["a success answer that is not JSON with a text", 200, "<html>", "malformed answer to list_vehicles: <html>"],
  ])("rejects %s", async (_what, status, body, text) => {
    stubFetch(status, body);
    await expect(invokeCommand("list_vehicles")).rejects.toBe(text);
  });

  it("rejects a failed connection with a text", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => { throw new TypeError("Failed to fetch"); }));
    await expect(api.listVehicles()).rejects.toBe("TypeError: Failed to fetch");
  });

  it("rejects arguments that cannot be written as JSON with a text, and sends nothing", async () => {
    const f = stubFetch(200, "null");
    await expect(invokeCommand("echo", { n: 1n })).rejects.toMatch(/^TypeError: /);
    expect(f).not.toHaveBeenCalled();
  });

  it("sends calls made at once one after another, in the page's order, each settling with its own answer", async () => {
    const requests = heldFetch();
    const calls = [
      invokeCommand("first", { n: 1 }),
      invokeCommand("nothing"),
      invokeCommand("fails", { n: 3 }),
      invokeCommand("nope", {}),
      invokeCommand("echo", { text: 'ü "quoted"\n', list: [1.5, null] }),
      invokeCommand("gone"),
      invokeCommand("last", { n: 6 }),
    ];
    const replies: Array<Reply | Error> = [
      { status: 200, body: '{"ok":true}' },
      { status: 200, body: "null" },
      { status: 400, body: '"piston p-9 not found"' },
      { status: 400, body: '"Command nope not found"' },
      { status: 200, body: '{"text":"ü \\"quoted\\"\\n","list":[1.5,null]}' },
      new TypeError("Failed to fetch"),
      { status: 200, body: '{"ok":true}' },
    ];
    for (let i = 0; i < replies.length; ++i) {
      await settle();
      // The next call goes out only once the one before has settled, even when it failed.
      expect(requests).toHaveLength(i + 1);
      requests[i].answer(replies[i]);
    }
    expect(requests.map((r) => r.url)).toEqual(
      ["first", "nothing", "fails", "nope", "echo", "gone", "last"].map((c) => "/ipc/" + c),
    );
    expect(JSON.parse(requests[4].init.body as string)).toEqual({ text: 'ü "quoted"\n', list: [1.5, null] });
    const outcomes = (await Promise.allSettled(calls)).map((s) =>
      s.status === "fulfilled" ? { value: s.value } : { reason: s.reason as unknown, type: typeof s.reason },
    );
    expect(outcomes).toEqual([
      { value: { ok: true } },
      { value: null },
      { reason: "piston p-9 not found", type: "string" },
      { reason: "Command nope not found", type: "string" },
      { value: { text: 'ü "quoted"\n', list: [1.5, null] } },
      { reason: "TypeError: Failed to fetch", type: "string" },
      { value: { ok: true } },
    ]);
  });
});

describe("the window's word on a failed download", () => {
  afterEach(() => vi.unstubAllGlobals());

  function tell(detail: unknown) {
    const event = new CustomEvent(DOWNLOAD_FAILED_EVENT, { cancelable: true, detail });
    const notTaken = window.dispatchEvent(event);
    return !notTaken;
  }

  it("reaches the listener with the path and the reason, and tells the window it was taken", () => {
    vi.stubGlobal("window", new EventTarget());
    const heard: unknown[] = [];
    const stop = onDownloadFailed((f) => heard.push(f));
    const path = "/home/tuner/blocked/Downloads/quenra-calibration.json";
    expect(tell({ path, reason: "Not a directory" })).toBe(true);
    expect(heard).toEqual([{ path, reason: "Not a directory" }]);
    stop();
    expect(tell({ path, reason: "Not a directory" })).toBe(false);
    expect(heard).toHaveLength(1);
  });

  it.each<[string, unknown]>([
    ["no detail", null],
    ["no reason", { path: "/x" }],
    ["a path that is not text", { path: 1, reason: "Not a directory" }],
  ])("is left to the window with %s", (_what, detail) => {
    vi.stubGlobal("window", new EventTarget());
    const heard: unknown[] = [];
    onDownloadFailed((f) => heard.push(f));
    expect(tell(detail)).toBe(false);
    expect(heard).toEqual([]);
  });
});

describe("the window's word on a written download", () => {
  afterEach(() => vi.unstubAllGlobals());

  const tell = (detail: unknown) => window.dispatchEvent(new CustomEvent(DOWNLOAD_FINISHED_EVENT, { detail }));

  it("reaches the listener with the file's path until it stops listening; a detail without a path is not the window's", () => {
    vi.stubGlobal("window", new EventTarget());
    const heard: unknown[] = [];
    const stop = onDownloadFinished((f) => heard.push(f));
    const path = "/home/tuner/Downloads/quenra-calibration (1).json";
    for (const detail of [null, {}, { path: 1 }, { path }]) tell(detail);
    expect(heard).toEqual([{ path }]);
    stop();
    tell({ path });
    expect(heard).toHaveLength(1);
  });

  it("is not taken for a failure, nor a failure for it", () => {
    vi.stubGlobal("window", new EventTarget());
    const finished: unknown[] = [];
    const failed: unknown[] = [];
    onDownloadFinished((f) => finished.push(f));
    onDownloadFailed((f) => failed.push(f));
    window.dispatchEvent(new CustomEvent(DOWNLOAD_FAILED_EVENT, { cancelable: true, detail: { path: "/x", reason: "Not a directory" } }));
    expect([finished, failed]).toEqual([[], [{ path: "/x", reason: "Not a directory" }]]);
    window.dispatchEvent(new CustomEvent(DOWNLOAD_FINISHED_EVENT, { detail: { path: "/y" } }));
    expect([finished, failed.length]).toEqual([[{ path: "/y" }], 1]);
  });

  it.each([
    ["quenra://app/index.html", true],
    ["http://127.0.0.1:1420/", false],
    ["http://localhost:5173/", false],
  ])("a page at %s runs in the window: %s", (url, inWindow) => {
    vi.stubGlobal("location", new URL(url));
    expect(runsInWindow()).toBe(inWindow);
  });

  it("a page without a location (no document) does not run in the window", () => {
    expect(runsInWindow()).toBe(false);
  });
});

describe("errorText", () => {
  it.each<[unknown, string]>([
    ["vehicle not found", "vehicle not found"],
    [new SyntaxError("Unexpected token"), "SyntaxError: Unexpected token"],
    [{ a: 1 }, '{"a":1}'],
  ])("%s reads %s", (e, text) => {
    expect(errorText(e)).toBe(text);
  });
});
