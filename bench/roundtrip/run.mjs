// Round trip of real Markdown files in the real program under Xvfb: every
// README and CHANGELOG under the installed node_modules folders and every .md
// file under /usr/share/doc is opened and saved unedited, then opened again,
// given one typed character, and saved. The character goes into a paragraph
// that wraps over several lines (a soft line break) when the file has one, as
// most prose does, else into a text block near the middle.
//
//   node bench/roundtrip/run.mjs            (after ./scripts/build)
//   BENCH_LIMIT=50 node bench/roundtrip/run.mjs   (the first 50 files only)
//   BENCH_ONLY=changelogs node bench/roundtrip/run.mjs   (files whose path holds the text)
//
// Figures: the share of files that come back byte for byte (target 100 %), the
// categories of the changes found, and after the edit the share of files in
// which only the edited block changed (target 100 %) and in which the file
// differs by exactly the typed character.
//
// Most files are small and load whole. The same files are then joined into
// documents of about 1 MB, which the editor loads in parts (first screens, then
// the rest), and each is opened and saved unedited: the share that comes back
// byte for byte (target 100 %).
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { startApp, until, REPO } from '../../tests/e2e/harness.mjs';
import { openAndSave } from '../../tests/e2e/roundtrip.mjs';
import { CORPUS_NODE_MODULES, markdownCorpus } from '../markdownCorpus.mjs';
import { fromMarkdown } from '../../ui/node_modules/mdast-util-from-markdown/index.js';
import { gfm } from '../../ui/node_modules/micromark-extension-gfm/index.js';
import { gfmFromMarkdown } from '../../ui/node_modules/mdast-util-gfm/index.js';

const EDIT_TIMEOUT_MS = 15000;
const LIMIT = Number(process.env.BENCH_LIMIT ?? Infinity);
const ONLY = process.env.BENCH_ONLY;
/** Larger files are left out: the rich view refuses them or takes long to open. */
const MAX_BYTES = 2 * 1024 * 1024;

/** Size of the joined documents: well past the size the editor loads in parts. */
const JOINED_BYTES = 1024 * 1024;

const corpus = () => markdownCorpus(REPO, { maxBytes: MAX_BYTES }).filter((path) => !ONLY || path.includes(ONLY)).slice(0, LIMIT);

/** Line ends alone: CRLF and lone CR as LF. */
const named = (text) => text.replace(/\r\n?/g, '\n');

/** Rewrites that explain a difference, tried in order; the first that makes both sides equal names it. */
const CATEGORIES = [
  ['trailing newline', (t) => t.replace(/\n*$/, '')],
  ['blank lines', (t) => t.replace(/\n[ \t]*(\n[ \t]*)+/g, '\n\n').replace(/^\n+/, '')],
  ['bullet markers', (t) => t.replace(/^(\s*)[*+-](\s)/gm, '$1-$2')],
  ['list indentation', (t) => t.replace(/^[ \t]+/gm, '')],
  ['escapes', (t) => t.replace(/\\([!-/:-@[-`{-~])/g, '$1')],
  ['bare URLs wrapped', (t) => t.replace(/<((?:https?|mailto):[^>\s]+)>/g, '$1')],
  ['reference links', (t) => t.replace(/^ {0,3}\[[^\]]+\]:.*$/gm, '').replace(/\[([^\]]*)\](\[[^\]]*\]|\([^)]*\))?/g, '[$1]')],
  ['table padding', (t) => t.replace(/ *\| */g, '|').replace(/\|[-: ]+(?=\|)/g, '|-')],
  ['entities', (t) => t.replace(/&nbsp;|\u00a0/g, ' ')],
];

/** The categories whose rewrites, applied in turn, make the two texts equal ("other" when they never do). */
function classify(before, after) {
  const found = [];
  let a = before;
  let b = after;
  for (const [name, rewrite] of CATEGORIES) {
    const ra = rewrite(a);
    const rb = rewrite(b);
    if (ra !== a || rb !== b) found.push(name);
    a = ra;
    b = rb;
    if (a === b) return found;
  }
  return [...found, 'other'];
}

/** The files joined by blank lines into documents of about JOINED_BYTES each, line ends as "\n"; a short remainder is left out. */
function joinedDocuments(files) {
  const documents = [];
  let parts = [];
  let size = 0;
  for (const file of files) {
    const text = named(readFileSync(file, 'utf8')).replace(/^\uFEFF/, '').trimEnd();
    parts.push(text);
    size += text.length + 2;
    if (size < JOINED_BYTES) continue;
    documents.push(`${parts.join('\n\n')}\n`);
    parts = [];
    size = 0;
  }
  if (size >= JOINED_BYTES / 2) documents.push(`${parts.join('\n\n')}\n`);
  return documents;
}

/** Source ranges of the top-level blocks, each from the start of its first line. */
function blockRanges(text) {
  const tree = fromMarkdown(text, { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] });
  return tree.children.map((child) => {
    let from = child.position.start.offset;
    while (from > 0 && text[from - 1] !== '\n') from--;
    return [from, child.position.end.offset];
  });
}

/** The changed span of `after` against `before`: [start, end in before, end in after]. */
function changedSpan(before, after) {
  let start = 0;
  while (start < before.length && start < after.length && before[start] === after[start]) start++;
  let suffix = 0;
  while (suffix < before.length - start && suffix < after.length - start && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix++;
  return [start, before.length - suffix, after.length - suffix];
}

/**
 * Puts the caret in the middle of a paragraph with a soft line break near the
 * document's middle ("wrapped"), else of a text in a top-level block near it
 * ("block"); false when there is none. A large document's blocks sit in
 * groups, and only those near the screen are drawn: its blocks are the groups'
 * children, and the boxes standing in for the others hold no text.
 */
const PLACE_CARET = `
  const root = document.querySelector('.pane.active .ProseMirror');
  if (root.hasAttribute('data-loading')) return 'loading';
  const editable = (el) => !el.closest('[contenteditable="false"], .cm-editor');
  const wrapped = [...root.querySelectorAll('p')].filter((p) => editable(p) && p.querySelector('[data-type="hardbreak"][data-is-inline="true"]'));
  if (wrapped.length > 0) {
    const p = wrapped[Math.floor(wrapped.length / 2)];
    const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(' ', Math.floor(node.data.length / 2));
      if (at < 0 || !editable(node.parentElement)) continue;
      root.focus();
      p.scrollIntoView({ block: 'center' });
      document.getSelection().collapse(node, at);
      return 'wrapped';
    }
  }
  const blocks = [...root.children].flatMap((child) => (child.classList.contains('block-group') ? [...child.children] : [child]));
  const middle = Math.floor(blocks.length / 2);
  const order = blocks.map((_, i) => i).sort((a, b) => Math.abs(a - middle) - Math.abs(b - middle));
  for (const i of order) {
    const block = blocks[i];
    if (block.querySelector('.cm-editor, [contenteditable="false"]') || block.matches('[contenteditable="false"]')) continue;
    const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(' ', Math.floor(node.data.length / 2));
      if (node.data.trim().length < 3 || at < 0) continue;
      root.focus();
      node.parentElement.scrollIntoView({ block: 'center' });
      document.getSelection().collapse(node, at);
      return 'block';
    }
  }
  return false;`;

const pct = (n, d) => (d === 0 ? 'n/a' : `${((100 * n) / d).toFixed(1)} %`);

async function main() {
  const files = corpus();
  console.log(`round trip: ${files.length} distinct files (${CORPUS_NODE_MODULES.join(', ')}, /usr/share/doc)`);
  const app = await startApp({});
  const unedited = { same: 0, sameAfterNamed: 0, total: 0, categories: new Map(), failures: [] };
  const edited = { onlyBlock: 0, exact: 0, total: 0, wrapped: 0, skipped: [], failures: [] };
  const joined = { same: 0, total: 0, failures: [] };
  const started = Date.now();
  try {
    await until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
    await app.focus();
    for (const [i, source] of files.entries()) {
      const original = readFileSync(source, 'utf8');
      const path = join(app.work, `${i}-${basename(source)}`);
      copyFileSync(source, path);
      try {
        await openAndSave(app, path);
      } catch (error) {
        unedited.failures.push(`${source}: ${error.message}`);
        unedited.total++;
        continue;
      }
      const saved = readFileSync(path, 'utf8');
      unedited.total++;
      if (saved === original) unedited.same++;
      if (named(saved) === named(original)) unedited.sameAfterNamed++;
      if (saved !== original) {
        for (const category of classify(named(original), named(saved))) unedited.categories.set(category, (unedited.categories.get(category) ?? 0) + 1);
        unedited.failures.push(source);
      }

      // One typed character, in a copy of its own: the first one is still open.
      const editPath = join(app.work, `${i}-edited-${basename(source)}`);
      copyFileSync(source, editPath);
      const base = original;
      let placed = false;
      try {
        await openAndSave(app, editPath, async () => {
          // A large document is typed into once all of it is in, so its middle is the whole document's.
          await until(async () => (placed = await app.eval(PLACE_CARET)) !== 'loading', 120000, `${basename(editPath)} loaded`);
          if (!placed) throw new Error('no text to type into');
          await app.eval('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))');
          await app.driver.actions().sendKeys('Z').perform();
        }, EDIT_TIMEOUT_MS);
      } catch (error) {
        if (!placed) {
          edited.skipped.push(source);
          // Leave the dirty-free pane as it is; the next open replaces it.
          continue;
        }
        edited.total++;
        edited.failures.push(`${source}: ${error.message}`);
        continue;
      }
      edited.total++;
      if (placed === 'wrapped') edited.wrapped++;
      const after = readFileSync(editPath, 'utf8');
      const [start, endBefore, endAfter] = changedSpan(base, after);
      const inside = blockRanges(base).some(([from, to]) => start >= from && endBefore <= to);
      if (inside) edited.onlyBlock++;
      else edited.failures.push(`${source} (edited ${placed})`);
      if (endBefore === start && endAfter === start + 1 && after[start] === 'Z') edited.exact++;
      else edited.failures.push(`${source} (edited ${placed}): ${JSON.stringify(base.slice(Math.max(0, start - 30), endBefore + 30))} → ${JSON.stringify(after.slice(Math.max(0, start - 30), endAfter + 30))}`);
      if ((i + 1) % 50 === 0) console.log(`  ${i + 1} / ${files.length} (${((Date.now() - started) / 1000).toFixed(0)} s)`);
    }
    for (const [i, text] of joinedDocuments(files).entries()) {
      const name = `joined-${i}.md`;
      const path = join(app.work, name);
      writeFileSync(path, text);
      joined.total++;
      try {
        await openAndSave(app, path);
      } catch (error) {
        joined.failures.push(`${name}: ${error.message}`);
        continue;
      }
      const saved = readFileSync(path, 'utf8');
      if (saved === text) {
        joined.same++;
        continue;
      }
      const [at] = changedSpan(text, saved);
      joined.failures.push(`${name} at ${at}: ${JSON.stringify(text.slice(Math.max(0, at - 40), at + 40))} → ${JSON.stringify(saved.slice(Math.max(0, at - 40), at + 40))}`);
    }
  } finally {
    await app.stop({ remove: true });
  }
  console.log('\nunedited: open + save');
  console.log(`  byte for byte:                         ${unedited.same} / ${unedited.total} = ${pct(unedited.same, unedited.total)}  (target 100 %)`);
  console.log(`  the same but for line ends:            ${unedited.sameAfterNamed} / ${unedited.total} = ${pct(unedited.sameAfterNamed, unedited.total)}`);
  for (const [category, count] of [...unedited.categories].sort((a, b) => b[1] - a[1])) console.log(`  changed: ${category}: ${count}`);
  console.log('one typed character, then save');
  console.log(`  only the edited block changed:         ${edited.onlyBlock} / ${edited.total} = ${pct(edited.onlyBlock, edited.total)}  (target 100 %)`);
  console.log(`  only the typed character changed:      ${edited.exact} / ${edited.total} = ${pct(edited.exact, edited.total)}`);
  console.log(`  typed into a wrapped paragraph:        ${edited.wrapped} / ${edited.total}`);
  console.log(`  files without a text block to type in: ${edited.skipped.length}`);
  for (const source of edited.skipped) console.log(`    ${source}`);
  console.log(`joined into documents of about ${JOINED_BYTES / 1024 / 1024} MB (loaded in parts): open + save`);
  console.log(`  byte for byte:                         ${joined.same} / ${joined.total} = ${pct(joined.same, joined.total)}  (target 100 %)`);
  for (const failure of joined.failures) console.log(`  differs: ${failure}`);
  for (const failure of [...unedited.failures, ...edited.failures].slice(0, 40)) console.log(`  differs: ${failure}`);
  console.log(`time: ${((Date.now() - started) / 1000).toFixed(0)} s`);
}

await main();
