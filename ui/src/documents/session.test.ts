import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorView } from '../editor/editor';
import { NO_PANE_HOOKS, activePane, clearActivePane, paneText, panes, setPaneHooks, type Pane } from '../editor/pane';
import { fileBridge, loadPageMarkup, sessionStoreModel } from '../testPage';
import { cancelSessionSave, createFirstPane, initDocuments, newDocument, openPath, readAutosaveSwitch, setAutosave, setPaneResizerElement, SESSION_SAVE_DELAY_MS } from './documents';
import { handleCloseRequest, parseSessionTabs, recoverQuestion, unsavedQuestion, resetCarriedSession, restoreSession, sessionHooks, sessionTypingPlugin } from './session';

let env: ReturnType<typeof fileBridge>;
let stored: string | null;
let written: string[];
let model: ReturnType<typeof sessionStoreModel>;

function type(pane: Pane, text: string): void {
  const view = editorView(pane.editor);
  const end = view.state.doc.firstChild ? view.state.doc.firstChild.nodeSize - 1 : 0;
  view.dispatch(view.state.tr.insertText(text, Math.max(1, end)));
}

const sessionWrites = () => written;

beforeEach(async () => {
  vi.useFakeTimers();
  localStorage.clear();
  panes.length = 0;
  clearActivePane();
  loadPageMarkup();
  const resizer = document.createElement('div');
  resizer.id = 'pane-resizer';
  setPaneResizerElement(resizer);
  env = fileBridge();
  stored = null;
  written = [];
  model = sessionStoreModel(env.fake, (text) => {
    stored = text;
    if (text !== null) written.push(text);
  });
  env.fake.on('load_session', () => stored);
  setPaneHooks({ ...NO_PANE_HOOKS, editorPlugins: { ...NO_PANE_HOOKS.editorPlugins, editing: [sessionTypingPlugin] }, session: sessionHooks });
  resetCarriedSession();
  cancelSessionSave();
  initDocuments();
  readAutosaveSwitch();
  setAutosave(false);
  await createFirstPane();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('session record', () => {
  it('holds every dirty pane in order, exactly {"tabs":[{"path","content"}]}, untitled blanks dropped', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    type(activePane()!, 'x');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    expect(stored).toBe('{"tabs":[{"path":"/d/a.md","content":"ax\\n"}]}');
    // Typing back to the file's text leaves nothing unsaved: the file goes.
    const view = editorView(activePane()!.editor);
    view.dispatch(view.state.tr.delete(2, 3));
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    expect(stored).toBeNull();
    await newDocument();
    type(activePane()!, '   ');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    expect(stored).toBeNull();
  });

  it('text typed without a pause reaches the session within the save delay', async () => {
    const pane = activePane()!;
    for (let i = 0; i < 30; i++) {
      type(pane, 'w');
      await vi.advanceTimersByTimeAsync(100); // faster than the editor's change report
    }
    // 3 s of steady typing: saves kept coming, the last one at most a second behind.
    expect(sessionWrites().length).toBeGreaterThanOrEqual(2);
    const last = JSON.parse(stored!).tabs[0].content as string;
    expect(last.length).toBeGreaterThanOrEqual(paneText(pane).length - 11);
  });

  it('a pause after typing writes the record once: the save the change report brings finds it written', async () => {
    const pane = activePane()!;
    type(pane, 'a');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS - 100);
    type(pane, 'b'); // its change report comes after the typing's save
    await vi.advanceTimersByTimeAsync(3 * SESSION_SAVE_DELAY_MS);
    expect(sessionWrites()).toEqual(['{"tabs":[{"path":null,"content":"ab\\n"}]}']);
    // Other text is written.
    type(pane, 'c');
    await vi.advanceTimersByTimeAsync(3 * SESSION_SAVE_DELAY_MS);
    expect(sessionWrites()).toHaveLength(2);
    expect(stored).toContain('abc');
  });

  it('after the first record only what changed is sent; the file holds the whole record all along', async () => {
    env.touch('/d/a.md', `${'word '.repeat(2000)}\n`);
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    type(pane, 'x');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    type(pane, 'yz');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    const calls = env.fake.callsOf('save_session_changes').map((c) => c.args as { base?: number; text: string });
    expect(calls).toHaveLength(2);
    expect(calls[0].base).toBeUndefined();
    expect(calls[0].text.length).toBeGreaterThan(10000);
    expect(calls[1].base).toBe(1);
    expect(calls[1].text).toBe('yz');
    expect(stored).toBe(JSON.stringify({ tabs: [{ path: '/d/a.md', content: paneText(pane) }] }));
  });

  it('edits in blocks far apart, saved between and at once, each go as one small change; the record is the text byte for byte', async () => {
    const lines = Array.from({ length: 60 }, (_, i) => `Paragraph ${i} with *its* [link](u${i}) and  two spaces.`);
    env.touch('/d/a.md', `${lines.join('\n\n')}\n`);
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    const view = editorView(pane.editor);
    const endOf = (i: number) => {
      let pos = 0;
      for (let k = 0; k <= i; k++) pos += view.state.doc.child(k).nodeSize;
      return pos - 1;
    };
    const typeAt = (i: number, text: string) => view.dispatch(view.state.tr.insertText(text, endOf(i)));
    const expected = () => `${lines.join('\n\n')}\n`;
    const steps: Array<() => void> = [
      () => (typeAt(3, ' three'), (lines[3] += ' three')),
      () => (typeAt(50, ' fifty'), (lines[50] += ' fifty'), typeAt(5, ' five'), (lines[5] += ' five')),
      () => (view.dispatch(view.state.tr.delete(endOf(9), endOf(10))), lines.splice(10, 1)),
      () => (typeAt(58, ' last'), (lines[58] += ' last'), typeAt(0, ' first'), (lines[0] += ' first')),
    ];
    for (const step of steps) {
      step();
      await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
      expect(paneText(pane)).toBe(expected());
      expect(stored).toBe(JSON.stringify({ tabs: [{ path: '/d/a.md', content: expected() }] }));
    }
    const sent = env.fake.callsOf('save_session_changes').map((c) => (c.args as { text: string }).text.length);
    expect(sent).toHaveLength(steps.length);
    // After the first, whole record: the stretch from the first to the last edit of one save, never the whole text again.
    expect(sent[2]).toBe(0);
    expect(sent[1]).toBeLessThan(sent[0] * 0.8);
    expect(sent[1]).toBeGreaterThan(2000);
  });

  it('changes the native side refuses are followed by the whole texts; a lone surrogate goes as escaped JSON', async () => {
    const pane = activePane()!;
    type(pane, 'a');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    model.version += 10; // the native side holds another record than the page thinks
    type(pane, 'b');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    const calls = env.fake.callsOf('save_session_changes').map((c) => c.args as { base?: number; text: string });
    expect(calls.map((c) => c.text)).toEqual(['a\n', 'b', 'ab\n']);
    expect(stored).toBe('{"tabs":[{"path":null,"content":"ab\\n"}]}');
    type(pane, '\uD83D');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    expect(env.fake.callsOf('save_session')).toHaveLength(1);
    expect(stored).toBe('{"tabs":[{"path":null,"content":"ab\\ud83d\\n"}]}');
    expect(JSON.parse(stored!).tabs[0].content).toBe(paneText(pane));
  });

  it('discarding unsaved text removes it from the session at once', async () => {
    type(activePane()!, 'secret');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    expect(stored).toContain('secret');
    env.answers.message.push(true); // Discard
    await newDocument();
    await vi.advanceTimersByTimeAsync(0);
    expect(stored).toBeNull();
  });
});

describe('parsing a stored session', () => {
  it.each([
    ['not json', null],
    ['null', []],
    ['{"tabs":{}}', []],
    ['{"tabs":[]}', []],
    ['{"tabs":[{"path":1,"content":"a"},{"path":null,"content":2},{"content":"c"},{"path":"/x","content":"d"}]}', [{ path: '/x', content: 'd' }]],
    [
      '{"tabs":[{"path":null,"content":"1"},{"path":"/a","content":"2"},{"path":"/b","content":"3"}]}',
      [
        { path: null, content: '1' },
        { path: '/a', content: '2' },
      ],
    ],
  ])('%s', (text, tabs) => {
    expect(parseSessionTabs(text)).toEqual(tabs);
  });

  it('the questions count the documents', () => {
    expect(recoverQuestion(1)).toBe('Recover 1 unsaved document from the previous session?');
    expect(recoverQuestion(2)).toBe('Recover 2 unsaved documents from the previous session?');
    expect(unsavedQuestion(1)).toBe('You have unsaved changes. Discard them?');
    expect(unsavedQuestion(2)).toBe('2 documents have unsaved changes. Discard them?');
  });
});

describe('the recovery offer', () => {
  it('an entry its file already holds, or an empty list, leads to no question and removes the file', async () => {
    env.touch('/d/a.md', 'same\n');
    for (const text of ['{"tabs":[{"path":"/d/a.md","content":"same\\n"}]}', '{"tabs":[]}']) {
      stored = text;
      await restoreSession();
      expect(env.messages()).toEqual([]);
      expect(stored).toBeNull();
    }
  });

  it('a text that is not JSON leads to no question and stays', async () => {
    stored = '{broken';
    await restoreSession();
    expect(env.messages()).toEqual([]);
    expect(stored).toBe('{broken');
  });

  it('Recover restores an untitled and a file document, both dirty, the file watched', async () => {
    env.touch('/d/a.md', 'disk\n');
    stored = '{"tabs":[{"path":null,"content":"draft\\n"},{"path":"/d/a.md","content":"edited\\n"}]}';
    env.answers.message.push(true);
    await restoreSession();
    const call = env.fake.callsOf('plugin:dialog|message')[0].args as Record<string, unknown>;
    expect(call).toMatchObject({
      message: 'Recover 2 unsaved documents from the previous session?',
      title: 'vaxel',
      kind: 'info',
      okLabel: 'Recover',
      cancelLabel: 'Discard',
    });
    expect(panes).toHaveLength(2);
    expect([panes[0].path, paneText(panes[0]), panes[0].dirty]).toEqual([null, 'draft\n', true]);
    expect([panes[1].path, paneText(panes[1]), panes[1].dirty]).toEqual(['/d/a.md', 'edited\n', true]);
    expect(panes[1].savedMarkdown).toBe('disk\n');
    expect(panes[1].knownMtime).not.toBeNull();
    expect(panes[0].titleEl.textContent).toBe('● Untitled');
    expect(stored).not.toBeNull(); // untouched until the next session save
  });

  it('Discard deletes the file; closing the box keeps it for the next start, also through a normal close', async () => {
    const record = '{"tabs":[{"path":null,"content":"draft\\n"}]}';
    stored = record;
    env.answers.message.push(false);
    await restoreSession();
    expect(stored).toBeNull();

    stored = record;
    env.fake.on('plugin:dialog|message', () => null); // the box was closed
    await restoreSession();
    expect(stored).toBe(record);
    expect(paneText(activePane()!)).toBe('');
    type(activePane()!, 'new');
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS + 50);
    expect(JSON.parse(stored!).tabs).toEqual([
      { path: null, content: 'new\n' },
      { path: null, content: 'draft\n' },
    ]);
    env.fake.on('plugin:dialog|message', () => true);
    expect(await handleCloseRequest()).toBe(true);
    expect(stored).toBe(record);
  });
});
