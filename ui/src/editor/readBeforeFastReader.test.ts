// The fast Markdown reader's module comes after the window's first paint; a
// text read before it is in must read as it does after. Each test imports the
// page's modules afresh, so the reader is not loaded there while the modules
// imported above are the page as it is once it has loaded.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { editorView } from './editor';
import { NO_PANE_HOOKS, clearActivePane, createPane, panes, setPaneHooks, setPaneMarkdown } from './pane';
import { collectDefinitions } from './markdown/linkDefinitions';
import { loadPageMarkup } from '../testPage';

/** The page's modules as they are right after start, before the fast reader is in. */
async function freshPage() {
  vi.resetModules();
  const tree = await import('./markdown/markdownTree');
  const definitions = await import('./markdown/linkDefinitions');
  const pane = await import('./pane');
  const sourceMode = await import('./sourceMode');
  const sourceView = await import('./sourceTextLoading');
  const history = await import('../documents/history');
  const testPage = await import('../testPage');
  const editor = await import('./editor');
  expect(tree.markdownReaderLoaded()).toBe(false);
  return { definitions, pane, sourceMode, sourceView, history, testPage, editor };
}

// Definitions in the forms whose reading could differ: destinations in angle
// brackets, escapes and entities, titles on the next line and over lines, labels
// folded (case, blanks, over lines), the first of a label kept, inside quotes and
// items, a paragraph right after, lookalikes that define nothing.
const DEFINITIONS = [
  '[plain]: /plain',
  '[Angle]: <a b/c> "T"',
  '[esc]: /a\\_b&amp;c "t \\"q\\" &copy;"',
  '[next]:',
  '  /next',
  "  'title on its line'",
  '[long]: /long (title',
  'over lines)',
  '[  Fold  This ]: /fold',
  '[fold this]: /second-is-ignored',
  '[Über]: /umlaut',
  '[over',
  'lines]: /over',
  '[a\\]b]: /bracket',
  '[x]: /x',
  'a paragraph right after',
  '',
  '> [quoted]: /quoted',
  '',
  '- [item]: /item "in an item"',
  '',
  '[no destination]:',
  '',
  '[^note]: a footnote',
  '',
  '```',
  '[code]: /not-a-definition',
  '```',
  '',
].join('\n');

describe('reading before the fast reader is in', () => {
  beforeEach(() => {
    panes.length = 0;
    clearActivePane();
  });

  it('the definitions walk finds what it finds once the reader is in', async () => {
    const early = (await freshPage()).definitions.collectDefinitions(DEFINITIONS);
    const late = collectDefinitions(DEFINITIONS);
    expect(late).not.toBeNull();
    expect(Object.keys(late!.references)).toContain('FOLD THIS');
    expect(early).toEqual(late);
  });

  /** The document a pane shows for `text` once the reader is in. */
  async function documentOnceLoaded(text: string) {
    setPaneHooks(NO_PANE_HOOKS);
    loadPageMarkup();
    const pane = await createPane();
    setPaneMarkdown(pane, text, true);
    return editorView(pane.editor).state.doc.toJSON();
  }

  // A body past the size read in slices, its links defined at its far end.
  const LARGE = `${'[far] and [Angle] and [fold this]\n\n'.repeat(2000)}${'filler paragraph text\n\n'.repeat(4000)}${DEFINITIONS}`;

  it('loading, leaving source mode and restoring a version read as they do once it is in', async () => {
    const small = 'see [far]\n\ntext\n\n[far]: /far "Far"\n';
    const edited = small.replace('text', 'text, edited');
    const expected = { edited: await documentOnceLoaded(edited), large: await documentOnceLoaded(LARGE) };
    const page = await freshPage();
    page.pane.setPaneHooks(page.pane.NO_PANE_HOOKS);
    page.testPage.loadPageMarkup();
    page.testPage.fileBridge();
    await page.sourceView.loadSourceView();
    const pane = await page.pane.createPane();
    document.getElementById('panes')!.append(pane.el);
    page.pane.panes.push(pane);
    const shown = () => page.editor.editorView(pane.editor).state.doc.toJSON();

    page.pane.setPaneMarkdown(pane, small, true);
    // Source mode: an edit beside a definition goes back by the blocks it touched.
    page.sourceMode.toggleSourceMode(pane, true);
    pane.source!.replace(0, pane.source!.value().length, edited);
    page.sourceMode.toggleSourceMode(pane, false);
    expect(page.pane.paneText(pane)).toBe(edited);
    expect(shown()).toEqual(expected.edited);

    // A version restored: a large text, read in slices with the definitions of the whole.
    pane.path = '/doc.md';
    page.history.restoreVersion(pane, '/doc.md', LARGE);
    expect(page.pane.paneText(pane)).toBe(LARGE);
    expect(shown()).toEqual(expected.large);

    // The same text loaded, and handed back from source mode whole.
    page.pane.setPaneMarkdown(pane, small, true);
    page.sourceMode.toggleSourceMode(pane, true);
    pane.source!.replace(0, pane.source!.value().length, LARGE);
    page.sourceMode.toggleSourceMode(pane, false);
    expect(page.pane.paneText(pane)).toBe(LARGE);
    expect(shown()).toEqual(expected.large);
  });
});
