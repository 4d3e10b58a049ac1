// Export and print from the page, in the real program: HTML with drawn pieces,
// PDF through the settings dialog, Word and OpenDocument through pandoc, printing
// handed to a stub PDF viewer, and a cancelled save that writes nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const DOC = [
  '# Report',
  '',
  '- a list item holding a diagram',
  '',
  '  ```mermaid',
  '  graph TD; Alpha-->Beta',
  '  ```',
  '',
  'Inline $x^2 + y$ formula.',
  '',
  '$$',
  '\\frac{1}{2}',
  '$$',
  '',
  '```js',
  'const answer = "forty-two";',
  '```',
  '',
  '![pixel](pic.png)',
  '',
  'A site-absolute picture: ![gone](/image.png)',
  '',
].join('\n');

let app;
before(async () => {
  app = await startApp({ files: { 'doc.md': DOC } });
  writeFileSync(join(app.work, 'pic.png'), PNG);
  // The stub PDF viewer: the default application for PDFs in this test's XDG folders.
  const viewer = join(app.dir, 'viewer.sh');
  writeFileSync(viewer, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(app.dir, 'viewed.txt')}'\n`);
  chmodSync(viewer, 0o755);
  mkdirSync(join(app.dir, 'data', 'applications'), { recursive: true });
  writeFileSync(join(app.dir, 'data', 'applications', 'stub-viewer.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stub viewer\nExec=${viewer} %f\nMimeType=application/pdf;\n`);
  writeFileSync(join(app.dir, 'config', 'mimeapps.list'), '[Default Applications]\napplication/pdf=stub-viewer.desktop\n');
});
after(async () => app && (await app.stop({ remove: true })));

async function openDoc() {
  app.answerDialogs([join(app.work, 'doc.md')]);
  await app.eval(`window.__vaxel.dispatch('menu', 'open')`);
  await until(() => app.eval(`return document.querySelector('.pane.active .ProseMirror')?.textContent.includes('Report')`), 20000, 'the document');
  await recordNotices();
}

const runAction = (id) => app.eval(`window.__vaxel.dispatch('menu', arguments[0])`, id);
// Every notice shown since the document was opened (a notice replaces the last one).
const toast = () => app.eval(`return (window.__noticeLog || []).join(' | ')`);
const recordNotices = () =>
  app.eval(`if (window.__noticeLog) return;
    window.__noticeLog = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__noticeLog.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);

async function submitPdfDialog(header, footer) {
  await until(() => app.eval(`return document.getElementById('pdf-dialog').open`), 10000, 'the PDF dialog');
  await app.eval(
    `const [h, f] = arguments;
     const set = (el, v) => { el.value = v; el.dispatchEvent(new Event('input')); };
     set(document.querySelector('[data-pdf-header]'), h);
     set(document.querySelector('[data-pdf-footer]'), f);
     document.getElementById('pdf-submit').click();`,
    header,
    footer,
  );
}

test('HTML export holds the diagram, the formulas, highlight spans and the image', async () => {
  await openDoc();
  const target = join(app.work, 'out.html');
  app.answerDialogs([null]);
  await runAction('export_html');
  await until(async () => app.dialogLog().length >= 2, 10000, 'the cancelled save dialog');
  assert.equal(existsSync(target), false, 'a cancelled save writes nothing');

  app.answerDialogs([target]);
  await runAction('export_html');
  await until(() => existsSync(target), 60000, 'the HTML file');
  const html = readFileSync(target, 'utf8');
  assert.match(html, /<figure class="diagram"><svg[^>]*>[\s\S]*Alpha/);
  assert.ok((html.match(/<svg/g) ?? []).length >= 3, 'diagram and both formulas are SVG');
  assert.match(html, /<span class="hl-keyword">const<\/span>/);
  assert.match(html, /data:image\/png;base64,/);
  assert.doesNotMatch(html, /<script/i);
  await until(async () => /HTML saved: out\.html/.test(await toast()), 10000, 'the saved notice');
  // Drawn by the worker: its script is served and allowed, so the page did not fall back to drawing them itself.
  const drawnIn = await app.eval(`return performance.getEntriesByName('export: drawing formulas').map((e) => e.detail.where)`);
  assert.deepEqual(drawnIn, ['worker']);
});

test('PDF export goes through the settings dialog and writes page furniture and a vector diagram', async () => {
  const target = join(app.work, 'out.pdf');
  app.answerDialogs([target]);
  await runAction('export_pdf');
  await submitPdfDialog('HEAD {title}', 'Page {page} of {pages}');
  await until(() => existsSync(target) && readFileSync(target).length > 1000, 120000, 'the PDF file');
  await until(async () => /PDF saved: out\.pdf \(pictures left out: "\/image\.png"\)/.test(await toast()), 30000, 'the saved notice naming the picture left out');
  const text = execFileSync('pdftotext', ['-layout', target, '-'], { encoding: 'utf8' });
  assert.match(text, /HEAD doc/);
  assert.match(text, /Page 1 of 1/);
  assert.match(text, /Alpha/, 'the diagram label is text in the PDF, not pixels');
  // The only raster image is the PNG of the document; the diagram and formulas are vectors.
  const listing = execFileSync('pdfimages', ['-list', target], { encoding: 'utf8' }).trim().split('\n').slice(2);
  const images = listing.filter((line) => line.trim().split(/\s+/)[2] === 'image');
  assert.equal(images.length, 1, listing.join('\n'));
});

test('Print hands a PDF to the default viewer, keeping the per-document settings', async () => {
  await runAction('print');
  await until(() => app.eval(`return document.getElementById('pdf-dialog').open`), 10000, 'the Print dialog');
  const header = await app.eval(`return document.querySelector('[data-pdf-header]').value`);
  assert.equal(header, 'HEAD {title}', 'the Export choice is this document\u2019s override');
  await app.eval(`document.getElementById('pdf-submit').click()`);
  const viewed = join(app.dir, 'viewed.txt');
  await until(() => existsSync(viewed), 120000, 'the stub viewer');
  const printed = readFileSync(viewed, 'utf8').trim().split('\n')[0];
  assert.match(printed, /vaxel-print-\d+-\d+\.pdf$/);
  assert.equal(readFileSync(printed).subarray(0, 5).toString(), '%PDF-');
});

test('Word and OpenDocument exports are written by pandoc', async () => {
  for (const [action, file] of [['export_docx', 'out.docx'], ['export_odt', 'out.odt']]) {
    const target = join(app.work, file);
    app.answerDialogs([target]);
    await runAction(action);
    await until(() => existsSync(target) && readFileSync(target).length > 100, 60000, file);
    assert.equal(readFileSync(target).subarray(0, 2).toString(), 'PK');
    // The picture outside the folder is its description, and the notice names it.
    const name = action === 'export_docx' ? 'Word' : 'OpenDocument';
    await until(async () => (await toast()).includes(`${name} document saved: ${file} (pictures left out: "/image.png")`), 10000, 'the notice');
    const text = execFileSync('unzip', ['-p', target], { encoding: 'latin1', maxBuffer: 1 << 26 }).replace(/<[^>]+>/g, '');
    assert.match(text, /A site-absolute picture: gone/);
  }
  assert.ok(readdirSync(app.work).includes('out.odt'));
});

test('Word and OpenDocument exports embed no file the picture check did not approve', async () => {
  const secret = 'SECRET-e2e-4711';
  writeFileSync(join(app.dir, 'secret'), secret);
  writeFileSync(join(app.dir, 'secret.png'), secret);
  const hostile = ['../secret?', '../secret#a', '../secret?x', '..%2Fsecret', '%2E%2E/secret.png', '/image.png'];
  const markdown = [
    'Body[^n] and ![by reference][r].',
    '',
    '[r]: ../secret.png?',
    '',
    '[^n]: A note ![in a note](../secret#b).',
    '',
    '![pixel](pic.png)',
    '',
    ...hostile.map((url) => `![hostile](${url})\n`),
  ].join('\n');
  for (const format of ['docx', 'odt']) {
    const path = join(app.work, `hostile.${format}`);
    const answer = await app.invoke('export_pandoc', { path, markdown, format, baseDir: app.work });
    assert.ok(answer.ok, answer.error);
    assert.deepEqual(answer.value, ['../secret#b', '../secret.png?', ...hostile]);
    const unpacked = execFileSync('unzip', ['-p', path], { maxBuffer: 1 << 26 });
    assert.equal(unpacked.includes(secret), false, `${format} holds the secret file`);
    const listing = execFileSync('unzip', ['-l', path], { encoding: 'utf8' });
    assert.equal((listing.match(/media\/|Pictures\//g) ?? []).length, 1, listing);
  }
});

test("one document's TeX definitions never reach another's formulas, in the worker or in the pieces kept", async () => {
  writeFileSync(join(app.work, 'a.md'), '$$\n\\newcommand{\\foo}{X}\n$$\n\nIts own: $\\foo$.\n');
  writeFileSync(join(app.work, 'b.md'), 'Not its own: $\\foo$.\n');
  const exportHtmlOf = async (name) => {
    app.answerDialogs([join(app.work, name)]);
    await runAction('open');
    await until(() => app.eval(`return document.title === arguments[0] + ' | vaxel'`, name), 20000, name);
    const target = join(app.work, `${name}-${Date.now()}.html`);
    app.answerDialogs([target]);
    await runAction('export_html');
    await until(() => existsSync(target), 60000, `the HTML of ${name}`);
    // The inline formula's picture: the X the macro stands for, or MathJax's red name of an undefined macro.
    return readFileSync(target, 'utf8').match(/<span class="math math-inline">[\s\S]*?<\/svg>/)[0];
  };
  const undefinedFoo = await exportHtmlOf('b.md');
  assert.match(undefinedFoo, /fill="red"/);
  const fooInA = await exportHtmlOf('a.md');
  assert.match(fooInA, /data-c="1D44B"/, "a math italic X");
  assert.equal(await exportHtmlOf('b.md'), undefinedFoo);
  assert.equal(await exportHtmlOf('a.md'), fooInA);
  const drawnIn = await app.eval(`return performance.getEntriesByName('export: drawing formulas').map((e) => e.detail.where)`);
  assert.ok(drawnIn.length > 0 && drawnIn.every((where) => where === 'worker'), drawnIn.join());
});
