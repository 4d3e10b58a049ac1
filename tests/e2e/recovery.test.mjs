// Nothing lost: the recovery session after a hard kill, version history with a
// restore that Ctrl+Z takes back, pasted images in assets/ and remote images
// from a real HTTPS server on 127.0.0.1 that only automated runs trust.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { createServer as createHttpServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { startApp, until } from './harness.mjs';

const IDENTIFIER = 'org.example.vaxel';
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const MiB = 1024 * 1024;

const started = (app) => until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);
const title = (app) => app.eval('return document.title');
const editorText = (app) => app.eval('return document.querySelector(".pane.active .ProseMirror").innerText');
const toast = (app) => app.eval('const t = document.getElementById("toast"); return t.hidden ? "" : t.textContent');
const dataFolder = (dir) => join(dir, 'data', IDENTIFIER);

function fnv1a(text) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(text, 'utf8')) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, '0');
}

async function typeInEditor(app, text) {
  const para = await app.driver.findElement(By.css('.pane.active .ProseMirror p'));
  await para.click();
  await app.driver.actions().sendKeys(Key.END, text).perform();
}

/** Ends the program the hard way, as a crash or a power cut would. */
function killHard(app) {
  const pid = execFileSync('pgrep', ['-f', '--', `--test-dialogs=${join(app.dir, 'dialogs.json')}`]).toString().trim().split('\n')[0];
  process.kill(Number(pid), 'SIGKILL');
}

test('a hard kill with a dirty pane: closing the question keeps the text, Recover restores it dirty, Discard deletes it', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'a.md');
  const session = join(dataFolder(dir), 'session.json');
  let app = await startApp({ dir, files: { 'a.md': '# A\n\nfirst line\n' }, args: [path] });
  try {
    await started(app);
    await menu(app, 'autosave'); // off, so the text stays unsaved
    await typeInEditor(app, ' unsaved words');
    await until(() => existsSync(session) && readFileSync(session, 'utf8').includes('unsaved words'), 5000, 'session.json');
    assert.deepEqual(Object.keys(JSON.parse(readFileSync(session, 'utf8')).tabs[0]), ['path', 'content']);
    // Later writes send only what changed; the file is the whole record all the same, byte for byte.
    await app.driver.actions().sendKeys(' and é😀').perform();
    const record = (text) => `{"tabs":[{"path":${JSON.stringify(path)},"content":${JSON.stringify(`# A\n\nfirst line unsaved words${text}\n`)}}]}`;
    await until(() => readFileSync(session, 'utf8') === record(' and é😀'), 5000, 'the change in session.json');
    // The session rewritten behind the page's back: its next changes do not fit and the whole text follows.
    await app.eval('return window.vaxel.invoke("save_session", { json: "{\\"tabs\\":[]}" })');
    await app.driver.actions().sendKeys(' more').perform();
    await until(() => readFileSync(session, 'utf8') === record(' and é😀 more'), 5000, 'the whole text in session.json');
    killHard(app);
    await app.stop();

    // The question closed without an answer: the file stays for the next start.
    app = await startApp({ dir, dialogs: [] });
    await started(app);
    assert.equal(app.dialogLog().at(-1).message, 'Recover 1 unsaved document from the previous session?');
    assert.equal(app.dialogLog().at(-1).okLabel, 'Recover');
    // Start-up ends only once the answer has been acted on.
    assert.ok(readFileSync(session, 'utf8').includes('unsaved words'));
    await app.stop();

    app = await startApp({ dir, dialogs: [true] });
    await started(app);
    assert.match(await editorText(app), /first line unsaved words and é😀 more/);
    assert.equal(await title(app), '● a.md | vaxel');
    assert.equal(readFileSync(path, 'utf8'), '# A\n\nfirst line\n');
    killHard(app);
    await app.stop();

    app = await startApp({ dir, dialogs: [false] });
    await started(app);
    assert.equal(existsSync(session), false);
    assert.equal((await editorText(app)).trim(), '');
  } finally {
    await app.stop({ remove: true });
  }
});

test('edits in many blocks far apart reach the session as changes, and Recover then Save gives the text byte for byte', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'many.md');
  const session = join(dataFolder(dir), 'session.json');
  // The author's own style throughout: starred emphasis, a reference link, two spaces inside a line.
  const lines = Array.from({ length: 150 }, (_, i) => `Line ${i} has *stars* and [a link][d${i % 3}]  kept as written`);
  const definitions = '[d0]: https://a.example\n[d1]: https://b.example\n[d2]: https://c.example\n';
  const text = () => `${lines.join('\n\n')}\n\n${definitions}`;
  let app = await startApp({ dir, files: { 'many.md': text() }, args: [path] });
  try {
    await started(app);
    await menu(app, 'autosave'); // off, so the text stays unsaved
    for (const [i, typed] of [[140, ' end'], [3, ' start'], [75, ' middle é😀'], [4, ' next'], [149, ' last']]) {
      const paragraph = (await app.driver.findElements(By.css('.pane.active .ProseMirror > p')))[i];
      await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', paragraph);
      await paragraph.click();
      await app.driver.actions().sendKeys(Key.END, typed).perform();
      lines[i] += typed;
      const record = JSON.stringify({ tabs: [{ path, content: text() }] });
      await until(() => existsSync(session) && readFileSync(session, 'utf8') === record, 10000, `session.json after typing in line ${i}`);
    }
    killHard(app);
    await app.stop();

    app = await startApp({ dir, dialogs: [true] });
    await started(app);
    await until(async () => /Line 149 has stars and a link +kept as written last/.test(await editorText(app)), 10000, 'the recovered text');
    await menu(app, 'save');
    await until(() => readFileSync(path, 'utf8') === text(), 10000, 'the saved file as the edits left it');
  } finally {
    await app.stop({ remove: true });
  }
});

test('versions across saves, a sandboxed preview, a restore that one Ctrl+Z undoes with its front matter', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'h.md');
  const history = join(dataFolder(dir), 'history', fnv1a(path));
  const app = await startApp({ dir, files: { 'h.md': '# H\n\nversion one\n' }, args: [path] });
  try {
    await started(app);
    await menu(app, 'autosave');
    await typeInEditor(app, ' changed');
    await menu(app, 'save');
    await until(() => existsSync(history) && readdirSync(history).length === 1, 5000, 'first snapshot');
    // Move the clock: the snapshot is six minutes old.
    const [first] = readdirSync(history);
    const older = Number(first.slice(0, -3)) - 6 * 60_000;
    renameSync(join(history, first), join(history, `${older}.md`));
    // The later versions have front matter; the first has none.
    await menu(app, 'insert_front_matter');
    await until(() => app.eval('return document.activeElement?.closest(".pane-frontmatter") !== null'), 5000, 'front matter box');
    await app.driver.actions().sendKeys('x').perform();
    await typeInEditor(app, ' again');
    await menu(app, 'save');
    await until(() => readdirSync(history).length === 2, 5000, 'second snapshot');
    await typeInEditor(app, ' within five minutes');
    await menu(app, 'save');
    await until(() => readFileSync(path, 'utf8').includes('within five minutes'), 5000, 'the third save');
    // The version would follow the save at once; a moment more shows none came.
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(readdirSync(history).length, 2);

    await menu(app, 'history');
    await until(() => app.eval('return document.getElementById("history-dialog").open'), 5000, 'history dialog');
    const buttons = await app.driver.findElements(By.css('#history-list button'));
    assert.equal(buttons.length, 2);
    await buttons[1].click();
    await until(() => app.eval('return document.getElementById("history-preview").srcdoc.includes("version one changed")'), 5000, 'preview');
    assert.equal(await app.eval('return document.getElementById("history-preview").getAttribute("sandbox")'), '');
    // The frame shows the version (its content lives in an opaque origin the page cannot read).
    await app.driver.switchTo().frame(await app.driver.findElement(By.id('history-preview')));
    const shown = await until(async () => {
      const text = await app.driver.findElement(By.css('body')).getText();
      return /version one changed/.test(text) && text;
    }, 5000, 'preview shown');
    await app.driver.switchTo().defaultContent();
    assert.doesNotMatch(shown, /again/);
    await app.driver.findElement(By.id('history-restore')).click();
    await until(async () => /version one changed$/m.test(await editorText(app)), 5000, 'restored text');
    assert.equal(await title(app), '● h.md | vaxel');
    // The replaced text became a version at once (forced).
    await until(() => readdirSync(history).length === 3, 5000, 'forced snapshot');

    assert.equal(await app.eval('return document.querySelector(".pane.active .pane-frontmatter").hidden'), true);

    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    await until(async () => /within five minutes/.test(await editorText(app)), 5000, 'undone restore');
    // The front matter comes back with the body, and a save writes both.
    assert.equal(await app.eval('return document.querySelector(".pane.active .pane-frontmatter").hidden'), false);
    assert.equal(await app.eval('return document.querySelector(".pane.active .pane-frontmatter textarea").value'), 'title: x');
    await menu(app, 'save');
    await until(() => readFileSync(path, 'utf8') === '---\ntitle: x\n---\n\n# H\n\nversion one changed again within five minutes\n', 5000, 'saved with front matter');
  } finally {
    await app.stop({ remove: true });
  }
});

test('FIFOs named like versions hold no worker: answers come at once, recovery saves go on, the history turns private', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'f.md');
  const session = join(dataFolder(dir), 'session.json');
  const history = join(dataFolder(dir), 'history', fnv1a(path));
  const app = await startApp({ dir, files: { 'f.md': 'text\n' }, args: [path] });
  try {
    await started(app);
    await menu(app, 'autosave'); // off, so only the recovery session saves the text
    mkdirSync(history, { recursive: true, mode: 0o755 });
    chmodSync(history, 0o755);
    // The newest "version" is a FIFO of size 0, like the empty text added below.
    const fifoId = Date.now() + 3_600_000;
    execFileSync('mkfifo', [join(history, `${fifoId}.md`)]);
    // More blocked reads than the program has workers, had the reads waited.
    const calls = 24;
    await app.eval(
      `window.__fifoAnswers = [];
       for (let i = 0; i < arguments[1]; i++) {
         const call = i % 2 ? window.vaxel.invoke('history_read', { path: arguments[0], id: arguments[2] })
                            : window.vaxel.invoke('history_add', { path: arguments[0], content: '', force: true });
         call.then((v) => window.__fifoAnswers.push(v), (e) => window.__fifoAnswers.push(String(e)));
       }`,
      path,
      calls,
      fifoId,
    );
    const answers = await until(async () => {
      const a = await app.eval('return window.__fifoAnswers');
      return a.length === calls && a;
    }, 10000, 'every history answer');
    assert.equal(answers.filter((a) => a === 'not a regular file').length, calls / 2);
    await typeInEditor(app, ' kept after a crash');
    await until(() => existsSync(session) && readFileSync(session, 'utf8').includes('kept after a crash'), 10000, 'session.json');
    assert.equal(statSync(history).mode & 0o777, 0o700);
    const versions = readdirSync(history).filter((n) => n !== `${fifoId}.md`);
    assert.ok(versions.length >= 1);
    for (const v of versions) assert.equal(statSync(join(history, v)).mode & 0o777, 0o600, v);
  } finally {
    await app.stop({ remove: true });
  }
});

test('a pasted image becomes a file in assets/ and a reference that shows; an untitled document says to save first', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'p.md');
  const app = await startApp({ dir, files: { 'p.md': '# P\n\ntext\n', 'pics/.keep': '' }, args: [path] });
  const paste = () =>
    app.eval(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const data = new DataTransfer();
       data.items.add(new File([bytes], 'image.png', { type: 'image/png' }));
       document.querySelector('.pane.active .ProseMirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
      PNG.toString('base64'),
    );
  try {
    await started(app);
    await typeInEditor(app, '');
    await paste();
    const assets = join(dir, 'work', 'assets');
    await until(() => existsSync(assets) && readdirSync(assets).length === 1, 5000, 'asset file');
    const [name] = readdirSync(assets);
    assert.match(name, /^image-\d{14}\.png$/);
    assert.deepEqual(readFileSync(join(assets, name)), PNG);
    await until(() => app.eval('const i = document.querySelector(".pane.active .ProseMirror img"); return i && i.complete && i.naturalWidth > 0'), 5000, 'image shown');
    await menu(app, 'save');
    await until(() => readFileSync(path, 'utf8').includes(`assets/${name}`), 5000, 'reference in the text');

    // Dropped from the file manager: an image already inside the document's folder
    // is referenced where it lies; a .bmp is ignored. Insert → Image copies into assets/.
    writeFileSync(join(dir, 'work', 'pics', 'inside.png'), PNG);
    writeFileSync(join(dir, 'work', 'pics', 'skip.bmp'), PNG);
    await app.eval('window.__vaxel.dispatch("window-drag-drop", arguments[0])', {
      type: 'drop', paths: [join(dir, 'work', 'pics', 'skip.bmp'), join(dir, 'work', 'pics', 'inside.png')], position: { x: 300, y: 200 },
    });
    const outside = join(dir, 'Screen Shot (2).PNG');
    writeFileSync(outside, PNG);
    app.answerDialogs([outside]);
    await menu(app, 'insert_image');
    await until(() => readdirSync(assets).includes('Screen-Shot-2.png'), 5000, 'inserted image');
    await menu(app, 'save');
    await until(() => {
      const text = readFileSync(path, 'utf8');
      return text.includes('pics/inside.png') && text.includes('assets/Screen-Shot-2.png');
    }, 5000, 'dropped and inserted references');
    assert.equal(readdirSync(assets).length, 2);
    assert.ok(!readFileSync(path, 'utf8').includes('skip.bmp'));

    await menu(app, 'toggle_split');
    await until(() => app.eval('return document.querySelectorAll(".pane").length === 2'), 5000, 'second pane');
    await typeInEditor(app, 'x');
    await paste();
    await until(async () => (await toast(app)) === 'Save the document before inserting images', 5000, 'notice');
    assert.equal(readdirSync(assets).length, 2);
  } finally {
    await app.stop({ remove: true });
  }
});

// ---- remote images ----------------------------------------------------------

let tls;
before(() => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-tls-'));
  const ssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
  ssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=vaxel test CA');
  ssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
  writeFileSync(join(dir, 'san.ext'), 'subjectAltName=IP:127.0.0.1\n');
  ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem', '-days', '2', '-extfile', 'san.ext');
  tls = { dir, ca: join(dir, 'ca.pem'), key: readFileSync(join(dir, 'server.key')), cert: readFileSync(join(dir, 'server.pem')) };
});
after(() => tls && rmSync(tls.dir, { recursive: true, force: true }));

async function listen(server) {
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return server.address().port;
}

async function startImageServer() {
  const stalled = [];
  const server = createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    const hop = /^\/hop\/(\d+)$/.exec(url.pathname);
    if (url.pathname === '/small.png') res.writeHead(200, { 'Content-Type': 'image/png' }).end(PNG);
    else if (url.pathname === '/big.png') {
      res.writeHead(200, { 'Content-Type': 'IMAGE/PNG' });
      const chunk = Buffer.alloc(MiB);
      let sent = 0;
      const pump = () => {
        while (sent < 11 && res.write(chunk)) sent++;
        if (sent < 11) res.once('drain', () => (sent++, pump()));
        else res.end();
      };
      pump();
    } else if (url.pathname === '/vector.svg') res.writeHead(200, { 'Content-Type': 'image/svg+xml' }).end('<svg/>');
    else if (url.pathname === '/page') res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p>no</p>');
    else if (hop) {
      const n = Number(hop[1]);
      res.writeHead(302, { Location: n === 0 ? '/small.png' : `/hop/${n - 1}` }).end();
    } else if (url.pathname === '/to-http') res.writeHead(302, { Location: `http://127.0.0.1:${server.httpPort}/small.png` }).end();
    else if (url.pathname === '/slow') stalled.push(res);
    else res.writeHead(404).end();
  });
  const port = await listen(server);
  const plain = createHttpServer((req, res) => res.writeHead(200, { 'Content-Type': 'image/png' }).end(PNG));
  server.httpPort = await listen(plain);
  return {
    base: `https://127.0.0.1:${port}`,
    close: () => {
      for (const res of stalled) res.destroy();
      server.closeAllConnections();
      plain.closeAllConnections();
      server.close();
      plain.close();
    },
  };
}

test('remote images: https only, limits, type check; the switch with its placeholder', async () => {
  const server = await startImageServer();
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'r.md');
  const files = { 'r.md': `# R\n\n![small](${server.base}/small.png)\n\n![big](${server.base}/big.png)\n` };
  let app = await startApp({ dir, files, args: [`--test-ca=${tls.ca}`, path] });
  const fetch = (url) => app.invoke('fetch_remote_image', { url });
  const srcs = () => app.eval('return [...document.querySelectorAll(".pane.active .ProseMirror img")].map((i) => i.getAttribute("src"))');
  try {
    await started(app);
    const slow = fetch(`${server.base}/slow`); // runs beside the others
    assert.deepEqual(await fetch(`${server.base}/small.png`), { ok: true, value: { bytes: [...PNG] } });
    assert.deepEqual(await fetch(`${server.base}/hop/3`), { ok: true, value: { bytes: [...PNG] } }); // 4 redirects
    const cases = [
      ['/hop/4', 'HTTP 302 Found'], // a fifth redirect is not followed
      ['/to-http', 'HTTP 302 Found'],
      ['/missing', 'HTTP 404 Not Found'],
      ['/vector.svg', 'unsupported image type'],
      ['/page', 'unsupported image type'],
      ['/big.png', 'image too large (max 10 MB)'],
    ];
    for (const [route, error] of cases) assert.deepEqual(await fetch(server.base + route), { ok: false, error }, route);
    assert.deepEqual(await fetch(`http://127.0.0.1:${server.base.split(':')[2]}/small.png`), { ok: false, error: 'only https images are supported' });

    // Off by default: every remote image shows the placeholder.
    await until(async () => (await srcs()).length === 2 && (await srcs()).every((s) => s.startsWith('data:image/svg+xml')), 5000, 'placeholders');
    await menu(app, 'remote_images');
    assert.equal(await toast(app), 'Remote images on: reopen the document to apply');
    const timedOut = await slow;
    assert.equal(timedOut.ok, false);
    assert.match(timedOut.error, /timeout|timed out/i);
    await app.stop();

    app = await startApp({ dir, args: [`--test-ca=${tls.ca}`, path] });
    await started(app);
    await until(async () => {
      const [small, big] = await srcs();
      return small?.startsWith('blob:') && big?.startsWith('data:image/svg+xml');
    }, 10000, 'small loaded, big refused');
    // The big one shows its placeholder while it is still being fetched: its refusal may come after the small one is in.
    await until(async () => /image too large \(max 10 MB\)/.test(await toast(app)), 10000, 'the refusal notice');
  } finally {
    server.close();
    await app.stop({ remove: true });
  }
});

test('without the test CA the local server is not trusted', async () => {
  const server = await startImageServer();
  const app = await startApp({});
  try {
    const answer = await app.invoke('fetch_remote_image', { url: `${server.base}/small.png` });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /certificate|SSL/i);
  } finally {
    server.close();
    await app.stop({ remove: true });
  }
});
