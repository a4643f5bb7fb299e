// The one road from the page to the back end. In the program's window the shell
// injects `window.__quenraInvoke`; anywhere else (a browser on the devserver)
// the same call goes over HTTP to POST /ipc/<command>.

export type InvokeFn = (command: string, args?: Record<string, unknown>, options?: unknown) => Promise<unknown>;

type ShellInvoke = (command: string, args: Record<string, unknown>, options?: unknown) => Promise<unknown>;

declare global {
  interface Window {
    __quenraInvoke?: ShellInvoke;
  }
}

function shellInvoke(): ShellInvoke | null {
  if (typeof window === "undefined") return null;
  const fn = window.__quenraInvoke;
  return typeof fn === "function" ? fn : null;
}

/** Reads an error answer's body: the devserver sends the error text as a JSON string. */
function errorFromBody(body: string): string {
  try {
    const parsed: unknown = JSON.parse(body);
    return typeof parsed === "string" ? parsed : body;
  } catch {
    return body;
  }
}

async function httpInvoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch("/ipc/" + command, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
  } catch (e) {
    // Keep the promise's contract: a rejection always carries a text.
    throw errorText(e);
  }
  const body = await response.text();
  if (!response.ok) throw errorFromBody(body);
  try {
    return JSON.parse(body);
  } catch {
    throw `malformed answer to ${command}: ${body}`;
  }
}

/**
 * Sends one command with its argument object. Resolves with the parsed JSON
 * result (null for commands that answer nothing), rejects with the error text.
 */
export const invokeCommand: InvokeFn = (command, args = {}, options) => {
  const shell = shellInvoke();
  if (shell) return options === undefined ? shell(command, args) : shell(command, args, options);
  return httpInvoke(command, args);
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
