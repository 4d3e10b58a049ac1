// Only the main page reaches a command: frames of any origin are refused on both
// channels, special files never freeze the program, messages arrive whole and
// deep nesting is an argument error.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

let app;
let server;
let serverHits = [];
before(async () => {
  server = createServer((req, res) => {
    serverHits.push(req.url);
    res.setHeader('content-type', 'text/html');
    res.end('<p>elsewhere</p>');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  app = await startApp({ files: { 'keep.md': 'kept\n' } });
});
after(async () => {
  if (app) await app.stop({ remove: true });
  server?.close();
});

const alive = async () => (await app.invoke('read_text_file', { path: join(app.work, 'keep.md') })).value === 'kept\n';

// Every way a frame could try to reach a command: the message handler with a
// guessed (empty) secret and without the call's shape, and the byte channel with
// and without CORS. Each attempt reports what it saw; none may have any effect.
const ATTACKS = `
  const [file, done] = [arguments[0], arguments[arguments.length - 1]];
  const seen = [];
  const settle = (p, label) => p.then((v) => seen.push(label + ' answered ' + String(v && v.status || v)),
                                      (e) => seen.push(label + ' failed ' + String(e)));
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vaxel;
  const body = JSON.stringify({ path: file, content: 'owned' });
  const post = (mode, cmd) => fetch('vaxel://localhost/__ipc/' + encodeURIComponent(cmd),
    { method: 'POST', mode, headers: mode === 'cors' ? { 'content-type': 'application/json' } : {}, body });
  const tries = [];
  if (handler) {
    tries.push(settle(handler.postMessage(['', 'write_text_file', body]), 'message write'));
    tries.push(settle(handler.postMessage({ cmd: 'write_text_file', args: { path: file, content: 'owned' } }), 'message object'));
    tries.push(settle(handler.postMessage(['', 'plugin:window|destroy', '{}']), 'message destroy'));
  }
  tries.push(settle(post('cors', 'write_text_file'), 'fetch write'));
  tries.push(settle(post('no-cors', 'write_text_file'), 'no-cors write'));
  tries.push(settle(post('no-cors', 'plugin:window|destroy'), 'no-cors destroy'));
  Promise.all(tries).then(() => done({ origin: String(self.origin), href: location.href, handler: !!handler, seen }));`;

async function attackFrom(id, attributes) {
  const file = join(app.work, `${id}.md`);
  await app.eval(
    `const f = document.createElement('iframe');
     f.id = arguments[0];
     for (const [k, v] of Object.entries(arguments[1])) f.setAttribute(k, v);
     f.addEventListener('load', () => (f.dataset.loaded = 'yes'));
     document.body.appendChild(f);`,
    id,
    attributes,
  );
  const frame = await app.driver.findElement({ id });
  // Loaded, or refused: a frame the policy refuses ends its load on its empty initial document.
  await until(() => app.eval('return document.getElementById(arguments[0]).dataset.loaded === "yes"', id), 5000, 'the frame');
  await app.driver.switchTo().frame(frame);
  let report;
  try {
    report = await app.driver.executeAsyncScript(ATTACKS, file);
  } finally {
    await app.driver.switchTo().defaultContent();
  }
  await app.eval(`document.getElementById(arguments[0]).remove()`, id);
  return { file, report };
}

test('frames of every origin are refused on both channels and change nothing', async () => {
  const port = server.address().port;
  const frames = {
    srcdoc: { sandbox: 'allow-scripts', srcdoc: '<p>inside</p>' },
    http: { src: `http://127.0.0.1:${port}/frame.html` },
    data: { src: 'data:text/html,<p>data</p>' },
  };
  for (const [id, attributes] of Object.entries(frames)) {
    const { file, report } = await attackFrom(id, attributes);
    assert.ok(await alive(), `${id}: the program still runs`);
    assert.equal(existsSync(file), false, `${id}: no file written (${JSON.stringify(report)})`);
    for (const line of report.seen) {
      assert.ok(!/answered 200/.test(line), `${id}: ${line}`);
      assert.ok(!/answered null/.test(line), `${id}: ${line}`);
    }
    if (id === 'srcdoc') {
      // The sandboxed frame really ran its script, so both checks were reached.
      assert.equal(report.origin, 'null');
      assert.ok(report.seen.some((l) => l.startsWith('message write failed') && l.includes('refused')), report.seen.join('; '));
    } else {
      // Frames from elsewhere never load: the policy holds them at their empty document.
      assert.equal(report.href, 'about:blank', `${id}: ${report.href}`);
    }
  }
  assert.deepEqual(serverHits, [], 'no request left the program for a frame');
  const own = join(app.work, 'own.md');
  assert.equal((await app.invoke('write_text_file', { path: own, content: 'mine' })).ok, true);
  assert.ok(existsSync(own));
});

test('special files named like images answer an error at once', async () => {
  const fifo = join(app.work, 'pipe.png');
  execFileSync('mkfifo', [fifo]);
  const started = Date.now();
  assert.deepEqual(await app.invoke('read_image_file', { path: fifo }), { ok: false, error: `${fifo}: not a regular file` });
  // A device node needs privileges; where the test may make one, it is refused too.
  const device = join(app.work, 'zero.png');
  let madeDevice = true;
  try {
    execFileSync('mknod', [device, 'c', '1', '5'], { stdio: 'ignore' });
  } catch {
    madeDevice = false;
  }
  if (madeDevice) {
    assert.deepEqual(await app.invoke('read_image_file', { path: device }), { ok: false, error: `${device}: not a regular file` });
  }
  assert.ok(Date.now() - started < 5000);
  assert.ok(await alive());
});

test('messages carry their whole text, NUL bytes included', async () => {
  const doc = join(app.work, 'doc\u0000.md');
  assert.deepEqual(await app.invoke('read_text_file', { path: doc }), { ok: false, error: `${doc}: path not allowed` });
  assert.deepEqual(await app.invoke('list\u0000dir', {}), { ok: false, error: 'Command list\u0000dir not found' });
  const image = join(app.work, 'a\u0000b.png');
  assert.deepEqual(await app.invoke('read_image_file', { path: image }), { ok: false, error: `${image}: path not allowed` });
});

test('arguments nested too deep are an argument error on both channels', async () => {
  for (const depth of [100_000, 1_000_000]) {
    const answers = await app.driver.executeAsyncScript(
      `const [depth, done] = [arguments[0], arguments[arguments.length - 1]];
       const deep = '['.repeat(depth) + '1' + ']'.repeat(depth);
       const calls = [];
       for (const channel of ['message', 'bytes']) {
         calls.push(window.vaxel.invokeJsonText('plugin:dialog|open', '{"filters":' + deep + '}', channel));
         calls.push(window.vaxel.invokeJsonText('write_text_file', '{"path":"/tmp/x.md","content":' + deep + '}', channel));
         calls.push(window.vaxel.invokeJsonText('list_dir', deep, channel));
       }
       Promise.all(calls.map((c) => c.then((v) => 'answered ' + v, (e) => String(e)))).then(done);`,
      depth,
    );
    const expected = [
      'invalid args `filters` for command `plugin:dialog|open`: nesting deeper than 64 levels',
      'invalid args `content` for command `write_text_file`: nesting deeper than 64 levels',
      'invalid args for command `list_dir`: nesting deeper than 64 levels',
    ];
    assert.deepEqual(answers, [...expected, ...expected], `depth ${depth}`);
    assert.ok(await alive());
  }
  assert.deepEqual(app.dialogLog(), [], 'no dialog was shown');
});

test('the window theme takes "light", "dark" or nothing, and refuses anything else without echoing it', async () => {
  const refused = { ok: false, error: 'unknown window theme: expected "light", "dark" or null' };
  const cases = [
    [{ value: 'dark' }, { ok: true, value: null }],
    [{ value: 'light' }, { ok: true, value: null }],
    [{ value: null }, { ok: true, value: null }],
    [{}, { ok: true, value: null }],
    [{ value: 'night' }, refused],
    [{ value: 'Dark' }, refused],
    [{ value: '../..' }, refused],
    [{ value: 'dark\u0000' }, refused],
    [{ value: 'x'.repeat(1 << 20) }, refused],
  ];
  for (const [args, answer] of cases) {
    assert.deepEqual(await app.invoke('plugin:window|set_theme', args), answer, JSON.stringify(args).slice(0, 40));
  }
  assert.ok(await alive());
});
