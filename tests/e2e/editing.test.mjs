// Editing plug-ins in the real program: alerts, syntax markers at the caret,
// typewriter scrolling and the middle-button paste of the primary selection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, until } from './harness.mjs';

const started = (app) => until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);

const DOC = `# Editing

> [!WARNING]
> Careful here.

Some **bold words** here.

${'Filler line.\n\n'.repeat(60)}Last paragraph.
`;

test('alerts, markers, typewriter mode and the middle-button paste', async () => {
  const app = await startApp({ files: { 'e.md': DOC } });
  try {
    await started(app);
    await app.answerDialogs([join(app.work, 'e.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return document.title === "e.md | vaxel"'), 10000, 'open');

    const alert = await app.eval(`
      const q = document.querySelector('.pane.active blockquote[data-alert]');
      return q && { kind: q.dataset.alert, title: getComputedStyle(q, '::before').content, text: q.textContent };`);
    assert.deepEqual(alert, { kind: 'warning', title: '"Warning"', text: 'Careful here.' });

    // No markers after loading; a click into the bold run shows its "**" pair.
    assert.equal(await app.eval('return document.querySelectorAll(".pane.active .syntax-marker").length'), 0);
    const { By } = await import('selenium-webdriver');
    await app.driver.findElement(By.css('.pane.active .ProseMirror strong')).click();
    await until(() => app.eval('return document.querySelectorAll(".pane.active .syntax-marker").length === 2'), 5000, 'markers');
    assert.deepEqual(await app.eval('return [...document.querySelectorAll(".pane.active .syntax-marker")].map((m) => m.textContent)'), ['**', '**']);
    assert.equal(await app.eval('return document.title'), 'e.md | vaxel');

    // Typewriter mode: after typing, the caret line sits at 40 % of the pane's height.
    await menu(app, 'typewriter');
    await app.driver.findElement(By.xpath('(//p[contains(., "Filler line.")])[40]')).click();
    await app.driver.actions().sendKeys(Key.END, ' typed').perform();
    await until(async () => {
      const where = await app.eval(`
        const s = document.querySelector('.pane.active .pane-scroller').getBoundingClientRect();
        const r = window.getSelection().getRangeAt(0).getBoundingClientRect();
        return (r.top - s.top) / s.height;`);
      return Math.abs(where - 0.4) < 0.08;
    }, 5000, 'caret line at 40 %');
    await menu(app, 'typewriter');

    // Middle button: the primary selection goes in once, not twice.
    await app.invoke('primary_set', { text: 'FROMPRIMARY' });
    const box = await app.eval(`
      const p = [...document.querySelectorAll('.pane.active .ProseMirror p')].find((p) => p.textContent === 'Some bold words here.');
      p.scrollIntoView({ block: 'center' });
      const r = p.getBoundingClientRect();
      return { x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2) };`);
    const origin = await app.eval('return { x: window.screenX + (window.outerWidth - window.innerWidth), y: window.screenY + (window.outerHeight - window.innerHeight) }');
    await app.focus();
    await app.xdotool('mousemove', String(origin.x + box.x), String(origin.y + box.y));
    await app.xdotool('click', '2');
    await until(() => app.eval('return document.querySelector(".pane.active .ProseMirror").textContent.includes("FROMPRIMARY")'), 5000, 'primary pasted');
    await new Promise((r) => setTimeout(r, 700));
    const times = await app.eval('return document.querySelector(".pane.active .ProseMirror").textContent.split("FROMPRIMARY").length - 1');
    assert.equal(times, 1);
  } finally {
    await app.stop({ remove: true });
  }
});
