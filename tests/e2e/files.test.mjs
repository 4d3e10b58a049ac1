// File commands and the folder search through the real program's command bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

let app;
before(async () => {
  const files = {
    'doc.MD': '# Start\n',
    'notes/b.md': 'one\nthe needle here\n',
    'notes/A.md': 'Needle at the top',
    'notes/a/c.md': '  needle below  \r\n',
    'notes/img.png': 'needle',
    'bin/code': '#!/bin/sh\necho "$@" > "$(dirname "$0")/../editor-args.txt"\n',
  };
  // The fake editor's folder comes first on PATH; the document is named relative
  // to the working folder, behind an option word.
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const env = { PATH: `${join(dir, 'work', 'bin')}:${process.env.PATH}` };
  app = await startApp({ dir, files, args: ['--verbose', 'doc.MD'], env });
});
after(async () => app && (await app.stop({ remove: true })));

test('initial_file answers the command-line document made absolute', async () => {
  assert.deepEqual(await app.invoke('initial_file', {}), { ok: true, value: join(app.work, 'doc.MD') });
});

test('write, read, mtime and list round trip', async () => {
  const path = join(app.work, 'notes', 'new.md');
  const text = 'Grüße\r\n— ok\n';
  // A save answers the stamp the written file has, as file_stat reads it.
  const written = await app.invoke('write_text_file', { path, content: text });
  assert.deepEqual(written, await app.invoke('file_stat', { path }));
  assert.equal(written.value.size, Buffer.byteLength(text));
  assert.equal(readFileSync(path, 'utf8'), text);
  assert.deepEqual(await app.invoke('read_text_file', { path }), { ok: true, value: text });
  const mtime = await app.invoke('file_mtime', { path });
  assert.ok(Math.abs(mtime.value - Date.now()) < 60_000, String(mtime.value));
  assert.deepEqual(await app.invoke('file_mtime', { path: join(app.work, 'gone.md') }), { ok: true, value: null });
  const listed = await app.invoke('list_dir', { path: join(app.work, 'notes') });
  assert.deepEqual(listed.value.map((e) => e.name), ['a', 'A.md', 'b.md', 'new.md']);
  assert.deepEqual((await app.invoke('list_dir', { path: join(app.work, 'notes', 'a') })).value,
    [{ name: 'c.md', path: join(app.work, 'notes', 'a', 'c.md'), is_dir: false }]);
  const refused = join(app.work, 'notes', 'x.docx');
  assert.deepEqual(await app.invoke('write_text_file', { path: refused, content: '' }),
    { ok: false, error: `${refused}: path not allowed` });
});

test('search_folder answers hits in walk order from the task pool', async () => {
  const root = join(app.work, 'notes');
  const r = await app.invoke('search_folder', { root, query: 'NEEDLE', caseSensitive: false });
  assert.ok(r.ok, r.error);
  assert.deepEqual(r.value.hits.map((h) => [h.name, h.line, h.text]),
    [['A.md', 1, 'Needle at the top'], ['b.md', 2, 'the needle here'], ['c.md', 1, 'needle below']]);
  assert.deepEqual((await app.invoke('search_folder', { root: join(root, 'a'), query: 'needle', caseSensitive: true })).value,
    { hits: [{ path: join(root, 'a', 'c.md'), name: 'c.md', line: 1, text: 'needle below' }], truncated: false });
  assert.equal(r.value.truncated, false);
  assert.deepEqual(await app.invoke('search_folder', { root, query: '', caseSensitive: true }),
    { ok: false, error: 'Invalid search text' });
});

test('delete_file moves the document to the trash', async () => {
  const path = join(app.work, 'notes', 'b.md');
  assert.deepEqual(await app.invoke('delete_file', { path }), { ok: true, value: null });
  assert.equal(existsSync(path), false);
  assert.equal(readFileSync(join(app.dir, 'data', 'Trash', 'files', 'b.md'), 'utf8'), 'one\nthe needle here\n');
});

test('the code editor found on PATH opens the folder', async () => {
  chmodSync(join(app.work, 'bin', 'code'), 0o755);
  assert.deepEqual(await app.invoke('code_editor_name', {}), { ok: true, value: 'code' });
  const folder = join(app.work, 'notes');
  assert.deepEqual(await app.invoke('open_in_code_editor', { path: folder }), { ok: true, value: null });
  const record = join(app.work, 'editor-args.txt');
  await until(async () => existsSync(record), 5000, 'the editor to run');
  assert.equal(readFileSync(record, 'utf8'), `${folder}\n`);
  const file = join(app.work, 'doc.MD');
  assert.deepEqual(await app.invoke('open_in_file_manager', { path: file }),
    { ok: false, error: `${file}: not an existing absolute folder` });
});
