// Only the explicit --automation argument opens the program to a driver: an
// inherited inspector variable alone opens no port.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { BINARY, isolatedEnv, startXvfb } from './harness.mjs';

const run = promisify(execFile);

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

/** True when something accepts a connection on 127.0.0.1:port. */
function listening(port) {
  return new Promise((ok) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      ok(true);
    });
    socket.once('error', () => ok(false));
  });
}

/**
 * Starts the program itself (no driver) with WEBKIT_INSPECTOR_SERVER set, waits
 * until its window shows (WebKit opens the inspector port before that, when it
 * opens one), and answers whether anything listens on that port.
 */
async function inspectorPortOpen(args) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  for (const sub of ['config', 'data', 'runtime', 'home', 'work']) mkdirSync(join(dir, sub), { mode: 0o700 });
  const xvfb = await startXvfb();
  const port = await freePort();
  const env = { ...isolatedEnv(dir, xvfb.display), WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}` };
  const program = spawn('dbus-run-session', ['--', BINARY, ...args], { env, cwd: join(dir, 'work'), stdio: 'ignore', detached: true });
  try {
    await run('timeout', ['60', 'xdotool', 'search', '--sync', '--onlyvisible', '--class', 'vaxel'], {
      env: { ...process.env, DISPLAY: xvfb.display },
    });
    return await listening(port);
  } finally {
    try {
      process.kill(-program.pid, 'SIGKILL');
    } catch {}
    xvfb.process.removeAllListeners('exit');
    xvfb.process.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the inspector variable opens no port without --automation, and one with it', async () => {
  assert.equal(await inspectorPortOpen([]), false);
  // The same start with the argument does open it: the check above can see a port.
  assert.equal(await inspectorPortOpen(['--automation']), true);
});
