// The one road from the page to the back end. Every command goes as POST
// /ipc/<name> to the page's own origin, the program's window (quenra://app)
// or the devserver alike, with the arguments object as JSON body. Calls go one
// after another in the order the page makes them, each when the one before
// has settled, so the back end sees them in the page's order.
//
// The window also tells the page, by DOM events, how each download ended: the
// file written (onDownloadFinished) or not saved (onDownloadFailed). A browser
// tells nothing of the kind (runsInWindow).

export type InvokeFn = (command: string, args?: Record<string, unknown>, options?: unknown) => Promise<unknown>;

/** Reads an error answer's body: the back end sends the error text as a JSON string. */
function errorFromBody(body: string): string {
  try {
    const parsed: unknown = JSON.parse(body);
    return typeof parsed === "string" ? parsed : body;
  } catch {
    return body;
  }
}

async function send(command: string, args: Record<string, unknown>): Promise<unknown> {
  let response: Response;
  let body: string;
  try {
    response = await fetch("/ipc/" + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    body = await response.text();
  } catch (e) {
    // Keep the promise's contract: a rejection always carries a text.
    throw errorText(e);
  }
  if (!response.ok) throw errorFromBody(body);
  try {
    return JSON.parse(body);
  } catch {
    throw `malformed answer to ${command}: ${body}`;
  }
}

// The newest call, settled or not: the next one is sent once it has settled.
let last: Promise<unknown> = Promise.resolve();

/**
 * Sends one command with its argument object (an empty object when none or
 * null is given). Resolves with the parsed JSON result (null for commands that
 * answer nothing), rejects with the error text. The page passes no options.
 */
export const invokeCommand: InvokeFn = (command, args, _options) => {
  const call = last.then(() => send(command, args ?? {}));
  last = call.catch(() => undefined);
  return call;
};

/** The text of a rejection, for screens that show or log it. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return String(e);
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

/**
 * Whether the page runs in the program's window, which serves it from its own
 * scheme (quenra://app) and tells how each download ended; a browser on the
 * devserver serves it over HTTP and tells nothing.
 */
export function runsInWindow(): boolean {
  return typeof location !== "undefined" && location.protocol === "quenra:";
}

/**
 * Listens on `window` for the window's event `name`, until the returned
 * function is called: `listener` gets what `read` makes of its detail; an
 * event whose detail `read` refuses (null) is not the window's and is left.
 */
function onWindowWord<T>(name: string, read: (detail: Record<string, unknown>) => T | null, listener: (word: T) => void) {
  const handle = (event: Event) => {
    const detail: unknown = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== "object" || detail === null) return;
    const word = read(detail as Record<string, unknown>);
    if (word === null) return;
    event.preventDefault(); // taken: the page tells the user
    listener(word);
  };
  window.addEventListener(name, handle);
  return () => window.removeEventListener(name, handle);
}

/** A download that the window saved: the written file's full path. */
export type DownloadFinished = { path: string };

/** The event the window dispatches on `window` once a download's file is written whole, its detail a DownloadFinished. */
export const DOWNLOAD_FINISHED_EVENT = "quenra-download-finished";

/** Calls `listener` for every download that the window saved, until the returned function is called. */
export function onDownloadFinished(listener: (finished: DownloadFinished) => void): () => void {
  return onWindowWord(DOWNLOAD_FINISHED_EVENT, ({ path }) => (typeof path === "string" ? { path } : null), listener);
}

/** A download that the window could not save: the file's full path and the system's reason. */
export type DownloadFailure = { path: string; reason: string };

/** The event the window dispatches on `window`, its detail a DownloadFailure. */
export const DOWNLOAD_FAILED_EVENT = "quenra-download-failed";

/**
 * Calls `listener` for every download that the window could not save, until
 * the returned function is called. Taking the event (preventDefault) tells the
 * window that the page has told the user, so the window shows no message of
 * its own.
 */
export function onDownloadFailed(listener: (failure: DownloadFailure) => void): () => void {
  return onWindowWord(
    DOWNLOAD_FAILED_EVENT,
    ({ path, reason }) => (typeof path === "string" && typeof reason === "string" ? { path, reason } : null),
    listener,
  );
}
