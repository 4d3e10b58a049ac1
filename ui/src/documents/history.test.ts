import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorView } from '../editor/editor';
import { activePane, clearActivePane, paneText, panes } from '../editor/pane';
import { runAction, setActions } from '../shell/actions';
import { fileBridge, loadPageMarkup } from '../testPage';
import { cancelSessionSave, createFirstPane, initDocuments, openPath, readAutosaveSwitch, setPaneResizerElement } from './documents';
import { formatSnapshotSize, historyActions, NO_VERSIONS_TEXT, SELECT_VERSION_TEXT } from './history';

let env: ReturnType<typeof fileBridge>;
const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const versions = new Map<number, string>([
  [2_000, '# Two\n'],
  [1_000, '---\ntitle: x\n---\n\n# One <script>alert(1)</script>\n'],
]);

beforeEach(async () => {
  vi.useFakeTimers();
  panes.length = 0;
  clearActivePane();
  loadPageMarkup();
  const dialog = $<HTMLDialogElement>('history-dialog');
  dialog.showModal = () => dialog.setAttribute('open', '');
  dialog.close = () => dialog.removeAttribute('open');
  const resizer = document.createElement('div');
  setPaneResizerElement(resizer);
  env = fileBridge();
  env.fake
    .on('history_list', () => [...versions.keys()].map((id) => ({ id, size: versions.get(id)!.length })))
    .on('history_read', (args) => {
      const text = versions.get((args as { id: number }).id);
      if (text === undefined) throw 'No such file or directory';
      return text;
    })
    .on('render_html', (args) => `<html><body>${(args as { markdown: string }).markdown}</body></html>`);
  setActions(historyActions);
  cancelSessionSave();
  initDocuments();
  readAutosaveSwitch();
  await createFirstPane();
});

afterEach(() => {
  vi.useRealTimers();
});

it.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1536, '1.5 KB'],
  [1_048_576, '1024.0 KB'],
])('formatSnapshotSize(%i) = %s', (bytes, text) => {
  expect(formatSnapshotSize(bytes)).toBe(text);
});

describe('the history action', () => {
  it('an untitled document has no history', async () => {
    await runAction('history');
    expect($('toast').textContent).toBe('Save the document first to have a history');
    expect($('history-dialog').hasAttribute('open')).toBe(false);
  });

  it('lists versions newest first, previews one in a script-less frame, restores it as one undoable change', async () => {
    env.touch('/d/a.md', 'current\n');
    await openPath('/d/a.md', false);
    await runAction('history');
    expect($('history-dialog').hasAttribute('open')).toBe(true);
    expect($('history-status').textContent).toBe(SELECT_VERSION_TEXT);
    const buttons = [...$('history-list').querySelectorAll('button')];
    expect(buttons.map((b) => b.textContent)).toEqual([
      `${new Date(2000).toLocaleString()} (6 B)`,
      `${new Date(1000).toLocaleString()} (${versions.get(1000)!.length} B)`,
    ]);
    expect($<HTMLButtonElement>('history-restore').disabled).toBe(true);

    buttons[1].click();
    await vi.advanceTimersByTimeAsync(0);
    const frame = $<HTMLIFrameElement>('history-preview');
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.srcdoc).toBe('<html><body># One <script>alert(1)</script>\n</body></html>'); // body only
    expect(buttons[1].getAttribute('aria-current')).toBe('true');
    expect($<HTMLTextAreaElement>('history-source').value).toBe(versions.get(1000));
    $('history-source-toggle').click();
    expect([frame.hidden, $('history-source').hidden, $('history-source-toggle').textContent]).toEqual([true, false, 'Show preview']);

    buttons[0].click();
    await vi.advanceTimersByTimeAsync(0);
    expect(buttons[1].hasAttribute('aria-current')).toBe(false);
    $('history-restore').click();
    expect($('history-dialog').hasAttribute('open')).toBe(false);
    const pane = activePane()!;
    expect(paneText(pane)).toBe('# Two\n');
    expect(pane.dirty).toBe(true);
    // Versions are added one after another: this one goes out once the queue reaches it.
    await vi.advanceTimersByTimeAsync(0);
    const forced = env.fake.callsOf('history_add').at(-1)!.args;
    expect(forced).toEqual({ path: '/d/a.md', content: 'current\n', force: true });
    expect(env.writes()).toEqual([]); // the file changes only when saved

    const view = editorView(pane.editor);
    // jsdom lays nothing out; the undo's scroll into view needs rectangles.
    const none = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
    Range.prototype.getClientRects ??= none;
    Range.prototype.getBoundingClientRect ??= () => new DOMRect();
    const { undo } = await import('@milkdown/kit/prose/history');
    undo(view.state, view.dispatch);
    expect(paneText(pane)).toBe('current\n');
  });

  it('a version that cannot be read shows the reason; an empty history says so', async () => {
    env.touch('/d/a.md', 'x\n');
    await openPath('/d/a.md', false);
    versions.set(3_000, '');
    env.fake.on('history_read', () => {
      throw 'No such file or directory';
    });
    await runAction('history');
    $('history-list').querySelector('button')!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect($('history-status').textContent).toBe('No such file or directory');
    expect($<HTMLButtonElement>('history-restore').disabled).toBe(true);
    versions.clear();
    await runAction('history');
    expect($('history-status').textContent).toBe(NO_VERSIONS_TEXT);
    expect($('history-list').children).toHaveLength(0);
  });
});
