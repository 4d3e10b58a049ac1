import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorView } from '../editor/editor';
import {
  addPane,
  beforeDelete,
  closePane,
  createFirstPane,
  ignoreChange,
  initDocuments,
  newDocument,
  openPath,
  pollChanges,
  readAutosaveSwitch,
  reloadPane,
  runAutosave,
  savePane,
  setAutosave,
  setPaneResizerElement,
  swapPanes,
  tableDialog,
  toggleSplit,
} from './documents';
import { activePane, clearActivePane, paneText, panes, type Pane } from '../editor/pane';
import { handleCloseRequest } from './session';
import { loadingRest } from '../editor/large/progressiveLoad';
import { readyPaneText } from './dirtiness';
import { fileBridge, loadPageMarkup } from '../testPage';
import { nextTask } from '../slicedText';

let env: ReturnType<typeof fileBridge>;

/** Types text at the end of the first paragraph, as the user would. */
function type(pane: Pane, text: string): void {
  const view = editorView(pane.editor);
  const end = view.state.doc.firstChild ? view.state.doc.firstChild.nodeSize - 1 : 0;
  view.dispatch(view.state.tr.insertText(text, Math.max(1, end)));
}

/** Lets the editor's change report arrive (200 ms after the last change). */
const settle = (ms = 250) => vi.advanceTimersByTimeAsync(ms);
/** Awaits work that takes turns of the page (a large text is made ready a slice per turn). */
async function withTurns<T>(work: Promise<T>): Promise<T> {
  let done = false;
  void work.finally(() => (done = true)).catch(() => {});
  while (!done) await vi.advanceTimersByTimeAsync(1);
  return work;
}
const bar = (pane: Pane) => pane.changeBar;
const barText = (pane: Pane) => pane.changeBar.querySelector('.external-change-text')!.textContent;
const toastText = () => document.getElementById('toast')!.textContent;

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
  initDocuments();
  readAutosaveSwitch();
  await createFirstPane();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('open, edit, autosave', () => {
  it('opening a file loads it clean, titles it and learns its mtime', async () => {
    env.touch('/d/plan.md', '# Plan\n\n\n\ntext\n');
    await openPath('/d/plan.md', false);
    const pane = activePane()!;
    expect(pane.path).toBe('/d/plan.md');
    expect(pane.dirty).toBe(false);
    // The text as read: extra blank lines are the author's, not ours to collapse.
    expect(pane.savedMarkdown).toBe('# Plan\n\n\n\ntext\n');
    expect(pane.knownMtime).toBe(env.files.get('/d/plan.md')!.mtime);
    expect(pane.titleEl.textContent).toBe('plan.md');
    expect(document.title).toBe('plan.md | vaxel');
    expect(env.fake.callsOf('plugin:window|set_title').at(-1)!.args).toEqual({ value: 'plan.md | vaxel' });
  });

  it('an edit marks the pane dirty; 2 s of quiet autosave it once', async () => {
    env.touch('/d/a.md', 'hello\n');
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    type(pane, ' world');
    await settle();
    expect(pane.dirty).toBe(true);
    expect(document.title).toBe('● a.md | vaxel');
    expect(pane.titleEl.textContent).toBe('● a.md');
    await vi.advanceTimersByTimeAsync(1500);
    type(pane, '!');
    await settle();
    await vi.advanceTimersByTimeAsync(1900);
    expect(env.writes()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(env.writes()).toEqual([{ path: '/d/a.md', content: 'hello world!\n' }]);
    expect(pane.dirty).toBe(false);
    expect(document.title).toBe('a.md | vaxel');
    expect(env.fake.callsOf('history_add')).toHaveLength(1);
  });

  it('a report pending from before a load does not mark the new document dirty or save it', async () => {
    env.touch('/d/a.md', 'first\n');
    env.touch('/d/b.md', '* x\n\n\n* y\n');
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    type(pane, ' edit');
    // Reload before the editor's 200 ms report: the edit is discarded.
    env.touch('/d/a.md', 'second\n');
    await reloadPane(pane);
    await settle(3000);
    expect(pane.dirty).toBe(false);
    expect(env.writes()).toHaveLength(0);
    expect(paneText(pane)).toBe('second\n');
  });

  it('untitled documents are never autosaved; turning autosave off cancels pending saves', async () => {
    const pane = activePane()!;
    type(pane, 'draft');
    await settle(3000);
    expect(pane.dirty).toBe(true);
    expect(env.writes()).toHaveLength(0);

    env.touch('/d/a.md', 'a\n');
    env.answers.message.push(true);
    await openPath('/d/a.md', false);
    type(pane, 'b');
    await settle();
    setAutosave(false);
    expect(toastText()).toBe('Autosave off');
    expect(localStorage.getItem('autosave')).toBe('false');
    await settle(3000);
    expect(env.writes()).toHaveLength(0);
    setAutosave(true);
    await settle(2100);
    expect(env.writes()).toHaveLength(1);
  });

  it('saves after the first send only what changed; the file is written whole, line ends kept; a change that no longer fits is followed by the whole text', async () => {
    env.touch('/d/a.md', `first line\r\n\r\n${'word '.repeat(2000)}\r\n`);
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    const sent = () => env.fake.callsOf('write_text_file_changes').map((c) => c.args as { base?: number; text: string });
    const crlf = (text: string) => text.replace(/\n/g, '\r\n');
    type(pane, 'x');
    await settle(2300);
    type(pane, 'yz');
    await settle(2300);
    expect(sent().map((c) => c.base)).toEqual([undefined, 1]);
    expect(sent()[1].text).toBe('yz');
    expect(env.files.get('/d/a.md')!.text).toBe(crlf(paneText(pane)));
    expect(env.files.get('/d/a.md')!.text.startsWith('first linexyz\r\n')).toBe(true);
    env.heldFiles.clear(); // the native side no longer holds the text (say, it held other files since)
    type(pane, '!');
    await settle(2300);
    expect(sent().slice(2).map((c) => [c.base, c.text.length > 10000])).toEqual([
      [2, false],
      [undefined, true],
    ]);
    expect(env.files.get('/d/a.md')!.text).toBe(crlf(paneText(pane)));
    expect(pane.dirty).toBe(false);
  });

  it('a failed save keeps the pane dirty and says why', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    env.fake.on('write_text_file', () => {
      throw '/d/a.md: Permission denied (os error 13)';
    });
    type(pane, 'b');
    await settle(2300);
    expect(pane.dirty).toBe(true);
    expect(toastText()).toBe('Autosave failed: /d/a.md: Permission denied (os error 13)');
    await expect(savePane(pane)).rejects.toBe('/d/a.md: Permission denied (os error 13)');
    expect(pane.path).toBe('/d/a.md');
    expect(pane.dirty).toBe(true);
  });

  it('a pane closed while its edit is being weighed schedules no autosave', async () => {
    env.touch('/d/a.md', 'a\n');
    env.touch('/d/b.md', 'b\n');
    await openPath('/d/a.md', false);
    await openPath('/d/b.md', true);
    const second = panes.find((pane) => pane.path === '/d/b.md')!;
    type(second, 'x');
    // The change report comes; the dirty decision after it waits for turns of the page.
    vi.advanceTimersByTime(200);
    const closing = closePane(second, true);
    await settle(3000);
    await closing;
    expect(env.writes().map((write) => write.path)).not.toContain('/d/b.md');
  });

  it('making the text ready leaves a document loading in parts to its own slices', async () => {
    // Headings every fifty paragraphs: a large text is cut into parts at headings.
    const big = Array.from({ length: 12000 }, (_, i) => (i % 50 === 0 ? `## Part ${i}` : `Paragraph ${i} with a few words in it.`)).join('\n\n') + '\n';
    env.touch('/d/big.md', big);
    // A large document's definitions and first part are made ready in turns of the page (messages, not
    // timers): the rest's slices, which wait on timers, are not parsed meanwhile.
    const opening = openPath('/d/big.md', false);
    let opened = false;
    void opening.then(() => (opened = true));
    while (!opened) await nextTask();
    await opening;
    const pane = activePane()!;
    const loading = () => loadingRest(editorView(pane.editor).state);
    expect(loading()).toBe(true);
    await readyPaneText(pane, async () => {});
    expect(loading()).toBe(true);
    await withTurns(new Promise<void>((resolve) => {
      const wait = () => (loading() ? setTimeout(wait, 1) : resolve());
      wait();
    }));
    expect(paneText(pane)).toBe(big);
  });

  it('a file that cannot be read leaves the panes as they were', async () => {
    const pane = activePane()!;
    type(pane, 'keep');
    await settle();
    await expect(openPath('/d/missing.md', false)).rejects.toMatch('/d/missing.md: ');
    expect(paneText(pane)).toBe('keep\n');
    expect(pane.path).toBeNull();
  });
});

describe('replacing and saving', () => {
  it('opening into a dirty untitled pane asks; Cancel keeps it', async () => {
    const pane = activePane()!;
    type(pane, 'draft');
    await settle();
    env.touch('/d/a.md', 'a\n');
    env.answers.message.push(false);
    await openPath('/d/a.md', false);
    expect(env.messages()).toEqual(['Untitled has unsaved changes. Discard them?']);
    expect(env.fake.callsOf('plugin:dialog|message')[0].args).toMatchObject({ title: 'vaxel', kind: 'warning', okLabel: 'Discard', cancelLabel: 'Cancel' });
    expect(pane.path).toBeNull();
    expect(paneText(pane)).toBe('draft\n');
  });

  it('save as proposes untitled.md or the current path; cancel changes nothing', async () => {
    const pane = activePane()!;
    type(pane, 'x');
    await settle();
    expect(await savePane(pane)).toBe(false);
    expect(env.fake.callsOf('plugin:dialog|save')[0].args).toMatchObject({
      defaultPath: 'untitled.md',
      filters: [{ name: 'Markdown', extensions: ['md', 'markdown', 'txt'] }],
    });
    expect(pane.dirty).toBe(true);
    env.answers.save.push('/d/new.md');
    expect(await savePane(pane, true)).toBe(true);
    expect(env.files.get('/d/new.md')!.text).toBe('x\n');
    expect(pane.path).toBe('/d/new.md');
    expect(document.title).toBe('new.md | vaxel');
    await savePane(pane, true);
    expect(env.fake.callsOf('plugin:dialog|save')[2].args).toMatchObject({ defaultPath: '/d/new.md' });
  });

  it('new document asks only when the pane is dirty', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    await newDocument();
    expect(activePane()!.path).toBeNull();
    expect(env.messages()).toEqual([]);
  });
});

describe('outside changes', () => {
  async function openA(): Promise<Pane> {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    return activePane()!;
  }

  it('a change of a clean file shows the bar; Reload loads the new text', async () => {
    const pane = await openA();
    env.touch('/d/a.md', 'changed\n');
    pollChanges();
    await settle(0);
    expect(bar(pane).hidden).toBe(false);
    expect(barText(pane)).toBe('a.md was changed outside vaxel.');
    await reloadPane(pane);
    expect(paneText(pane)).toBe('changed\n');
    expect(bar(pane).hidden).toBe(true);
    expect(pane.knownMtime).toBe(env.files.get('/d/a.md')!.mtime);
  });

  it('with a dirty pane the bar warns, and autosave writes nothing until Ignore', async () => {
    const pane = await openA();
    type(pane, 'mine');
    await settle();
    env.touch('/d/a.md', 'theirs\n');
    await settle(2000);
    expect(env.writes()).toHaveLength(0);
    expect(barText(pane)).toBe('a.md was changed outside vaxel. Reloading discards your unsaved changes.');
    await runAutosave(pane);
    expect(env.writes()).toHaveLength(0);
    ignoreChange(pane);
    expect(pane.knownMtime).toBe(env.files.get('/d/a.md')!.mtime);
    await runAutosave(pane);
    expect(env.writes()).toEqual([{ path: '/d/a.md', content: 'amine\n' }]);
  });

  it('a vanished file shows the bar without Reload; Ignore silences the watch', async () => {
    const pane = await openA();
    env.files.delete('/d/a.md');
    pollChanges();
    await settle(0);
    expect(barText(pane)).toBe('a.md was deleted or moved outside vaxel.');
    expect(pane.changeBar.querySelector<HTMLElement>('.external-change-reload')!.hidden).toBe(true);
    ignoreChange(pane);
    expect(pane.knownMtime).toBeNull();
    pollChanges();
    await settle(0);
    expect(bar(pane).hidden).toBe(true);
  });

  /**
   * The next `command` meets another program's write of `theirs`, landing just
   * before it does its own work or just after (before its answer arrives).
   */
  function otherWrite(command: 'read_text_file' | 'write_text_file', theirs: string, when: 'before' | 'after'): void {
    let raced = false;
    env.fake.on(command, (args) => {
      const { path, content } = args as { path: string; content?: string };
      const race = !raced;
      raced = true;
      if (race && when === 'before') env.touch(path, theirs);
      let answer: unknown;
      if (command === 'read_text_file') answer = env.files.get(path)!.text;
      else {
        env.touch(path, content!);
        answer = env.stampOf(path);
      }
      if (race && when === 'after') env.touch(path, theirs);
      return answer;
    });
  }

  it('another program\'s write right after a save, an open\'s read or a reload\'s is reported; one the read saw is not', async () => {
    const steps: Array<[string, (pane: Pane) => Promise<unknown>]> = [
      ['save', (pane) => (type(pane, 'mine'), savePane(pane))],
      ['open', () => openPath('/d/a.md', false)],
      ['reload', (pane) => reloadPane(pane)],
    ];
    for (const [name, step] of steps) {
      // An open of the file already shown only focuses its pane.
      if (name === 'open') await newDocument();
      else await openA();
      otherWrite(name === 'save' ? 'write_text_file' : 'read_text_file', `theirs at ${name}\n`, 'after');
      await step(activePane()!);
      const pane = activePane()!;
      pollChanges();
      await settle(0);
      expect([name, bar(pane).hidden, barText(pane)]).toEqual([name, false, 'a.md was changed outside vaxel.']);
    }
    // A save after an unseen write would have replaced it without asking.
    const pane = activePane()!;
    type(pane, 'more');
    await runAutosave(pane);
    expect(env.files.get('/d/a.md')!.text).toBe('theirs at reload\n');

    // The read already holds what was written during its look-up: nothing to report.
    await reloadPane(pane);
    otherWrite('read_text_file', 'a longer text of theirs\n', 'before');
    await reloadPane(pane);
    expect(paneText(pane)).toBe('a longer text of theirs\n');
    pollChanges();
    await settle(0);
    expect(bar(pane).hidden).toBe(true);
    expect(pane.knownMtime).toBe(env.files.get('/d/a.md')!.mtime);
  });

  it('the same change is reported once', async () => {
    const pane = await openA();
    env.touch('/d/a.md', 'b\n');
    pollChanges();
    await settle(0);
    bar(pane).hidden = true;
    pollChanges();
    await settle(0);
    expect(bar(pane).hidden).toBe(true);
  });
});

describe('two panes', () => {
  it('split, swap, open in the other pane, close', async () => {
    env.touch('/d/a.md', 'a\n');
    env.touch('/d/b.md', 'b\n');
    await openPath('/d/a.md', false);
    const first = activePane()!;
    await openPath('/d/b.md', true);
    expect(panes).toHaveLength(2);
    const second = panes[1];
    expect(second.path).toBe('/d/b.md');
    expect(activePane()).toBe(second);
    const container = document.getElementById('panes')!;
    expect(container.classList.contains('split')).toBe(true);
    expect([...container.children]).toEqual([first.el, document.getElementById('pane-resizer'), second.el]);

    // Opening a file already shown focuses its pane and reads nothing.
    const reads = env.fake.callsOf('read_text_file').length;
    await openPath('/d/a.md', false);
    expect(activePane()).toBe(first);
    expect(env.fake.callsOf('read_text_file')).toHaveLength(reads);

    swapPanes();
    expect(panes).toEqual([second, first]);
    expect(container.children[0]).toBe(second.el);
    expect(container.children[1].id).toBe('pane-resizer');
    expect(container.children[2]).toBe(first.el);
    expect(activePane()).toBe(first);

    await closePane(first);
    expect(panes).toEqual([second]);
    expect(activePane()).toBe(second);
    expect(container.classList.contains('split')).toBe(false);
    expect(document.getElementById('pane-resizer')).toBeNull();
    expect(document.title).toBe('b.md | vaxel');
  });

  it('closing the only pane empties it; toggling split twice leaves one pane', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    await closePane(activePane()!);
    expect(panes).toHaveLength(1);
    expect(activePane()!.path).toBeNull();
    expect(document.title).toBe('Untitled | vaxel');
    await toggleSplit();
    expect(panes).toHaveLength(2);
    expect(activePane()).toBe(panes[1]);
    await toggleSplit();
    expect(panes).toHaveLength(1);
  });

  it('addPane refuses a third pane', async () => {
    await addPane();
    await expect(addPane()).rejects.toThrow('At most 2 panes');
  });
});

describe('closing the window', () => {
  it('autosaves a file pane first and closes without asking', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    type(activePane()!, 'b');
    await settle();
    expect(await handleCloseRequest()).toBe(true);
    expect(env.writes()).toHaveLength(1);
    expect(env.messages()).toEqual([]);
    expect(env.fake.callsOf('clear_session')).toHaveLength(1);
  });

  it('one dirty pane: one question; Cancel keeps the window and the text', async () => {
    type(activePane()!, 'draft');
    await settle();
    env.answers.message.push(false);
    expect(await handleCloseRequest()).toBe(false);
    expect(env.messages()).toEqual(['You have unsaved changes. Discard them?']);
    expect(env.fake.callsOf('clear_session')).toHaveLength(0);
    expect(paneText(activePane()!)).toBe('draft\n');
    env.answers.message.push(true);
    expect(await handleCloseRequest()).toBe(true);
    expect(env.fake.callsOf('clear_session')).toHaveLength(1);
  });

  it('two dirty panes: one question naming both; a failing clear_session still closes', async () => {
    type(activePane()!, 'one');
    const second = await addPane();
    type(second, 'two');
    await settle();
    env.fake.on('clear_session', () => {
      throw 'disk gone';
    });
    env.answers.message.push(true);
    expect(await handleCloseRequest()).toBe(true);
    expect(env.messages()).toEqual(['2 documents have unsaved changes. Discard them?']);
  });
});

describe('lost typing', () => {
  /** A write that finishes when the test says so (a slow disk). */
  function slowWrites() {
    const pending: Array<() => void> = [];
    let clock = 1_000_000;
    env.fake.on('write_text_file', (args) => {
      const { path, content } = args as { path: string; content: string };
      return new Promise((resolve) =>
        pending.push(() => {
          env.files.set(path, { text: content, mtime: (clock += 1000) });
          resolve(env.stampOf(path));
        }),
      );
    });
    return { finishNext: () => pending.shift()!(), count: () => pending.length };
  }

  it('close, New, Open and quit right after typing decide from the document, not the late report', async () => {
    const pane = activePane()!;
    type(pane, 'draft');
    // No settle: the editor's change report has not arrived yet.
    expect(pane.dirty).toBe(false);
    env.answers.message.push(false);
    await closePane(pane);
    expect(env.messages()).toEqual(['Untitled has unsaved changes. Discard them?']);
    expect(paneText(pane)).toBe('draft\n');
    env.answers.message.push(false);
    await newDocument();
    env.touch('/d/a.md', 'a\n');
    env.answers.message.push(false);
    await openPath('/d/a.md', false);
    env.answers.message.push(false);
    expect(await handleCloseRequest()).toBe(false);
    expect(env.messages()).toHaveLength(4);
    expect(paneText(pane)).toBe('draft\n');

    // A file pane with autosave on is saved instead of asked about.
    env.answers.message.push(true);
    await openPath('/d/a.md', false);
    type(pane, 'b');
    await closePane(pane);
    expect(env.files.get('/d/a.md')!.text).toBe('ab\n');
    expect(env.messages()).toHaveLength(5);
  });

  it('typing during a slow save keeps the pane dirty and autosave writes again', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    const disk = slowWrites();
    type(pane, 'b');
    const saving = savePane(pane);
    await settle(0);
    type(pane, 'c');
    disk.finishNext();
    expect(await saving).toBe(true);
    expect(env.files.get('/d/a.md')!.text).toBe('ab\n');
    expect(pane.dirty).toBe(true);
    expect(document.title).toBe('● a.md | vaxel');
    expect(pane.changeBar.hidden).toBe(true);
    await settle(2300);
    expect(disk.count()).toBe(1);
    disk.finishNext();
    await settle(0);
    expect(env.files.get('/d/a.md')!.text).toBe('abc\n');
    expect(pane.dirty).toBe(false);
  });

  it('a save and an autosave of one pane run one after another, the newest text last', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    const disk = slowWrites();
    type(pane, 'b');
    const first = savePane(pane);
    await settle(0);
    type(pane, 'c');
    const autosave = runAutosave(pane);
    await settle(0);
    expect(disk.count()).toBe(1);
    disk.finishNext();
    await first;
    await settle(0);
    expect(disk.count()).toBe(1);
    disk.finishNext();
    await autosave;
    expect(env.writes().map((w) => w.content)).toEqual(['ab\n', 'abc\n']);
    expect(pane.changeBar.hidden).toBe(true);
  });

  it('the poll never takes the program\'s own write for an outside change', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    // A poll whose look-up is answered only after a save has replaced the file.
    const stats: Array<() => void> = [];
    const realStat = (path: string) => {
      const file = env.files.get(path);
      return file ? { mtime: file.mtime, size: file.text.length } : null;
    };
    env.fake.on('file_stat', (args) => {
      const path = (args as { path: string }).path;
      return new Promise((resolve) => stats.push(() => resolve(realStat(path))));
    });
    pollChanges();
    await settle(0);
    env.fake.on('file_stat', (args) => realStat((args as { path: string }).path));
    type(pane, 'b');
    await savePane(pane);
    stats.shift()!();
    await settle(0);
    expect(pane.changeBar.hidden).toBe(true);
    // While a write is under way the poll says nothing either.
    const disk = slowWrites();
    type(pane, 'c');
    const saving = savePane(pane);
    await settle(0);
    pollChanges();
    await settle(0);
    disk.finishNext();
    await saving;
    pollChanges();
    await settle(0);
    expect(pane.changeBar.hidden).toBe(true);
  });

  it('an outside change that keeps the modification time is seen by its size', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    const pane = activePane()!;
    const { mtime } = env.files.get('/d/a.md')!;
    env.files.set('/d/a.md', { text: 'a longer text\n', mtime });
    pollChanges();
    await settle(0);
    expect(pane.changeBar.hidden).toBe(false);
    type(pane, 'b');
    await runAutosave(pane);
    expect(env.writes()).toHaveLength(0);
  });

  it('a text past the rich view opens in source mode with a notice, and is written back as it was read', async () => {
    const { EditorView } = await import('@codemirror/view');
    const huge = '# Big\r\n' + 'word \r\n'.repeat((17 * 1024 * 1024) / 7) + '\rend';
    env.touch('/d/huge.md', huge);
    await withTurns(openPath('/d/huge.md', false));
    const pane = activePane()!;
    expect(toastText()).toBe('huge.md is open in source mode: too large for the rich view (17 MB, max 16 MB).');
    expect(pane.sourceMode).toBe(true);
    expect(pane.editorEl.hidden && pane.sourceEl.hidden).toBe(true);
    expect(paneText(pane)).toBe(huge);
    await savePane(pane);
    expect(env.writes()).toEqual([{ path: '/d/huge.md', content: huge }]);

    const view = EditorView.findFromDOM(pane.el.querySelector<HTMLElement>('.cm-content')!)!;
    view.dispatch({ changes: { from: huge.length, insert: '!' } });
    await settle();
    expect(pane.dirty).toBe(true);
    expect(document.title).toBe('● huge.md | vaxel');
    await settle(2000);
    expect(env.writes().at(-1)).toEqual({ path: '/d/huge.md', content: huge + '!' });
    expect(pane.dirty).toBe(false);

    // A line past 1 MB is past the rich view too; a small file goes back to it.
    env.touch('/d/line.md', 'x'.repeat(1.5 * 1024 * 1024));
    await withTurns(openPath('/d/line.md', false));
    expect(toastText()).toBe('line.md is open in source mode: a line too long for the rich view (1.5 MB, max 1 MB).');
    env.touch('/d/small.md', 'small\n');
    await openPath('/d/small.md', false);
    expect(pane.largeText).toBeUndefined();
    expect(pane.el.querySelector('.pane-large')).toBeNull();
    expect([pane.sourceMode, pane.editorEl.hidden]).toEqual([false, false]);
    expect(paneText(pane)).toBe('small\n');
  }, 60_000);

  it('a file moved to the trash closes its dirty pane without asking or saving', async () => {
    env.touch('/d/a.md', 'a\n');
    await openPath('/d/a.md', false);
    type(activePane()!, 'b');
    await beforeDelete('/d/a.md');
    expect(env.messages()).toEqual([]);
    expect(env.writes()).toHaveLength(0);
    expect(activePane()!.path).toBeNull();
  });
});

describe('insert table dialog', () => {
  it.each([
    ['0', '99', { row: 1, col: 20 }],
    ['2.6', 'abc', { row: 3, col: 1 }],
    ['50', '-4', { row: 50, col: 1 }],
  ])('rows %s, cols %s → %j', async (rows, cols, answer) => {
    const dialog = document.getElementById('table-dialog') as HTMLDialogElement;
    dialog.showModal = () => dialog.setAttribute('open', '');
    dialog.close = () => dialog.removeAttribute('open');
    const result = tableDialog();
    (document.getElementById('table-rows') as HTMLInputElement).value = rows;
    (document.getElementById('table-cols') as HTMLInputElement).value = cols;
    document.getElementById('table-form')!.dispatchEvent(new Event('submit', { cancelable: true }));
    expect(await result).toEqual(answer);
    expect(dialog.hasAttribute('open')).toBe(false);
  });
});

describe('loadIntoPane', () => {
  it('keeps the front matter as it stood, works in line feeds and writes the line ends back', async () => {
    const pane = activePane()!;
    const file = '\ufeff---\r\ntitle: x\r\n---\r\nbody\r\n';
    env.touch('/d/f.md', file);
    await openPath('/d/f.md', false);
    expect(pane.front).toBe('title: x');
    expect(pane.frontEl.hidden).toBe(false);
    expect(pane.savedMarkdown).toBe('\ufeff---\ntitle: x\n---\nbody\n');
    expect(pane.dirty).toBe(false);
    await savePane(pane);
    expect(env.writes().at(-1)?.content).toBe(file);
    type(pane, 'Z');
    await savePane(pane);
    expect(env.writes().at(-1)?.content).toBe('\ufeff---\r\ntitle: x\r\n---\r\nbodyZ\r\n');
  });
});
