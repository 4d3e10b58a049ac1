// Find and replace in the real program: keys, highlights in text and code, and
// Replace all undone by one Ctrl+Z.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { SOURCE_VIEW, startApp, until } from './harness.mjs';

const started = (app) => until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);
const editorText = (app) => app.eval('return document.querySelector(".pane.active .ProseMirror").textContent');
const count = (app) => app.eval('return document.getElementById("search-count").textContent');

const DOC = `# Find

The cat sat. Another **cat** here, and a cat*alogue*.

\`\`\`js
const cat = 'cat';
\`\`\`

${'ab '.repeat(10000)}
`;

test('Ctrl+H finds in text and code blocks; Replace all is one Ctrl+Z', async () => {
  const app = await startApp({ files: { 'f.md': DOC } });
  try {
    await started(app);
    await app.answerDialogs([join(app.work, 'f.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return document.title === "f.md | vaxel"'), 10000, 'open');
    await app.eval('document.querySelector(".pane.active .ProseMirror").focus()');
    const keys = () => app.driver.actions();
    await keys().keyDown(Key.CONTROL).sendKeys('h').keyUp(Key.CONTROL).perform();
    await until(() => app.eval('return !document.getElementById("search-bar").hidden && !document.getElementById("replace-row").hidden'), 5000, 'bar');
    await keys().sendKeys('cat').perform();
    await until(async () => (await count(app)) === '1/5', 5000, 'count 1/5');
    assert.equal(await app.eval('return document.querySelectorAll(".pane.active .ProseMirror .search-match").length >= 3'), true);
    await until(() => app.eval('return document.querySelectorAll(".pane.active .cm-content .search-match").length'), 10000, 'code highlights');
    // Enter moves on; the current match is drawn apart.
    await keys().sendKeys(Key.ENTER).perform();
    assert.equal(await count(app), '2/5');
    assert.equal(await app.eval('return document.querySelectorAll(".pane.active .search-current").length'), 1);

    await app.eval('document.getElementById("replace-input").focus()');
    await keys().sendKeys('dog').keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await until(async () => (await editorText(app)).includes('The dog sat'), 5000, 'replaced');
    const after = await editorText(app);
    assert.match(after, /Another dog here, and a dogalogue/);
    assert.match(after, /const dog = 'dog';/);
    assert.equal(await app.eval('return document.getElementById("toast").textContent'), 'Replaced 5 matches');

    await app.eval('document.querySelector(".pane.active .ProseMirror").focus()');
    await keys().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    await until(async () => (await editorText(app)).includes('The cat sat'), 5000, 'undone');
    assert.match(await editorText(app), /const cat = 'cat';/);

    // Ten thousand matches: counted, replaced at once and undone at once.
    await app.eval('const i = document.getElementById("search-input"); i.value = "ab"; i.dispatchEvent(new Event("input"));');
    await until(async () => (await count(app)) === '1/10000', 20000, 'count 1/10000');
    await app.eval('document.getElementById("replace-input").value = "c"; document.getElementById("replace-all").click()');
    await until(async () => (await editorText(app)).includes('c c c c'), 20000, 'replaced 10000');
    await app.eval('document.querySelector(".pane.active .ProseMirror").focus()');
    await keys().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    await until(async () => (await editorText(app)).includes('ab ab ab'), 20000, 'undone 10000');

    await app.eval('document.getElementById("search-input").focus()');
    await keys().sendKeys(Key.ESCAPE).perform();
    assert.equal(await app.eval('return document.getElementById("search-bar").hidden'), true);
    assert.equal(await app.eval('return document.querySelectorAll(".pane.active .search-match").length'), 0);
  } finally {
    await app.stop({ remove: true });
  }
});

// Visible paragraphs of the active pane, and how many of them show a highlight.
const HIGHLIGHTED_ON_SCREEN = `
  const box = document.querySelector('.pane.active .pane-scroller').getBoundingClientRect();
  const shown = [...document.querySelectorAll('.pane.active .ProseMirror p')].filter((p) => {
    const r = p.getBoundingClientRect();
    return r.bottom > box.top && r.top < box.bottom;
  });
  return [shown.length, shown.filter((p) => p.querySelector('.search-match')).length];`;

test('in a large document every match on screen is highlighted, also after scrolling far down', async () => {
  const text = Array.from({ length: 900 }, (_, i) => `Paragraph ${i} holds a needle among its words.`).join('\n\n');
  const app = await startApp({ files: { 'big.md': `${text}\n` } });
  try {
    await started(app);
    await app.answerDialogs([join(app.work, 'big.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return document.title === "big.md | vaxel" && !document.querySelector(".pane.active .ProseMirror[data-loading]")'), 30000, 'open');
    await app.eval('const i = document.getElementById("search-input"); document.getElementById("search-bar").hidden = false; i.value = "needle"; i.dispatchEvent(new Event("input"));');
    await until(async () => (await count(app)) === '1/900', 20000, 'count 1/900');
    const allShown = async () => {
      const [shown, lit] = await app.eval(HIGHLIGHTED_ON_SCREEN);
      return shown > 3 && lit === shown;
    };
    await until(allShown, 10000, 'highlights on the first screen');
    await app.eval('const s = document.querySelector(".pane.active .pane-scroller"); s.scrollTop = s.scrollHeight * 0.6;');
    await until(allShown, 10000, 'highlights far down');
  } finally {
    await app.stop({ remove: true });
  }
});

test('in source mode a match far down a text of long wrapped lines is brought into view', async () => {
  const line = (i) => `Paragraph ${i} ${'runs on and on across the width of the box '.repeat(14)}`;
  const lines = Array.from({ length: 28 }, (_, i) => line(i));
  lines[26] += ' zebra';
  const app = await startApp({ files: { 'w.md': `${lines.join('\n\n')}\n` } });
  try {
    await started(app);
    await app.answerDialogs([join(app.work, 'w.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return document.title === "w.md | vaxel"'), 10000, 'open');
    await menu(app, 'source');
    await until(() => app.eval('return !document.querySelector(".pane.active .pane-source").hidden'), 5000, 'source mode');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    await until(() => app.eval('return !document.getElementById("search-bar").hidden'), 5000, 'bar');
    await app.driver.actions().sendKeys('zebra').perform();
    await until(async () => (await count(app)) === '1/1', 5000, 'count 1/1');
    // Where the match sits in the view's box: drawn, and its line near the middle.
    const place = await app.eval(`
      const view = ${SOURCE_VIEW};
      const { from, to } = view.state.selection.main;
      const at = view.coordsAtPos(from);
      const box = view.scrollDOM.getBoundingClientRect();
      return { top: at ? at.top - box.top : null, height: box.height, selected: view.state.sliceDoc(from, to) };`);
    assert.equal(place.selected, 'zebra');
    assert.ok(place.top !== null && Math.abs(place.top - place.height / 2) < place.height / 4, JSON.stringify(place));
    // The match is marked as the current one, and the marks go with the bar.
    await until(() => app.eval('return document.querySelector(".pane.active .pane-source .search-current")?.textContent === "zebra"'), 5000, 'the mark');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await until(() => app.eval('return document.querySelectorAll(".pane.active .pane-source .search-match").length === 0'), 5000, 'no marks');
  } finally {
    await app.stop({ remove: true });
  }
});

test('the find bar leaves the pane header free and closes when another file opens', async () => {
  const app = await startApp({ files: { 'a.md': '# A\n\nword here\n', 'b.md': '# B\n\nword there\n' } });
  try {
    await started(app);
    await app.answerDialogs([join(app.work, 'a.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return document.title === "a.md | vaxel"'), 10000, 'a.md open');
    await app.eval('document.querySelector(".pane.active .ProseMirror").focus()');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    await until(() => app.eval('return !document.getElementById("search-bar").hidden'), 5000, 'bar');
    await app.driver.actions().sendKeys('word').perform();
    await until(async () => (await count(app)) === '1/1', 5000, 'count 1/1');
    const overlap = await app.eval(`
      const a = document.getElementById('search-bar').getBoundingClientRect();
      const h = document.querySelector('.pane.active .pane-header').getBoundingClientRect();
      return a.top < h.bottom && a.bottom > h.top;`);
    assert.equal(overlap, false, 'the bar lies below the pane header and its close button');
    await app.answerDialogs([join(app.work, 'b.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return document.title === "b.md | vaxel"'), 10000, 'b.md open');
    assert.equal(await app.eval('return document.getElementById("search-bar").hidden'), true);
    assert.equal(await app.eval('return document.querySelectorAll(".pane.active .search-match").length'), 0);
  } finally {
    await app.stop({ remove: true });
  }
});
