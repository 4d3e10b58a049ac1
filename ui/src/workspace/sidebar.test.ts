import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { Editor, defaultValueCtx, editorViewCtx, rootCtx } from '@milkdown/kit/core';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { rememberEditorView } from '../editor/editorViews';
import { setBridge } from '../bridge';
import { FakeBridge } from '../bridge.fake';
import {
  fillTree,
  folderName,
  getSelectedFolder,
  initSidebar,
  markActiveTreeFile,
  openFolder,
  rebuildOutline,
  refreshTree,
  rememberFolder,
  setOutlineRoot,
  setSidebarWidth,
  showSidebarTab,
  trashFiles,
  treeMenuItems,
  TREE_CHUNK,
  getSelectedFiles,
  type ListDirEntry,
} from './sidebar';
import { readRecentFoldersPref } from '../shell/storage';
import { SIDEBAR_MARKUP, installDialogPolyfill, settle } from '../testDom';
import { notices } from '../testNotices';

vi.mock('../shell/toast', async (real) => (await import('../testNotices')).recordingToast(await real()));
const confirmation = vi.hoisted(() => ({ answer: true, log: [] as string[] }));
vi.mock('../shell/dialogs', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../shell/dialogs')>()),
  confirmOverlay: async (message: string, danger: string) => {
    confirmation.log.push(`confirm ${message} [${danger}]`);
    return confirmation.answer;
  },
}));


// A folder tree in memory: folder path -> entries (already in listing order).
let disk: Map<string, ListDirEntry[]>;
let fake: FakeBridge;
let log: string[];

const file = (dir: string, name: string): ListDirEntry => ({ name, path: `${dir}/${name}`, is_dir: false });
const dir = (parent: string, name: string): ListDirEntry => ({ name, path: `${parent}/${name}`, is_dir: true });

function freshDisk() {
  disk = new Map([
    ['/w', [dir('/w', 'notes'), file('/w', 'a.md'), file('/w', 'c.md')]],
    ['/w/notes', [file('/w/notes', 'n1.md'), file('/w/notes', 'n2.md')]],
  ]);
}

/** The native side's compact listing of `entries`; the stamp stands for them, so a `since` equal to it answers it alone. */
const stampOf = (entries: ListDirEntry[]) => JSON.stringify(entries.map((e) => [e.name, e.is_dir]));
function compact(folder: string, entries: ListDirEntry[], since?: string): string {
  const stamp = stampOf(entries);
  if (stamp === since) return stamp;
  return [stamp, `${folder}/`, ...entries.map((e) => (e.is_dir ? 'd' : 'f') + e.name)].join('\0');
}

const treeButtons = () => [...document.querySelectorAll<HTMLButtonElement>('#tree button.tree-item')];
const button = (path: string) => document.querySelector<HTMLButtonElement>(`#tree button[data-path="${path}"]`)!;
const treeText = () =>
  treeButtons()
    .filter((b) => b.closest('ul[hidden]') === null)
    .map((b) => b.textContent);

beforeAll(() => installDialogPolyfill());

beforeEach(async () => {
  document.body.innerHTML = SIDEBAR_MARKUP;
  localStorage.clear();
  freshDisk();
  fake = new FakeBridge();
  fake.on('list_dir_compact', (args) => {
    const { path, since } = args as { path: string; since?: string };
    const entries = disk.get(path);
    if (!entries) throw `${path}: No such file or directory (os error 2)`;
    return compact(path, entries, since);
  });
  fake.on('code_editor_name', () => 'codium');
  fake.on('delete_file', (args) => {
    const path = (args as { path: string }).path;
    log.push(`delete ${path}`);
    if (path.includes('locked')) throw `${path}: Permission denied`;
  });
  fake.on('clipboard_set', (a) => void log.push(`clipboard ${(a as { text: string }).text}`));
  fake.on('primary_set', (a) => void log.push(`primary ${(a as { text: string }).text}`));
  setBridge(fake);
  notices.length = 0;
  log = [];
  confirmation.answer = true;
  confirmation.log = log;
  initSidebar({
    onOpenFile: (path, other) => void log.push(`open ${path} ${other}`),
    onBeforeDelete: (path) => void log.push(`close pane ${path}`),
    onOpenTerminal: (folder) => void log.push(`terminal ${folder}`),
  });
  await settle();
});

describe('tree', () => {
  it('lists a folder lazily and keeps open folders, items and marks through refreshes', async () => {
    await openFolder('/w');
    expect(document.getElementById('folder-name')!.textContent).toBe('w');
    expect(treeText()).toEqual(['notes', 'a.md', 'c.md']);
    expect(fake.callsOf('list_dir_compact')).toHaveLength(1);

    button('/w/notes').click();
    await settle();
    expect(treeText()).toEqual(['notes', 'n1.md', 'n2.md', 'a.md', 'c.md']);
    const kept = button('/w/a.md');
    markActiveTreeFile('/w/c.md');

    // Another program creates b.md, removes n1.md and adds a subfolder.
    disk.set('/w', [dir('/w', 'notes'), dir('/w', 'zz'), file('/w', 'a.md'), file('/w', 'b.md'), file('/w', 'c.md')]);
    disk.set('/w/notes', [file('/w/notes', 'n2.md')]);
    disk.set('/w/zz', []);
    await refreshTree();
    expect(treeText()).toEqual(['notes', 'n2.md', 'zz', 'a.md', 'b.md', 'c.md']);
    expect(button('/w/a.md')).toBe(kept);
    expect(button('/w/notes').classList.contains('open')).toBe(true);
    expect(button('/w/c.md').classList.contains('active')).toBe(true);
    // A folder opened empty shows the placeholder.
    button('/w/zz').click();
    await settle();
    expect(button('/w/zz').parentElement!.querySelector('li.empty')?.textContent).toBe('No Markdown files');

    // Selections of vanished items are forgotten.
    button('/w/zz').click();
    expect(getSelectedFolder()).toBe('/w/zz');
    disk.set('/w', [dir('/w', 'notes'), file('/w', 'a.md'), file('/w', 'b.md'), file('/w', 'c.md')]);
    await refreshTree();
    expect(getSelectedFolder()).toBeNull();

    // A failing refresh keeps everything.
    disk.delete('/w');
    await refreshTree();
    expect(treeText()).toEqual(['notes', 'n2.md', 'a.md', 'b.md', 'c.md']);
  });

  it('re-lists an unchanged folder by its stamp alone, leaving the tree untouched, and still refreshes its open subfolders', async () => {
    await openFolder('/w');
    button('/w/notes').click();
    await settle();
    button('/w/a.md').click();
    const sinceOf = (path: string) =>
      fake.callsOf('list_dir_compact').filter((c) => (c.args as { path: string }).path === path).map((c) => (c.args as { since?: string }).since);
    const mutations: MutationRecord[] = [];
    const observer = new MutationObserver((records) => mutations.push(...records));
    observer.observe(document.getElementById('tree')!, { subtree: true, childList: true, attributes: true, characterData: true });
    await refreshTree();
    await settle();
    expect(sinceOf('/w')).toEqual([undefined, stampOf(disk.get('/w')!)]);
    expect(mutations).toEqual([]);
    expect(getSelectedFiles()).toEqual(['/w/a.md']);

    // The top level is unchanged; the open subfolder is not.
    disk.set('/w/notes', [file('/w/notes', 'n0.md'), file('/w/notes', 'n2.md')]);
    await refreshTree();
    expect(treeText()).toEqual(['notes', 'n0.md', 'n2.md', 'a.md', 'c.md']);
    // A file removed in the top level goes, with its selection.
    disk.set('/w', [dir('/w', 'notes'), file('/w', 'c.md')]);
    await refreshTree();
    expect(treeText()).toEqual(['notes', 'n0.md', 'n2.md', 'c.md']);
    expect(getSelectedFiles()).toEqual([]);
    observer.disconnect();
  });

  it('lists a folder being opened once: a refresh meanwhile waits for the next turn', async () => {
    let answer: (v: string) => void = () => {};
    fake.on('list_dir_compact', () => new Promise((resolve) => (answer = resolve)));
    const opened = openFolder('/w');
    await refreshTree();
    expect(fake.callsOf('list_dir_compact')).toHaveLength(1);
    answer(compact('/w', [file('/w', 'a.md')]));
    await opened;
    expect(treeText()).toEqual(['a.md']);
  });

  it('lets the folder opened last own the tree when listings answer out of order', async () => {
    const slow = new Map<string, (v: string) => void>();
    fake.on('list_dir_compact', (args) => new Promise((resolve) => slow.set((args as { path: string }).path, resolve)));
    const first = openFolder('/w');
    const second = openFolder('/other');
    slow.get('/other')!(compact('/other', [file('/other', 'o.md')]));
    await second;
    slow.get('/w')!(compact('/w', [file('/w', 'a.md')]));
    await first;
    expect(treeText()).toEqual(['o.md']);
    expect(readRecentFoldersPref()).toEqual(['/other']);
  });

  it('replaces an entry that turned from a file into a folder', async () => {
    const list = document.createElement('ul');
    disk.set('/x', [file('/x', 'thing.md')]);
    await fillTree(list, '/x', true);
    disk.set('/x', [dir('/x', 'thing.md')]);
    await fillTree(list, '/x', true);
    expect(list.querySelectorAll('button.dir')).toHaveLength(1);
    expect(list.children).toHaveLength(1);
  });

  it('shows the error of an unreadable folder and drops it from the recent folders', async () => {
    rememberFolder('/gone');
    rememberFolder('/w');
    await openFolder('/gone');
    expect(document.getElementById('tree')!.textContent).toBe('/gone: No such file or directory (os error 2)');
    expect(readRecentFoldersPref()).toEqual(['/w']);
  });

  it('opens files with a plain click (Alt: other pane) and selects with Ctrl and Shift across folders', async () => {
    await openFolder('/w');
    button('/w/notes').click();
    await settle();
    button('/w/notes/n1.md').dispatchEvent(new MouseEvent('click', { bubbles: true, altKey: true }));
    expect(log).toEqual(['open /w/notes/n1.md true']);
    button('/w/c.md').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
    const selected = () => treeButtons().filter((b) => b.classList.contains('selected')).map((b) => b.textContent);
    expect(selected()).toEqual(['n1.md', 'n2.md', 'a.md', 'c.md']);
    button('/w/a.md').dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
    expect(selected()).toEqual(['n1.md', 'n2.md', 'c.md']);
    expect(log).toHaveLength(1);
  });
});

describe('a huge folder', () => {
  // Markers the tree asked to watch; `scrollTo` reports one as near the view.
  const watched: { callback: IntersectionObserverCallback; targets: Set<Element> } = { callback: () => {}, targets: new Set() };
  beforeAll(() => {
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: IntersectionObserverCallback) {
          watched.callback = callback;
        }
        observe(target: Element) {
          watched.targets.add(target);
        }
        unobserve(target: Element) {
          watched.targets.delete(target);
        }
        disconnect() {}
      },
    );
  });
  const nearView = (marker: Element) =>
    watched.callback([{ target: marker, isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver);
  const names = (n: number, prefix: string) => Array.from({ length: n }, (_, i) => `${prefix}${String(i).padStart(5, '0')}.md`);

  it('draws the first entries at once and the rest as they near the view, keeping them through refreshes', async () => {
    disk.set('/w', [dir('/w', 'notes'), ...names(1000, 'f').map((n) => file('/w', n))]);
    await openFolder('/w');
    const tree = document.getElementById('tree')!;
    expect(treeButtons()).toHaveLength(TREE_CHUNK);
    const marker = tree.lastElementChild!;
    expect(marker.className).toBe('tree-more');
    expect(watched.targets.has(marker)).toBe(true);
    nearView(marker);
    expect(treeButtons()).toHaveLength(2 * TREE_CHUNK);
    expect(tree.lastElementChild).toBe(marker);
    // A new file sorted first pushes no drawn item away.
    disk.get('/w')!.splice(1, 0, file('/w', 'a-new.md'));
    await refreshTree();
    expect(treeText().slice(0, 3)).toEqual(['notes', 'a-new.md', 'f00000.md']);
    expect(treeButtons()).toHaveLength(2 * TREE_CHUNK + 1);
    for (let i = 0; i < 10; i++) if (tree.lastElementChild?.className === 'tree-more') nearView(tree.lastElementChild);
    expect(treeButtons()).toHaveLength(1002);
    expect(tree.querySelector('.tree-more')).toBeNull();
  });

  it('selects a Shift range over entries not drawn yet and keeps it through a refresh', async () => {
    disk.set('/w', [dir('/w', 'notes'), file('/w', 'z.md')]);
    disk.set('/w/notes', names(500, 'n').map((n) => file('/w/notes', n)));
    await openFolder('/w');
    button('/w/notes').click();
    await settle();
    expect(treeButtons()).toHaveLength(2 + TREE_CHUNK);
    button('/w/notes/n00000.md').click();
    button('/w/z.md').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
    expect(getSelectedFiles()).toHaveLength(501);
    expect(getSelectedFiles()).toContain('/w/notes/n00499.md');
    await refreshTree();
    expect(getSelectedFiles()).toHaveLength(501);
  });
});

describe('tree context menu and trash', () => {
  it('offers Delete n files for a selection and clears the selection for an unselected file', async () => {
    await openFolder('/w');
    button('/w/a.md').click();
    button('/w/c.md').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
    const labels = (items: ReturnType<typeof treeMenuItems>) => items.map((i) => (i as { label: string }).label);
    expect(labels(treeMenuItems(button('/w/c.md')))).toEqual(['Delete 2 files']);
    expect(labels(treeMenuItems(button('/w/notes')))).toEqual([
      'Open terminal here',
      'Open in file manager',
      'Open in VSCodium',
      'Copy absolute path',
    ]);
    expect(button('/w/notes').classList.contains('selected')).toBe(true);
    button('/w/a.md').click();
    const single = treeMenuItems(button('/w/c.md'));
    expect(labels(single)).toEqual(['Copy absolute path', 'Delete']);
    expect(button('/w/a.md').classList.contains('selected')).toBe(false);
    await (single[0] as { run: () => unknown }).run();
    expect(log.slice(-2)).toEqual(['clipboard /w/c.md', 'primary /w/c.md']);
  });

  it('closes a pane only after its file reached the trash, and goes on after a failure', async () => {
    disk.set('/w', [file('/w', 'a.md'), file('/w', 'locked.md'), file('/w', 'c.md')]);
    await openFolder('/w');
    log = confirmation.log = [];
    await trashFiles(['/w/a.md', '/w/locked.md', '/w/c.md']);
    expect(log).toEqual([
      'confirm Move 3 files to the trash? [Delete]',
      'delete /w/a.md',
      'close pane /w/a.md',
      'delete /w/locked.md',
      'delete /w/c.md',
      'close pane /w/c.md',
    ]);
    expect(notices).toEqual(['/w/locked.md: Permission denied']);

    log = confirmation.log = [];
    confirmation.answer = false;
    await trashFiles(['/w/a.md']);
    expect(log).toEqual(['confirm Move a.md to the trash? [Delete]']);
  });
});

describe('recent folders, width, outline', () => {
  it('keeps at most 7 recent folders, newest first, and ignores unusable storage', () => {
    for (let i = 1; i <= 9; i++) rememberFolder(`/f${i}`);
    rememberFolder('/f5');
    expect(readRecentFoldersPref()).toEqual(['/f5', '/f9', '/f8', '/f7', '/f6', '/f4', '/f3']);
    localStorage.setItem('recentFolders', '{"a":1}');
    expect(readRecentFoldersPref()).toEqual([]);
    localStorage.setItem('recentFolders', '["/a", 3, null, "/b"]');
    expect(readRecentFoldersPref()).toEqual(['/a', '/b']);
    localStorage.setItem('recentFolders', 'not json');
    expect(readRecentFoldersPref()).toEqual([]);
  });

  it('renders the recent menu with the open folder marked and Open folder... last', async () => {
    rememberFolder('/old');
    await openFolder('/w');
    document.getElementById('folder-name')!.click();
    const menu = document.getElementById('recent-menu')!;
    expect(menu.hidden).toBe(false);
    expect([...menu.querySelectorAll('.recent-item')].map((b) => b.firstChild!.textContent)).toEqual([
      'w',
      'old',
      'Open folder...',
    ]);
    expect(menu.querySelector('.current')?.getAttribute('title')).toBe('/w');
    document.body.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
    expect(menu.hidden).toBe(true);
  });

  it('stores the width it applies', () => {
    window.innerWidth = 1200;
    expect(setSidebarWidth(260)).toBe(260);
    expect(localStorage.getItem('sidebarWidth')).toBe('260');
    expect(document.getElementById('app')!.style.getPropertyValue('--sidebar-width')).toBe('260px');
  });

  it('lists the document\'s non-empty headings while shown, and jumps to one with the caret on it', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    const editor = Editor.make()
      .config((ctx) => {
        ctx.set(rootCtx, root);
        ctx.set(defaultValueCtx, '# Title\n\nx\n\n> ### Quoted\n\n### Sub\n\n## \n');
      })
      .use(commonmark);
    await editor.create();
    const view = editor.ctx.get(editorViewCtx);
    rememberEditorView(view);
    setOutlineRoot(root);
    const items = () => [...document.querySelectorAll<HTMLElement>('#outline .outline-item')];
    showSidebarTab('files');
    rebuildOutline();
    expect(items()).toEqual([]);
    showSidebarTab('outline');
    expect(items().map((i) => [i.textContent, i.className])).toEqual([
      ['Title', 'outline-item lvl-1'],
      ['Quoted', 'outline-item lvl-3'],
      ['Sub', 'outline-item lvl-3'],
    ]);
    items()[2].click();
    expect(view.state.selection.$head.parent.textContent).toBe('Sub');
    view.dispatch(view.state.tr.delete(0, view.state.doc.content.size));
    rebuildOutline();
    expect(document.getElementById('outline')!.textContent).toBe('No headings');
    await editor.destroy();
  });

  it('names folders by their last part', () => {
    expect(['/home/me/notes/', '/a\\b', 'plain', '/'].map(folderName)).toEqual(['notes', 'b', 'plain', '/']);
  });
});
