// Request blocks end to end: the real program sends requests written in a
// document to servers this test starts on 127.0.0.1 (plain HTTP, and HTTPS over
// HTTP/2 with a certificate made here and trusted only through --test-ca).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createSecureServer } from 'node:http2';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

const MiB = 1024 * 1024;
let app;
let plain;
let secure;
const held = new Set();

function makeCertificates(dir) {
  const ssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  ssl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=vaxel test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign');
  ssl('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
  writeFileSync(join(dir, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
  ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'ext.cnf');
  return { ca: join(dir, 'ca.pem'), key: join(dir, 'server.key'), cert: join(dir, 'server.pem') };
}

function route(req, res, body) {
  const url = new URL(req.url, 'http://x');
  if (url.pathname === '/json') {
    res.writeHead(200, { 'content-type': 'application/json', 'x-protocol': req.httpVersion });
    res.end(JSON.stringify({ ok: true, items: [1, 2, { name: 'from-first' }] }));
  } else if (url.pathname === '/away') {
    res.writeHead(302, { location: `http://localhost:${plain.address().port}/json` });
    res.end('moved');
  } else if (url.pathname === '/big') {
    res.writeHead(200, { 'content-type': 'text/plain' });
    res.end('b'.repeat(2 * MiB));
  } else if (url.pathname === '/slow') {
    held.add(res);  // never answered: the deadline ends it
  } else {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ method: req.method, headers: req.headers, body }));
  }
}

function serve(server) {
  server.on('request', (req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => route(req, res, body));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

const DOC = (base, tls) => `# Requests

\`\`\`http
# @name first
GET ${base}/json

###
GET ${base}/away

###
GET ${base}/big

###
POST ${base}/echo
X-Env: {{token}}
X-Dotenv: {{$dotenv VAXEL_FIVE}}
X-Proc: {{$processEnv VAXEL_PROC}}

{"name": "{{first.response.body.$.items[2].name}}"}

###
GET ${tls}/json

###
GET ftp://127.0.0.1/{{$processEnv VAXEL_PROC}}

###
GET http://api.{{$processEnv VAXEL_HOST_KEY}}.invalid/
\`\`\`
`;

before(async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const certs = makeCertificates(mkdtempSync(join(tmpdir(), 'vaxel-certs-')));
  plain = await serve(createServer());
  secure = await serve(createSecureServer({ key: execFileSync('cat', [certs.key]), cert: execFileSync('cat', [certs.cert]), allowHTTP1: true }));
  const base = `http://127.0.0.1:${plain.address().port}`;
  const tls = `https://127.0.0.1:${secure.address().port}`;
  const docDir = join('a', 'b', 'c', 'd', 'e');
  // A .env five folders above the document's folder is read; one six above is not.
  writeFileSync(join(dir, '.env'), 'VAXEL_FIVE=six-up\n');
  mkdirSync(join(dir, 'config', 'org.example.vaxel'), { recursive: true });
  writeFileSync(join(dir, 'config', 'org.example.vaxel', 'http-env.json'),
    JSON.stringify({ $shared: { token: 'shared-token' }, dev: { token: 'dev-token' } }));
  app = await startApp({
    dir,
    files: { [join(docDir, 'doc.md')]: DOC(base, tls), '.env': 'export VAXEL_FIVE = "five-up"\n' },
    args: [join(dir, 'work', docDir, 'doc.md'), `--test-ca=${certs.ca}`],
    env: { VAXEL_PROC: 'proc-secret', VAXEL_HOST_KEY: 'TOK-Secret-123' },
    dialogs: [true, true, true, true, true],
  });
  await until(() => app.eval('return document.querySelectorAll(".http-send").length === 7'), 20000, 'the Send buttons');
});

after(async () => {
  for (const res of held) res.destroy();
  await app?.stop({ remove: true });
  plain?.close();
  secure?.close();
});

async function send(index) {
  const buttons = await app.driver.findElements({ css: '.http-send' });
  await app.driver.executeScript('arguments[0].scrollIntoView({block: "center"})', buttons[index]);
  await buttons[index].click();
}

const summary = () => app.eval('return document.getElementById("http-summary").textContent');
const output = () => app.eval('return document.getElementById("http-output").textContent');

async function sendAndWait(index, pattern) {
  const before = await app.eval('return document.getElementById("http-history").options.length');
  await send(index);
  await until(async () => {
    const count = await app.eval('return document.getElementById("http-history").options.length');
    return count > before || (count === 10 && pattern.test(await summary()));
  }, 20000, `response ${index}`);
  const text = await summary();
  assert.match(text, pattern);
  return text;
}

test('a block sends after the confirmation and shows pretty JSON', async () => {
  await sendAndWait(0, /^200 OK · \d+ ms · 47 B$/);
  assert.equal(await output(), JSON.stringify({ ok: true, items: [1, 2, { name: 'from-first' }] }, null, 2));
  const [ask] = app.dialogLog();
  assert.equal(ask.title, 'vaxel');
  assert.equal(ask.okLabel, 'Send');
  assert.equal(ask.cancelLabel, 'Cancel');
  assert.equal(ask.message, `Host: 127.0.0.1:${plain.address().port}\n\nGET http://127.0.0.1:${plain.address().port}/json`);
  assert.equal(await app.eval('return document.getElementById("http-panel").hidden'), false);
});

test('a cross-host redirect is answered as it is, without asking again', async () => {
  await sendAndWait(1, /^302 Found · /);
  assert.equal(await output(), 'moved');
  await app.driver.findElement({ css: '[data-http-tab="headers"]' }).click();
  assert.match(await output(), new RegExp(`^location: http://localhost:${plain.address().port}/json$`, 'm'));
  await app.driver.findElement({ css: '[data-http-tab="body"]' }).click();
  assert.equal(app.dialogLog().length, 1);
});

test('a 2 MiB body is cut at 1 MiB and marked', async () => {
  await sendAndWait(2, /^200 OK · \d+ ms · 1024\.0 KB \(truncated\)$/);
  assert.equal((await output()).length, MiB);
});

test('variables come from the environment, a .env five folders up, VAXEL_ variables and a response', async () => {
  await app.eval(`const s = document.getElementById('http-env'); s.value = 'dev'; s.dispatchEvent(new Event('change'));`);
  await sendAndWait(3, /^200 OK/);
  const echoed = JSON.parse(await output());
  assert.equal(echoed.method, 'POST');
  assert.equal(echoed.headers['x-env'], 'dev-token');
  assert.equal(echoed.headers['x-dotenv'], 'five-up');
  assert.equal(echoed.headers['x-proc'], 'proc-secret');
  assert.equal(echoed.headers['user-agent'], 'vaxel');
  assert.deepEqual(JSON.parse(echoed.body), { name: 'from-first' });
  // Secrets are named in the second question, never shown.
  const ask = app.dialogLog()[1];
  assert.match(ask.message, /It sends values of: token, \$dotenv VAXEL_FIVE, \$processEnv VAXEL_PROC, first\.response\.body\.\$\.items\[2\]\.name$/);
  assert.doesNotMatch(ask.message, /dev-token|five-up|proc-secret/);
  assert.equal(await app.eval('return localStorage.getItem("httpEnv")'), 'dev');
});

test('HTTPS over HTTP/2 with the test certificate', async () => {
  await sendAndWait(4, /^200 OK/);
  await app.driver.findElement({ css: '[data-http-tab="headers"]' }).click();
  assert.match(await output(), /^x-protocol: 2\.0$/m);
  await app.driver.findElement({ css: '[data-http-tab="body"]' }).click();
});

test('a refused address shows its message with the secret masked', async () => {
  await send(5);
  await until(async () => (await summary()) === 'Request failed', 10000, 'the failure');
  const notice = await app.eval('return document.getElementById("toast").textContent');
  assert.equal(notice, 'ftp://127.0.0.1/•••••: only http and https addresses are allowed');
  for (const ask of app.dialogLog()) assert.doesNotMatch(ask.message, /proc-secret/);
});

test('a secret in the host name is masked on the host line and in the client\'s own error', async () => {
  await send(6);
  const notice = await until(async () => {
    const text = await app.eval('return document.getElementById("toast").textContent');
    return /invalid/.test(text) && text;
  }, 20000, 'the failure');
  assert.match(notice, /api\.•••••\.invalid/);
  const ask = app.dialogLog().at(-1);
  assert.equal(ask.message.split('\n\n').slice(0, 2).join('\n'), 'Host: api.•••••.invalid\nGET http://api.•••••.invalid/');
  const shown = [notice, ask.message, await app.eval('return document.getElementById("http-panel").textContent')];
  for (const text of shown) assert.doesNotMatch(text, /tok-secret-123/i);
});

test('a slow server hits the deadline with the client message', async () => {
  const url = `http://127.0.0.1:${plain.address().port}/slow`;
  const started = Date.now();
  const r = await app.invoke('http_send', { request: { method: 'GET', url, headers: [], timeoutSecs: 1 } });
  assert.equal(r.ok, false);
  assert.match(r.error, /^Operation timed out after \d+ milliseconds/);
  assert.ok(Date.now() - started < 5000);
  const bad = await app.invoke('http_send', { request: { method: 'GE T', url, headers: [] } });
  assert.deepEqual(bad, { ok: false, error: 'invalid method: GE T' });
});

test('without --test-ca the test certificate is not trusted', async () => {
  const other = await startApp({ files: { 'x.md': '# x\n' } });
  try {
    const url = `https://127.0.0.1:${secure.address().port}/json`;
    const r = await other.invoke('http_send', { request: { method: 'GET', url, headers: [] } });
    assert.equal(r.ok, false);
    assert.match(r.error, /certificate/i);
  } finally {
    await other.stop({ remove: true });
  }
});
