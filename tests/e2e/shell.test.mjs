// The window, the embedded page under its security policy, and the command bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp } from './harness.mjs';

let app;
before(async () => {
  app = await startApp({ files: { 'notes/b.md': '# b\n', 'notes/A.md': 'a', 'notes/img.png': 'x', 'notes/Z/.keep': '' } });
});
after(async () => app && (await app.stop({ remove: true })));

test('the window is titled vaxel and shows the page from the embedded assets', async () => {
  assert.match(await app.driver.getTitle(), /(^|\| )vaxel$/);
  assert.equal(await app.eval('return location.href'), 'vaxel://localhost/index.html');
  assert.equal(await app.invoke('plugin:window|title').then((r) => r.value), await app.driver.getTitle());
});

test('an asset that is not in the table is refused', async () => {
  const result = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    fetch('/assets/no-such-chunk.js').then((r) => done('status ' + r.status), (e) => done('refused'));`);
  assert.equal(result, 'refused');
});

test('the content-security policy blocks an inline script', async () => {
  const ran = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.__inlineRan = false;
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.body.appendChild(s);
    setTimeout(() => done(window.__inlineRan), 100);`);
  assert.equal(ran, false);
});

test('the main view never leaves the embedded page', async () => {
  await app.eval(`location.href = 'http://127.0.0.1:9/elsewhere.html'`);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await app.eval('return location.href'), 'vaxel://localhost/index.html');
  assert.equal(await app.eval('return typeof window.vaxel.invoke'), 'function');
});

test('list_dir round trip on a fixture folder', async () => {
  const r = await app.invoke('list_dir', { path: join(app.work, 'notes') });
  assert.ok(r.ok, r.error);
  assert.deepEqual(r.value.map((e) => [e.name, e.is_dir]), [['Z', true], ['A.md', false], ['b.md', false]]);
  assert.deepEqual(Object.keys(r.value[0]), ['name', 'path', 'is_dir']);
});

test('an unknown command is rejected with its name', async () => {
  assert.deepEqual(await app.invoke('List_dir', { path: '/' }), { ok: false, error: 'Command List_dir not found' });
});

test('an argument error names the key and the command', async () => {
  const r = await app.invoke('list_dir', {});
  assert.equal(r.error, 'invalid args `path` for command `list_dir`: command list_dir missing required key path');
});

test('a framework command outside the permissions is refused', async () => {
  const r = await app.invoke('plugin:window|maximize');
  assert.equal(r.ok, false);
  const open = await app.invoke('plugin:opener|open_url', { url: 'tel:123' });
  assert.equal(open.ok, false);
  const feed = await app.invoke('plugin:http|fetch', { url: 'https://example.org/downloads/latest.json' });
  assert.equal(feed.ok, false);
});

test('a file written through write_text_file reads back', async () => {
  const path = join(app.work, 'notes', 'written.md');
  const text = 'héllo\nwörld 🌍\n';
  assert.ok((await app.invoke('write_text_file', { path, content: text })).ok);
  assert.equal(readFileSync(path, 'utf8'), text);
  assert.equal((await app.invoke('read_text_file', { path })).value, text);
});

test('the byte channel answers raw bytes', async () => {
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 1, 2, 255];
  writeFileSync(join(app.work, 'notes', 'pic.png'), Buffer.from(png));
  const r = await app.invoke('read_image_file', { path: join(app.work, 'notes', 'pic.png') });
  assert.deepEqual(r, { ok: true, value: { bytes: png } });
  const refused = await app.invoke('read_image_file', { path: join(app.work, 'notes', 'b.md') });
  assert.deepEqual(refused, { ok: false, error: 'unsupported image format' });
});

test('a raw request body cannot stand in for keyed arguments', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.vaxel.invoke('list_dir', new Uint8Array([1, 2])).then((v) => done(['answered', v]), (e) => done([400, e]));`);
  assert.deepEqual(r, [400, 'invalid args `path` for command `list_dir`: command list_dir expected a value for key path but the IPC call used a bytes payload']);
});

test('the byte channel refuses unknown commands', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.vaxel.invokeJsonText('nope', '{}', 'bytes').then((v) => done(['answered', v]), (e) => done([400, e]));`);
  assert.deepEqual(r, [400, 'Command nope not found']);
  // Without the launch's call secret the same request is refused before any lookup.
  const bare = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    fetch('/__ipc/nope', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' })
      .then(async (res) => done([res.status, await res.text()]), (e) => done(String(e)));`);
  assert.deepEqual(bare, [403, 'refused']);
});

test('events reach listeners registered after they were sent', async () => {
  await app.eval(`window.__vaxel.dispatch('probe-event', { n: 1 });`);
  const got = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.vaxel.listen('probe-event', (p) => done(p));`);
  assert.deepEqual(got, { n: 1 });
});

test('native dialogs are answered from the test script and logged', async () => {
  app.answerDialogs([true, '/tmp/chosen.md']);
  const asked = await app.invoke('plugin:dialog|message', { message: 'Discard?', title: 'vaxel', kind: 'warning', okLabel: 'Discard', cancelLabel: 'Cancel' });
  assert.deepEqual(asked, { ok: true, value: true });
  const saved = await app.invoke('plugin:dialog|save', { defaultPath: '/tmp/x.md' });
  assert.deepEqual(saved, { ok: true, value: '/tmp/chosen.md' });
  const log = app.dialogLog();
  assert.equal(log[0].okLabel, 'Discard');
  assert.equal(log[1].type, 'save');
});

test('a vetoed close keeps the window; an allowed one ends the program', async () => {
  const title = await app.driver.getTitle();
  await app.eval(`window.__vaxel.closeRequested = async () => false;`);
  await app.invoke('plugin:window|close');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await app.driver.getTitle(), title);
  await app.eval(`window.__vaxel.closeRequested = async () => true;`);
  await app.eval(`window.vaxel.invoke('plugin:window|close')`);
  await app.ended();
});
