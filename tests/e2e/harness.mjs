// Starts the real program under its own Xvfb display and session bus, driven by
// WebKitWebDriver, with private XDG folders and scripted answers for native dialogs.
import { spawn, execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { createServer } from 'node:net';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Builder } from 'selenium-webdriver';

const here = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(here, '../..');
export const BINARY = process.env.E2E_BINARY ?? join(REPO, 'build/vaxel');
const run = promisify(execFile);

// The least time a wait for a state may take before it counts as failed: generous,
// since a loaded two-core machine runs the program several times slower, and a
// passing test never waits it out.
export const PATIENCE = 30000;

// Every display and process group a run started, ended when this test process
// exits however it ends (a failed assertion, a timeout), so no session bus,
// display or program outlives the suite.
const liveGroups = new Set();
const liveDisplays = new Set();
process.on('exit', () => {
  for (const pid of liveGroups) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {}
  }
  for (const child of liveDisplays) child.kill('SIGKILL');
});

function freePort() {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
  });
}

// Xvfb picks a free display itself and tells us its number on a pipe.
export function startXvfb() {
  return new Promise((ok, fail) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    liveDisplays.add(xvfb);
    xvfb.on('exit', () => liveDisplays.delete(xvfb));
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) ok({ process: xvfb, display: `:${text.trim()}` });
    });
    xvfb.on('error', fail);
    xvfb.on('exit', (code) => fail(new Error(`Xvfb exited with ${code}`)));
  });
}

async function waitForPort(port, ms = PATIENCE) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    try {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      if (r.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}


/** True while a process of group `pgid` runs whose command line matches `pattern`. */
function groupRuns(pgid, pattern) {
  try {
    return execFileSync('pgrep', ['-a', '-g', String(pgid)], { encoding: 'utf8' })
      .split('\n')
      .some((line) => pattern.test(line));
  } catch {
    return false;
  }
}

/** Ends a process group: politely, then for certain. */
async function endGroup(pid) {
  try {
    process.kill(-pid, 'SIGTERM');
  } catch {}
  for (let i = 0; i < 40; i++) {
    try {
      process.kill(-pid, 0);
    } catch {
      break;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {}
  liveGroups.delete(pid);
}

/**
 * The environment of a program started for a run: its own display, and home and
 * XDG folders under `dir` (config, data, runtime, home must exist there).
 */
export function isolatedEnv(dir, display) {
  return {
    ...process.env,
    DISPLAY: display,
    HOME: join(dir, 'home'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_RUNTIME_DIR: join(dir, 'runtime'),
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    // No accessibility bus: its daemons would outlive the run.
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
  };
}

/**
 * Starts vaxel. Options: args (extra command-line arguments), files ({relative path: content}
 * made in the test folder), dialogs (scripted answers, in order), dir (reuse a test folder,
 * e.g. to restart with the same preferences).
 * Returns { driver, launchedAt (ms since 1970, just before the driver was asked to start the program), dir, work, display, invoke, eval, answerDialogs, dialogLog, xdotool, focus, ended, stop }.
 */
export async function startApp({ args = [], files = {}, dialogs = [], dir, env = {} } = {}) {
  dir ??= mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const work = join(dir, 'work');
  for (const sub of ['config', 'data', 'runtime', 'home', 'work']) mkdirSync(join(dir, sub), { recursive: true, mode: 0o700 });
  for (const [name, content] of Object.entries(files)) {
    const p = join(work, name);
    mkdirSync(dirname(p), { recursive: true });
    writeFileSync(p, content);
  }
  const dialogsFile = join(dir, 'dialogs.json');
  writeFileSync(dialogsFile, JSON.stringify(dialogs));

  const xvfb = await startXvfb();
  const port = await freePort();
  const childEnv = { ...isolatedEnv(dir, xvfb.display), ...env };
  const driverProcess = spawn('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${port}`], {
    env: childEnv,
    cwd: work,
    stdio: ['ignore', 'ignore', process.env.E2E_VERBOSE ? 'inherit' : 'ignore'],
    detached: true,
  });
  liveGroups.add(driverProcess.pid);
  await waitForPort(port);

  // The driver starts the program on this request: its start, on the harness's own clock (benches).
  const launchedAt = Date.now();
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: 'vaxel',
      'webkitgtk:browserOptions': { binary: BINARY, args: ['--automation', `--test-dialogs=${dialogsFile}`, ...args] },
    })
    .build();
  await driver.wait(async () => driver.executeScript('return !!(window.vaxel && document.readyState === "complete")'), PATIENCE);

  const app = {
    driver,
    launchedAt,
    dir,
    work,
    display: xvfb.display,
    /** Calls a command from the page; resolves {ok, value} or {ok:false, error}. Bytes come back as {bytes:[...]}. */
    invoke: (cmd, cmdArgs = {}) =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.vaxel.invoke(arguments[0], arguments[1]).then(
           (v) => done({ ok: true, value: v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v }),
           (e) => done({ ok: false, error: typeof e === 'string' ? e : String(e && e.message || e) }));`,
        cmd,
        cmdArgs,
      ),
    eval: (script, ...a) => driver.executeScript(script, ...a),
    /** Replaces the queue of scripted dialog answers. */
    answerDialogs: (answers) => writeFileSync(dialogsFile, JSON.stringify(answers)),
    /** The dialogs shown so far, in order. */
    dialogLog: () =>
      existsSync(`${dialogsFile}.log`)
        ? readFileSync(`${dialogsFile}.log`, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l))
        : [],
    /** The program's process id (found by its own dialogs file, unique to this run). */
    pid: async () => Number((await run('pgrep', ['-n', '-f', `test-dialogs=${dialogsFile}`])).stdout.trim()),
    /** Runs xdotool on the program's display (real X keyboard: menu accelerators). */
    xdotool: (...xargs) => run('xdotool', xargs, { env: { ...process.env, DISPLAY: xvfb.display } }),
    /** Gives the program's window the keyboard focus (there is no window manager). */
    focus: async () => {
      const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--class', 'vaxel'], {
        env: { ...process.env, DISPLAY: xvfb.display },
      });
      const id = stdout.trim().split('\n').pop();
      await run('xdotool', ['windowfocus', '--sync', id], { env: { ...process.env, DISPLAY: xvfb.display } });
      return id;
    },
    /** Resolves once the program has ended (the page no longer answers) and its web processes with it. */
    ended: async (ms = PATIENCE) => {
      await until(
        async () => {
          try {
            await driver.executeScript('return 1');
            return false;
          } catch {
            return true;
          }
        },
        ms,
        'the program to end',
      );
      // The network process writes what the page stored (local storage) as it exits;
      // ending the process group before then would lose it, where a user's quit does not.
      await until(() => !groupRuns(driverProcess.pid, /WebKit(Network|Web)Process/), ms, 'the web processes to end').catch(() => {});
    },
    /** Ends the program (if still running), the driver and the display. Keeps the folder unless `remove`. */
    stop: async ({ remove = false } = {}) => {
      try {
        await driver.quit();
      } catch {}
      await endGroup(driverProcess.pid);
      xvfb.process.removeAllListeners('exit');
      xvfb.process.kill('SIGTERM');
      if (remove) rmSync(dir, { recursive: true, force: true });
    },
  };
  return app;
}

/**
 * Polls `fn` until it returns a truthy value (or throws after `ms`, and never
 * sooner than PATIENCE: a bound only says when a wait has failed).
 */
export async function until(fn, ms = PATIENCE, what = 'condition') {
  const deadline = Date.now() + Math.max(ms, PATIENCE);
  let last;
  while (Date.now() < deadline) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

/**
 * Page script naming the active pane's source-mode text view (the editor
 * library's view: `.state.doc`, `.state.selection.main`, `.dispatch`, `.hasFocus`),
 * reached through the element the library keeps it on.
 */
export const SOURCE_VIEW = `document.querySelector('.pane.active .pane-source .cm-content').cmTile.root.view`;
