import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createFirstPane, initDocuments, setPaneResizerElement } from '../documents/documents';
import { editorView } from '../editor/editor';
import { activePane, clearActivePane, paneText, panes } from '../editor/pane';
import { pageRestartNotice, routeDrop, unsavedQuestion, type DropTargets } from './shell';
import { fileBridge, loadPageMarkup } from '../testPage';

beforeEach(async () => {
  // jsdom has no layout: no element lies under any point, so drops land at the selection.
  document.elementFromPoint = () => null;
  panes.length = 0;
  clearActivePane();
  loadPageMarkup();
  fileBridge();
  initDocuments();
  setPaneResizerElement(document.createElement('div'));
  await createFirstPane();
});

describe('drop routing', () => {
  const targets = (given: Partial<DropTargets>): DropTargets => ({
    pastePathsIntoTerminal: () => {},
    importImagePaths: async () => [],
    ...given,
  });
  const drop = (paths: string[], to: DropTargets, x = 10, y = 10) => routeDrop({ type: 'drop', paths, position: { x, y } }, to);

  it('images dropped on a pane are imported and inserted; other event kinds are ignored', async () => {
    const imported = vi.fn(async (_pane, paths: string[], schema) =>
      paths.map((src) => schema.nodes.image.create({ src: `assets/${src.split('/').pop()}` })),
    );
    const to = targets({ importImagePaths: imported });
    await routeDrop({ type: 'over', paths: ['/x/a.png'], position: { x: 1, y: 1 } }, to);
    expect(imported).not.toHaveBeenCalled();
    await drop(['/x/a.png'], to);
    expect(imported).toHaveBeenCalledTimes(1);
    expect(imported.mock.calls[0][1]).toEqual(['/x/a.png']);
    expect(paneText(activePane()!)).toContain('![](assets/a.png)');
  });

  it('a drop on the shown terminal panel pastes paths and imports nothing', async () => {
    const paste = vi.fn();
    const imported = vi.fn(async () => []);
    document.getElementById('terminal-panel')!.hidden = false;
    await drop(['/x/a.png'], targets({ pastePathsIntoTerminal: paste, importImagePaths: imported }), 0, 0);
    expect(paste).toHaveBeenCalledWith(['/x/a.png'], 0, 0);
    expect(imported).not.toHaveBeenCalled();
  });

  it('a drop on a pane in source mode does nothing', async () => {
    const imported = vi.fn(async () => []);
    activePane()!.sourceMode = true;
    await drop(['/x/a.png'], targets({ importImagePaths: imported }));
    expect(imported).not.toHaveBeenCalled();
    activePane()!.sourceMode = false;
    expect(editorView(activePane()!.editor).state.doc.textContent).toBe('');
  });

  it('positions arrive in physical pixels', async () => {
    const paste = vi.fn();
    Object.defineProperty(window, 'devicePixelRatio', { value: 2, configurable: true });
    document.getElementById('terminal-panel')!.hidden = false;
    await drop(['/p'], targets({ pastePathsIntoTerminal: paste }), 0, 0);
    expect(paste).toHaveBeenCalledWith(['/p'], 0, 0);
    Object.defineProperty(window, 'devicePixelRatio', { value: 1, configurable: true });
  });
});

describe('close question', () => {
  it.each([
    [1, 'You have unsaved changes. Discard them?'],
    [2, '2 documents have unsaved changes. Discard them?'],
  ])('%d dirty → %s', (n, text) => {
    expect(unsavedQuestion(n)).toBe(text);
  });
});

describe('pageRestartNotice', () => {
  it.each([
    ['', null],
    ['?restarted=crash', 'The editor stopped unexpectedly and was restarted.'],
    ['?restarted=memory', 'The editor ran out of memory and was restarted.'],
    ['?other=1', null],
  ])('%s', (search, notice) => {
    expect(pageRestartNotice(search)).toBe(notice);
  });
});
