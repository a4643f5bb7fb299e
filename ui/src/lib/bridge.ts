// The one road from the page to the back end. Every command goes as POST
// /ipc/<name> to the page's own origin, the program's window (quenra://app)
// or the devserver alike, with the arguments object as JSON body. Calls go one
// after another in the order the page makes them, each when the one before
// has settled, so the back end sees them in the page's order.
//
// The window also tells the page, by a DOM event, when it could not save a
// download (onDownloadFailed).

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
  const handle = (event: Event) => {
    const detail: unknown = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== "object" || detail === null) return;
    const { path, reason } = detail as Record<string, unknown>;
    if (typeof path !== "string" || typeof reason !== "string") return;
    event.preventDefault();
    listener({ path, reason });
  };
  window.addEventListener(DOWNLOAD_FAILED_EVENT, handle);
  return () => window.removeEventListener(DOWNLOAD_FAILED_EVENT, handle);
}
