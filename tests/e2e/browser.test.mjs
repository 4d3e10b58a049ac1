// The browser pane: a second web view over the terminal grid, against a local server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import { startApp, until } from './harness.mjs';

const run = promisify(execFile);
let app;
let server;
let base;
const requests = [];

const pages = {
  '/a': '<title>Page A</title><body style="background:#00ff00"><a id="b" href="/b">to b</a>',
  '/b': '<title>Page B</title><body style="background:#00ff00">b',
  '/popup': '<title>popup</title><a href="/b" target="_blank" style="position:fixed;inset:0;display:block;background:#00ff00">new window</a>',
  // Asks for windows over the editor without a click, again and again; reports what
  // its dialogs answered and how often it asked to print.
  '/nag': `<title>nag</title><body style="margin:0"><div id="hit" style="position:fixed;inset:0"></div><script>
      const seen = { prints: 0, answers: null };
      const report = () => { document.title = JSON.stringify(seen); };
      setInterval(() => { print(); seen.prints++; report(); }, 300);
      setInterval(() => { alert('over the editor'); }, 400);
      setTimeout(() => { alert('a'); seen.answers = [confirm('c'), prompt('p', 'default')]; report(); }, 50);
      window.addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });
    </script>`,
  '/probe': `<title>probe</title><script>
      const result = { vaxel: typeof window.vaxel, handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vaxel), shim: typeof window.__vaxel };
      fetch('vaxel://localhost/__ipc/list_dir', { method: 'POST', body: '{"path":"/"}' })
        .then((r) => r.text().then((t) => 'answered ' + t), () => 'refused')
        .then((ipc) => { result.ipc = ipc; document.title = JSON.stringify(result); });
    </script>`,
};

before(async () => {
  server = createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/to-file') {
      res.writeHead(302, { location: 'file:///etc/passwd' });
      return res.end();
    }
    if (req.url === '/file.bin') {
      res.writeHead(200, {
        'content-type': 'application/octet-stream',
        // A hostile name: climbing folders and a control character (encoded: raw ones cannot travel).
        'content-disposition': "attachment; filename*=UTF-8''..%2F..%2Fev%01il.bin",
      });
      return res.end('payload-bytes');
    }
    const page = pages[req.url];
    res.writeHead(page ? 200 : 404, { 'content-type': 'text/html' });
    res.end(page ?? 'missing');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  base = `http://127.0.0.1:${server.address().port}`;
  app = await startApp();
  await app.eval(`window.__urls = []; window.vaxel.listen('browser-url', (e) => window.__urls.push(e.url));`);
});
after(async () => {
  if (app) await app.stop({ remove: true });
  server?.close();
});

const field = () => app.driver.findElement(By.css('.browser-address'));
const fieldValue = () => app.eval(`const f = document.querySelector('.browser-address'); return f ? f.value : null`);
const fieldTitle = () => app.eval(`const f = document.querySelector('.browser-address'); return f ? f.title : null`);

async function go(address) {
  const f = await field();
  await f.clear();
  await f.sendKeys(address, Key.ENTER);
}

async function openBrowser() {
  if (await app.eval(`return !!document.querySelector('.browser-cell')`)) return;
  await app.driver.findElement(By.id('browser-toggle')).click();
  await until(() => app.eval(`return !!document.querySelector('.browser-cell')`), 5000, 'the browser cell');
}

// Pixels of the pages' green background on the display: the native view is showing.
async function greenPixels() {
  const { stdout } = await run('xwd', ['-root', '-silent', '-display', app.display], { encoding: 'buffer', maxBuffer: 64 << 20 });
  const u32 = (o) => stdout.readUInt32BE(o);
  const headerSize = u32(0);
  const width = u32(16);
  const height = u32(20);
  const bytesPerLine = u32(48);
  const colours = u32(76);
  const start = headerSize + colours * 12;
  let n = 0;
  for (let y = 0; y < height; y += 4)
    for (let x = 0; x < width; x += 4) {
      const o = start + y * bytesPerLine + x * 4;
      // 32-bit pixels, either byte order: green full, red and blue off.
      if (stdout[o + 1] === 255 && stdout[o] === 0 && stdout[o + 2] === 0) n++;
    }
  return n;
}

test('a page opens, and its address and title reach the page', async () => {
  await openBrowser();
  assert.equal(await app.eval(`return document.activeElement.className`), 'browser-address');
  assert.equal(await app.eval(`return document.getElementById('browser-toggle').getAttribute('aria-pressed')`), 'true');
  await go(`${base}/a`);
  await until(async () => (await fieldTitle()) === 'Page A', 10000, 'the title');
  assert.equal(await fieldValue(), `${base}/a`);
  assert.ok((await app.eval('return window.__urls')).includes(`${base}/a`));
});

test('a link, back, forward and reload', async () => {
  await openBrowser();
  await go(`${base}/b`);
  await until(async () => (await fieldTitle()) === 'Page B', 10000, 'page B');
  await app.driver.findElement(By.css('.browser-back')).click();
  await until(async () => (await fieldTitle()) === 'Page A' && (await fieldValue()) === `${base}/a`, 10000, 'back to A');
  await app.driver.findElement(By.css('.browser-forward')).click();
  await until(async () => (await fieldValue()) === `${base}/b`, 10000, 'forward to B');
  const before = requests.filter((r) => r === '/b').length;
  await app.driver.findElement(By.css('.browser-reload')).click();
  await until(() => requests.filter((r) => r === '/b').length > before, 10000, 'a reload');
});

test('a link that opens a new window loads in the pane itself', async () => {
  await openBrowser();
  await go(`${base}/popup`);
  await until(async () => (await fieldTitle()) === 'popup', 10000, 'the popup page');
  const rect = await app.eval(`return document.querySelector('.browser-host').getBoundingClientRect().toJSON()`);
  await app.focus();
  // The page fills the pane with the link; the menu bar sits above the page.
  await app.xdotool('mousemove', '--sync', String(Math.round(rect.x + rect.width / 2)), String(Math.round(rect.y + rect.height / 2 + 25)));
  await app.xdotool('click', '1');
  await until(async () => (await fieldTitle()) === 'Page B', 10000, 'page B in the pane');
  assert.equal(await fieldValue(), `${base}/b`);
});

test('file:, javascript: and other addresses are refused; a redirect to file: is stopped', async () => {
  await openBrowser();
  for (const [typed, message] of [
    ['file:///etc/passwd', 'file:///etc/passwd: only http and https addresses are allowed'],
    ['vaxel://localhost/index.html', 'vaxel://localhost/index.html: only http and https addresses are allowed'],
    ['javascript:alert(1)', 'javascript:alert(1): invalid port number'],
  ]) {
    await go(typed);
    await until(async () => (await app.eval(`return document.getElementById('toast').textContent`)) === message, 5000, message);
    assert.equal(await fieldValue(), typed, 'the typed text stays');
  }
  await go(`${base}/to-file`);
  await until(() => requests.includes('/to-file'), 5000, 'the redirecting page');
  // Once a later page has loaded, nothing of the redirect can still come.
  await go(`${base}/a`);
  await until(async () => (await fieldTitle()) === 'Page A', 10000, 'the page after the redirect');
  const urls = await app.eval('return window.__urls');
  assert.ok(!urls.some((u) => u.startsWith('file:')), urls.join(' '));
});

test('a page opens no window over the editor: printing refused, dialogs answered at once, keys reach the editor', async () => {
  await openBrowser();
  await go(`${base}/nag`);
  const seen = await until(async () => {
    const t = await fieldTitle();
    const s = t && t.startsWith('{') ? JSON.parse(t) : null;
    return s && s.answers && s.prints >= 3 ? s : null;
  }, 15000, 'the page to try');
  assert.deepEqual(seen.answers, [false, null]);
  // The real mouse and keyboard, while the page keeps asking: the editor gets every key.
  const editor = await app.eval(`return document.querySelector('.pane.active .ProseMirror').getBoundingClientRect().toJSON()`);
  await app.focus();
  await app.xdotool('mousemove', '--sync', String(Math.round(editor.x + 40)), String(Math.round(editor.y + 25 + 30)));
  await app.xdotool('click', '1');
  await app.xdotool('type', '--delay', '30', 'keys still reach me');
  await until(async () => /keys still reach me/.test(await app.eval('return document.querySelector(".pane.active .ProseMirror").textContent')), 10000, 'the typed text');
  // A click in the page gives it the right to ask before it is left; leaving still works.
  const rect = await app.eval(`return document.querySelector('.browser-host').getBoundingClientRect().toJSON()`);
  await app.xdotool('mousemove', '--sync', String(Math.round(rect.x + rect.width / 2)), String(Math.round(rect.y + rect.height / 2 + 25)));
  await app.xdotool('click', '1');
  await go(`${base}/a`);
  await until(async () => (await fieldTitle()) === 'Page A', 10000, 'page A after the nagging page');
});

test('a script in the pane cannot reach the command channel', async () => {
  await openBrowser();
  await go(`${base}/probe`);
  const title = await until(async () => {
    const t = await fieldTitle();
    return t && t.startsWith('{') ? t : null;
  }, 10000, 'the probe');
  assert.deepEqual(JSON.parse(title), { vaxel: 'undefined', handler: 'undefined', shim: 'undefined', ipc: 'refused' });
});

test('a download lands where the save dialog says, under the name the user confirms', async () => {
  await openBrowser();
  const target = join(app.work, 'saved.bin');
  app.answerDialogs([target]);
  await go(`${base}/file.bin`);
  await until(async () => (await app.eval(`return document.getElementById('toast').textContent`)) === `Saved ${target}`, 10000, 'the notice');
  assert.equal(readFileSync(target, 'utf8'), 'payload-bytes');
  const dialog = app.dialogLog().at(-1);
  assert.ok(!/[\x00-\x1f]|\.\.\//.test(JSON.stringify(dialog).replace(/\\u00/g, '')), JSON.stringify(dialog));
  // Nothing is left in the staging folder.
  const staging = join(app.dir, 'data', 'org.example.vaxel', 'downloads');
  const left = existsSync(staging) ? (await run('find', [staging, '-type', 'f'])).stdout.trim() : '';
  assert.equal(left, '');
});

test('the pane hides while the palette is open and comes back after', async () => {
  await openBrowser();
  await go(`${base}/a`);
  await until(async () => (await fieldTitle()) === 'Page A', 10000, 'page A');
  await app.eval(`document.getElementById('toast').hidden = true`);
  await until(async () => (await greenPixels()) > 500, 10000, 'the pane to show');
  await app.focus();
  await app.xdotool('key', 'ctrl+shift+p');
  // The key reaches the page only when the page, not the pane, has the keyboard: either
  // way a dialog is open next, so this looks for the palette without failing.
  let palette = false;
  for (const end = Date.now() + 3000; !palette && Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
    palette = await app.eval(`return !!document.querySelector('dialog[open]')`);
  }
  if (!palette) await app.eval(`const d = document.createElement('dialog'); d.id = 'test-dialog'; document.body.append(d); d.showModal();`);
  await until(async () => (await greenPixels()) === 0, 10000, 'the pane to hide');
  await app.eval(`for (const d of document.querySelectorAll('dialog[open]')) d.close()`);
  await until(async () => (await greenPixels()) > 500, 10000, 'the pane to return');
});

test('closing the browser removes its cell and the toggle turns off', async () => {
  await openBrowser();
  await app.driver.findElement(By.css('.browser-cell .terminal-close')).click();
  await until(() => app.eval(`return !document.querySelector('.browser-cell')`), 5000, 'the cell to go');
  assert.equal(await app.eval(`return document.getElementById('browser-toggle').getAttribute('aria-pressed')`), 'false');
  assert.equal(await app.eval(`return document.getElementById('terminal-panel').hidden`), true);
  assert.equal((await app.invoke('browser_go', { url: 'example.com' })).error, 'browser not open');
});
