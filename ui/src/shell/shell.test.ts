import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createFirstPane, initDocuments, setPaneResizerElement } from '../documents/documents';
import { editorView } from '../editor/editor';
import { activePane, clearActivePane, paneText, panes } from '../editor/pane';
import { pageRestartNotice, routeDrop, type DropTargets } from './shell';
import { dropImages } from '../documents/images';
import { loadImageViews } from '../editor/deferredImageViews';
import { fileBridge, loadPageMarkup } from '../testPage';

let bridge: ReturnType<typeof fileBridge>;

beforeEach(async () => {
  // jsdom has no layout: no element lies under any point, so drops land at the selection.
  document.elementFromPoint = () => null;
  panes.length = 0;
  clearActivePane();
  loadPageMarkup();
  bridge = fileBridge();
  initDocuments();
  setPaneResizerElement(document.createElement('div'));
  await createFirstPane();
});

describe('drop routing', () => {
  const targets = (given: Partial<DropTargets>): DropTargets => ({
    pastePathsIntoTerminal: () => {},
    dropImages,
    ...given,
  });
  const drop = (paths: string[], to: DropTargets, x = 10, y = 10) => routeDrop({ type: 'drop', paths, position: { x, y } }, to);

  it('images dropped on a pane are imported and inserted; other event kinds are ignored', async () => {
    bridge.fake.on('import_asset', (args) => `assets/${(args as { src: string }).src.split('/').pop()}`);
    activePane()!.path = '/d/a.md';
    await routeDrop({ type: 'over', paths: ['/x/a.png'], position: { x: 1, y: 1 } }, targets({}));
    expect(bridge.fake.callsOf('import_asset')).toHaveLength(0);
    await drop(['/x/a.png'], targets({}));
    expect(bridge.fake.callsOf('import_asset').map((c) => c.args)).toEqual([{ src: '/x/a.png', docDir: '/d' }]);
    expect(paneText(activePane()!)).toContain('![](assets/a.png)');
    // The picture asked for the image views: they come in before the page goes.
    await loadImageViews();
  });

  it('a drop on the shown terminal panel pastes paths and imports nothing', async () => {
    const paste = vi.fn();
    const images = vi.fn(async () => {});
    document.getElementById('terminal-panel')!.hidden = false;
    await drop(['/x/a.png'], targets({ pastePathsIntoTerminal: paste, dropImages: images }), 0, 0);
    expect(paste).toHaveBeenCalledWith(['/x/a.png'], 0, 0);
    expect(images).not.toHaveBeenCalled();
  });

  it('a drop on a pane in source mode does nothing', async () => {
    bridge.fake.on('import_asset', () => 'assets/a.png');
    activePane()!.path = '/d/a.md';
    activePane()!.sourceMode = true;
    await drop(['/x/a.png'], targets({}));
    expect(bridge.fake.callsOf('import_asset')).toHaveLength(0);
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
