// Starts WebKitWebDriver on a free local port and opens a WebDriver session that
// launches a WebKitGTK program (the real `quenra`, or any browser binary).

import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

const DRIVER = process.env.WEBKIT_WEBDRIVER || "/usr/bin/WebKitWebDriver";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForStatus(url, child, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const r = await fetch(url + "/status");
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error("WebKitWebDriver did not answer in time");
}

/**
 * Launches `binary` (with `args`) under WebKitWebDriver. Resolves with the
 * driver and a `stop` that ends the session and the driver process.
 */
export async function openSession({ binary, args = [], log = () => {} }) {
  const port = await freePort();
  const child = spawn(DRIVER, [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stdout.on("data", (d) => log(`[webdriver] ${d}`));
  child.stderr.on("data", (d) => log(`[webdriver] ${d}`));
  const url = `http://127.0.0.1:${port}`;
  let driver = null;
  const stop = async () => {
    if (driver) {
      try {
        await driver.quit();
      } catch (e) {
        log(`[e2e] quitting the session: ${e}`);
      }
      driver = null;
    }
    if (child.exitCode === null) {
      child.kill("SIGTERM");
      await Promise.race([new Promise((r) => child.once("exit", r)), sleep(3000)]);
      if (child.exitCode === null) child.kill("SIGKILL");
    }
  };
  try {
    await waitForStatus(url, child, 15000);
    const caps = new Capabilities();
    caps.set("webkitgtk:browserOptions", { binary, args });
    driver = await WebDriver.createSession(new Executor(new HttpClient(url)), caps);
    return { driver, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}
