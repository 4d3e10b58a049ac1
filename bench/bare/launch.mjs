// The peers' bare WebKitGTK window (bare_window.c), compiled once per run and
// started exactly as the end-to-end harness starts the program: its own Xvfb
// display and session bus, WebKitWebDriver, fresh XDG folders, compositing off.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'node:net';
import { createRequire } from 'node:module';
import { isolatedEnv, startXvfb, until, REPO } from '../../tests/e2e/harness.mjs';

// The WebDriver client is the end-to-end tests' own.
const { Builder } = createRequire(join(REPO, 'tests/e2e/harness.mjs'))('selenium-webdriver');

const here = dirname(fileURLToPath(import.meta.url));

/** Compiles the bare window into a fresh folder; returns its path and a cleanup. */
export function buildBareWindow() {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-bare-'));
  const binary = join(dir, 'bare_window');
  execFileSync('sh', [
    '-c',
    `gcc -O2 -o ${binary} ${join(here, 'bare_window.c')} $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)`,
  ]);
  return { binary, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

function freePort() {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.on('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
  });
}

/**
 * Starts the bare window on `page` (an HTML file; none: a one-line editable page).
 * Returns { driver, pid, launchedAt (ms since 1970, just before the driver was asked to start it), stop }.
 */
export async function startBare(binary, page) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-bare-run-'));
  for (const sub of ['config', 'data', 'runtime', 'home']) mkdirSync(join(dir, sub), { mode: 0o700 });
  const xvfb = await startXvfb();
  const port = await freePort();
  const driverProcess = spawn('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${port}`], {
    env: isolatedEnv(dir, xvfb.display),
    stdio: 'ignore',
    detached: true,
  });
  const stop = async () => {
    try {
      await driver?.quit();
    } catch {}
    try {
      process.kill(-driverProcess.pid, 'SIGKILL');
    } catch {}
    xvfb.process.removeAllListeners('exit');
    xvfb.process.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  };
  let driver;
  let launchedAt;
  try {
    await until(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, 15000, 'WebKitWebDriver');
    // The driver starts the window on this request: its start, on the harness's own clock.
    launchedAt = Date.now();
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'bare',
        'webkitgtk:browserOptions': { binary, args: page ? [page] : [] },
      })
      .build();
    const pid = Number(execFileSync('pgrep', ['-n', '-f', `^${binary}`], { encoding: 'utf8' }).trim());
    return { driver, pid, launchedAt, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
